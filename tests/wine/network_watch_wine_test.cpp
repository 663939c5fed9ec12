// The network watch against a network list the test answers for: Wine's own
// list cannot be made to lose and find the internet.
#include <gtest/gtest.h>

#include <windows.h>
#include <olectl.h>

#include <vector>

#include "shell/win32/network_watch_win32.h"

namespace {

using perch::win32::Com;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A network list with one connection point for its events; the test sets its
// connectivity and raises ConnectivityChanged.
class FakeNetworkList final : public INetworkListManager, public IConnectionPointContainer, public IConnectionPoint {
public:
    explicit FakeNetworkList(NLM_CONNECTIVITY connectivity) : connectivity_(connectivity) {}

    void change(NLM_CONNECTIVITY connectivity) {
        connectivity_ = connectivity;
        for (INetworkListManagerEvents* sink : sinks_) sink->ConnectivityChanged(connectivity);
    }
    std::size_t sinks() const { return sinks_.size(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INetworkListManager) || IsEqualIID(iid, IID_IDispatch)) {
            *out = static_cast<INetworkListManager*>(this);
        } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
            *out = static_cast<IConnectionPointContainer*>(this);
        } else if (IsEqualIID(iid, IID_IConnectionPoint)) {
            *out = static_cast<IConnectionPoint*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives on the test's stack

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // INetworkListManager
    HRESULT STDMETHODCALLTYPE GetNetworks(NLM_ENUM_NETWORK, IEnumNetworks**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNetwork(GUID, INetwork**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNetworkConnections(IEnumNetworkConnections**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNetworkConnection(GUID, INetworkConnection**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsConnectedToInternet(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsConnected(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* connectivity) override {
        if (connectivity == nullptr) return E_POINTER;
        *connectivity = connectivity_;
        return S_OK;
    }
    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        if (point == nullptr) return E_POINTER;
        *point = nullptr;
        if (!IsEqualIID(iid, IID_INetworkListManagerEvents)) return CONNECT_E_NOCONNECTION;
        AddRef();
        *point = this;
        return S_OK;
    }
    // IConnectionPoint
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        INetworkListManagerEvents* events = nullptr;
        if (sink == nullptr || cookie == nullptr ||
            FAILED(sink->QueryInterface(IID_INetworkListManagerEvents, reinterpret_cast<void**>(&events)))) {
            return E_POINTER;
        }
        sinks_.push_back(events);
        *cookie = static_cast<DWORD>(sinks_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        if (cookie == 0 || cookie > sinks_.size() || sinks_[cookie - 1] == nullptr) return CONNECT_E_NOCONNECTION;
        sinks_[cookie - 1]->Release();
        sinks_.erase(sinks_.begin() + (cookie - 1));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

private:
    NLM_CONNECTIVITY connectivity_;
    std::vector<INetworkListManagerEvents*> sinks_;
    ULONG references_ = 1;
};

#pragma GCC diagnostic pop

constexpr auto kOffline = NLM_CONNECTIVITY_DISCONNECTED;
constexpr auto kLocalOnly = NLM_CONNECTIVITY_IPV4_LOCALNETWORK;
constexpr auto kInternet = static_cast<NLM_CONNECTIVITY>(NLM_CONNECTIVITY_IPV4_LOCALNETWORK | NLM_CONNECTIVITY_IPV4_INTERNET);

// Each case: the connectivity at the start, the changes that follow, and what
// the watch reports (true: the internet is back; false: it is gone).
struct WatchCase {
    const char* name;
    NLM_CONNECTIVITY at_start;
    std::vector<NLM_CONNECTIVITY> changes;
    std::vector<bool> reported;
};

TEST(NetworkWatch, ReportsEachChangeOfTheInternetFromTheConnectivityAtTheStart) {
    const std::vector<WatchCase> cases = {
        {"a start offline, then the internet", kOffline, {kInternet}, {true}},
        {"a start on a network without the internet, then the internet", kLocalOnly, {kLocalOnly, kInternet}, {true}},
        {"a start online, lost and back", kInternet, {kInternet, kOffline, kOffline, kInternet}, {false, true}},
    };
    for (const WatchCase& watched : cases) {
        FakeNetworkList list(watched.at_start);
        list.AddRef();  // the Com below owns this one
        std::vector<bool> reported;
        {
            perch::win32::NetworkWatch watch(Com<INetworkListManager>(&list), [&](bool internet) { reported.push_back(internet); });
            EXPECT_TRUE(watch.watching()) << watched.name;
            EXPECT_EQ(watch.internet(), (watched.at_start & NLM_CONNECTIVITY_IPV4_INTERNET) != 0) << watched.name;
            for (const NLM_CONNECTIVITY change : watched.changes) list.change(change);
        }
        EXPECT_EQ(reported, watched.reported) << watched.name;
        EXPECT_EQ(list.sinks(), 0u) << watched.name << ": the watch stayed advised";
    }
}

}  // namespace
