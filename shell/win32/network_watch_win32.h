#pragma once

#include <windows.h>
#include <ocidl.h>
#include <netlistmgr.h>

#include <functional>
#include <memory>

#include "shell/win32/com.h"

namespace perch::win32 {

// Tells when the computer can reach the internet and when it no longer can,
// from the system's network list (its events arrive on the UI thread, in its
// apartment). The connectivity at the start is read from the list too, so a
// start offline is known. Where the system offers no network list, it stays
// silent and takes the internet as reachable.
class NetworkWatch {
public:
    // Watches the system's network list.
    explicit NetworkWatch(std::function<void(bool internet)> on_change);
    // Watches `list` (empty: none to watch).
    NetworkWatch(const Com<INetworkListManager>& list, std::function<void(bool internet)> on_change);
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    bool watching() const { return cookie_ != 0; }
    // Whether the internet could be reached at the last word of the system.
    bool internet() const { return *internet_; }

private:
    std::shared_ptr<bool> internet_ = std::make_shared<bool>(true);
    Com<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

}  // namespace perch::win32
