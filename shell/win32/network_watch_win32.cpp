#include <initguid.h>

#include "shell/win32/network_watch_win32.h"


namespace perch::win32 {
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class ConnectivitySink final : public ComObject<INetworkListManagerEvents> {
public:
    explicit ConnectivitySink(std::function<void()> on_internet_back)
        : ComObject(IID_INetworkListManagerEvents), on_internet_back_(std::move(on_internet_back)) {}

    HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
        const bool internet = (connectivity & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET)) != 0;
        if (internet && !had_internet_) {
            guarded("a network change", [&] {
                on_internet_back_();
                return 0;
            }, 0);
        }
        had_internet_ = internet;
        return S_OK;
    }

private:
    std::function<void()> on_internet_back_;
    bool had_internet_ = true;
};

#pragma GCC diagnostic pop

}  // namespace

NetworkWatch::NetworkWatch(std::function<void()> on_internet_back) {
    Com<INetworkListManager> manager;
    if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                reinterpret_cast<void**>(manager.put())))) {
        return;
    }
    auto container = manager.as<IConnectionPointContainer>(IID_IConnectionPointContainer);
    if (!container || FAILED(container->FindConnectionPoint(IID_INetworkListManagerEvents, point_.put())) || !point_) {
        return;
    }
    Com<INetworkListManagerEvents> sink(new ConnectivitySink(std::move(on_internet_back)));
    if (FAILED(point_->Advise(sink.get(), &cookie_))) cookie_ = 0;
}

NetworkWatch::~NetworkWatch() {
    if (cookie_ != 0) point_->Unadvise(cookie_);
}

}  // namespace perch::win32
