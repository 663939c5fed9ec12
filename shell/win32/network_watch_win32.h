#pragma once

#include <windows.h>
#include <ocidl.h>
#include <netlistmgr.h>

#include <functional>

#include "shell/win32/com.h"

namespace perch::win32 {

// Tells when the computer reaches the internet again, from the system's
// network list (its events arrive on the UI thread, in its apartment). Where
// the system offers no network list, it stays silent.
class NetworkWatch {
public:
    explicit NetworkWatch(std::function<void()> on_internet_back);
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    bool watching() const { return cookie_ != 0; }

private:
    Com<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

}  // namespace perch::win32
