/*
 * Follows the system's network list and reports when internet access comes or goes. The
 * constructor reads the current connectivity, then subscribes a sink that shares the watch's flag,
 * updates it and calls back on a change. If any step fails, the watch simply stays without a
 * subscription. initguid.h comes first so that ids declared with DEFINE_GUID by later headers are
 * defined here.
 */
#include <initguid.h>

#include "shell/win32/network_watch_win32.h"

#include <memory>

namespace perch::win32 {
namespace {

// Either IP version is enough; a connection to the local network alone does not count.
bool reaches_internet(NLM_CONNECTIVITY connectivity) {
    return (connectivity & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET)) != 0;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class ConnectivitySink final : public ComObject<INetworkListManagerEvents> {
public:
    ConnectivitySink(std::function<void(bool)> on_change, std::shared_ptr<bool> internet)
        : ComObject(IID_INetworkListManagerEvents), on_change_(std::move(on_change)), internet_(std::move(internet)) {}

    HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
        const bool internet = reaches_internet(connectivity);
        // Many changes leave the answer as it was: going from IPv4 internet to IPv4 and IPv6
        // internet calls nobody.
        if (internet == *internet_) return S_OK;
        *internet_ = internet;
        guarded("a network change", [&] {
            on_change_(internet);
            return 0;
        }, 0);
        return S_OK;
    }

private:
    std::function<void(bool)> on_change_;
    // Shared, so the flag stays valid for as long as COM holds the sink.
    std::shared_ptr<bool> internet_;
};

#pragma GCC diagnostic pop

}  // namespace

namespace {

Com<INetworkListManager> system_network_list() {
    Com<INetworkListManager> manager;
    if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                reinterpret_cast<void**>(manager.put())))) {
        return {};
    }
    return manager;
}

}  // namespace

NetworkWatch::NetworkWatch(std::function<void(bool internet)> on_change)
    : NetworkWatch(system_network_list(), std::move(on_change)) {}

NetworkWatch::NetworkWatch(const Com<INetworkListManager>& manager, std::function<void(bool internet)> on_change) {
    if (!manager) return;
    NLM_CONNECTIVITY connectivity{};
    // Read before subscribing, so the sink compares its first event with the real state. A failed
    // read leaves the flag true, and on_change is not called for this first value.
    if (SUCCEEDED(manager->GetConnectivity(&connectivity))) *internet_ = reaches_internet(connectivity);
    auto container = manager.as<IConnectionPointContainer>(IID_IConnectionPointContainer);
    if (!container || FAILED(container->FindConnectionPoint(IID_INetworkListManagerEvents, point_.put())) || !point_) {
        return;
    }
    Com<INetworkListManagerEvents> sink(new ConnectivitySink(std::move(on_change), internet_));
    if (FAILED(point_->Advise(sink.get(), &cookie_))) cookie_ = 0;
}

NetworkWatch::~NetworkWatch() {
    // A cookie of 0 means no subscription, and point_ may then be empty.
    if (cookie_ != 0) point_->Unadvise(cookie_);
}

}  // namespace perch::win32
