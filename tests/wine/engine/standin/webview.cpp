// The web view: settings, scripts, navigation, resource filters and events.
#include <algorithm>

#include "object.h"

namespace standin {
namespace {

struct WebView : ObjectBase {
    ObjectBase* settings = nullptr;
    int next_script = 1;
};

using Self = ICoreWebView2_22;

WebView* of(Self* self) { return self_of<WebView>(self); }

constexpr char kWebResourceRequested[] = "WebResourceRequested";
constexpr char kWebMessageReceived[] = "WebMessageReceived";
constexpr char kWindowCloseRequested[] = "WindowCloseRequested";
constexpr char kNavigationCompleted[] = "NavigationCompleted";
constexpr char kNavigationStarting[] = "NavigationStarting";
constexpr char kProcessFailed[] = "ProcessFailed";
constexpr char kFrameNavigationStarting[] = "FrameNavigationStarting";
constexpr char kContentLoading[] = "ContentLoading";

template <typename Handler, const char* Event>
HRESULT STDMETHODCALLTYPE add_event(Self* self, Handler* handler, EventRegistrationToken* token) {
    const std::string name = std::string("ICoreWebView2::add_") + Event;
    if (const HRESULT hr = begin_call(of(self), name.c_str()); FAILED(hr)) return hr;
    if (handler == nullptr || token == nullptr) return E_POINTER;
    Engine& engine = *of(self)->engine;
    hold_handler(handler);
    engine.handlers.emplace_back(Event, reinterpret_cast<IUnknown*>(handler));
    *token = engine.next_token;
    ++engine.next_token.value;
    ++runtime().records.handlers[Event];
    json& handlers = engine.in_place["handlers"];
    handlers[Event] = handlers.value(Event, 0) + 1;
    runtime().records.order.push_back(std::string("add_") + Event);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_settings(Self* self, ICoreWebView2Settings** settings) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2::get_Settings"); FAILED(hr)) return hr;
    if (settings == nullptr) return E_POINTER;
    WebView* webview = of(self);
    if (webview->settings == nullptr) webview->settings = make_settings(*webview->engine);
    add_ref(webview->settings);
    *settings = reinterpret_cast<ICoreWebView2Settings*>(webview->settings);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE get_source(Self* self, LPWSTR* uri) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2::get_Source"); FAILED(hr)) return hr;
    if (uri == nullptr) return E_POINTER;
    *uri = hand_out(of(self)->engine->source);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigate(Self* self, LPCWSTR uri) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2::Navigate"); FAILED(hr)) return hr;
    if (uri == nullptr) return E_POINTER;
    Records& records = runtime().records;
    records.order.push_back("Navigate");
    const json& in_place = of(self)->engine->in_place;
    if (records.navigations.empty()) records.at_navigate = in_place;
    records.at_each_navigate.push_back(in_place);
    records.navigations.push_back(narrow(uri));
    runtime().navigated = true;
    Engine* engine = of(self)->engine;
    ++engine->host_navigations;
    navigate(*engine, NavigationRequest(uri));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE reload(Self* self) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2::Reload"); FAILED(hr)) return hr;
    ++runtime().records.reloads;
    Engine* engine = of(self)->engine;
    ++engine->host_navigations;
    if (engine->entry_method != "GET") {
        // An entry that came from a form is not sent again without the user:
        // the engine's "Confirm Form Resubmission" prompt goes up, which the
        // host cannot answer or turn off. Nothing is requested until the
        // scenario answers it ("answer_prompt"); cancelled, the entry's
        // document stays as it is.
        engine->resubmission_prompt = true;
        runtime().records.loads.push_back("prompt " + engine->entry_method + ": " + narrow(engine->source));
        return S_OK;
    }
    navigate(*engine, NavigationRequest(engine->source, engine->entry_method));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE stop(Self* self) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2::Stop"); FAILED(hr)) return hr;
    stop_navigation(*of(self)->engine);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE add_script(Self* self, LPCWSTR script,
                                     ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2::AddScriptToExecuteOnDocumentCreated"); FAILED(hr)) {
        return hr;
    }
    if (script == nullptr) return E_POINTER;
    runtime().records.injected_scripts.push_back(narrow(script));
    json& injected = of(self)->engine->in_place["injected_scripts"];
    injected = injected.get<int>() + 1;
    runtime().records.order.push_back("AddScriptToExecuteOnDocumentCreated");
    if (handler == nullptr) return S_OK;
    hold_handler(handler);
    const std::wstring id = L"script-" + std::to_wstring(of(self)->next_script++);
    later([handler, id] {
        invoke(handler, S_OK, id.c_str());
        drop_handler(handler);
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE execute_script(Self* self, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2::ExecuteScript"); FAILED(hr)) return hr;
    if (script == nullptr) return E_POINTER;
    runtime().records.executed_scripts.push_back(narrow(script));
    if (handler == nullptr) return S_OK;
    hold_handler(handler);
    if (runtime().config.scripts_never_answer) {
        of(self)->engine->pending_scripts.emplace_back(reinterpret_cast<IUnknown*>(handler), script);
        return S_OK;
    }
    Engine* engine = of(self)->engine;
    if (engine->hung) {
        // A hung page runs no script until it answers again.
        engine->hung_scripts.push_back(reinterpret_cast<IUnknown*>(handler));
        return S_OK;
    }
    later([engine, handler] {
        // A closed engine cancels what it had not run yet.
        invoke(handler, engine->closed ? E_ABORT : S_OK, L"null");
        drop_handler(handler);
    });
    return S_OK;
}

HRESULT record_filter(Self* self, const char* name, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                      const std::string& kinds) {
    if (const HRESULT hr = begin_call(of(self), name); FAILED(hr)) return hr;
    if (uri == nullptr) return E_POINTER;
    runtime().records.filters.push_back(narrow(uri) + kinds);
    of(self)->engine->in_place["filters"].push_back(narrow(uri) + kinds);
    runtime().records.order.push_back("AddWebResourceRequestedFilter");
    of(self)->engine->filters.push_back({uri, context});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE remove_filter(Self* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2::RemoveWebResourceRequestedFilter"); FAILED(hr)) return hr;
    if (uri == nullptr) return E_POINTER;
    auto& filters = of(self)->engine->filters;
    const auto found = std::find_if(filters.begin(), filters.end(), [&](const Engine::Filter& filter) {
        return filter.pattern == uri && filter.context == context;
    });
    if (found == filters.end()) return E_INVALIDARG;  // a filter never added, or already removed
    filters.erase(found);
    runtime().records.removed_filters.push_back(narrow(uri));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE add_filter(Self* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    return record_filter(self, "ICoreWebView2::AddWebResourceRequestedFilter", uri, context,
                         context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ? " (all contexts)" : " (some contexts)");
}

HRESULT STDMETHODCALLTYPE add_filter_with_kinds(Self* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
    const bool all = context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL &&
                     kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL;
    return record_filter(self, "ICoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds", uri, context,
                         all ? " (all contexts, all sources)" : " (some contexts or sources)");
}

// ICoreWebView2_20: the main frame's id, 0 until its first document commits.
HRESULT STDMETHODCALLTYPE get_frame_id(Self* self, UINT32* id) {
    if (const HRESULT hr = begin_call(of(self), "ICoreWebView2_20::get_FrameId"); FAILED(hr)) return hr;
    if (id == nullptr) return E_POINTER;
    const Engine& engine = *of(self)->engine;
    *id = engine.documents > 0 ? engine.main_frame_id : 0;
    return S_OK;
}

const ICoreWebView2_22Vtbl* webview_vtable() {
    static const ICoreWebView2_22Vtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2_22Vtbl>();
        t.get_Settings = &get_settings;
        t.get_Source = &get_source;
        t.Navigate = &navigate;
        t.Reload = &reload;
        t.Stop = &stop;
        t.get_FrameId = &get_frame_id;
        t.AddScriptToExecuteOnDocumentCreated = &add_script;
        t.ExecuteScript = &execute_script;
        t.AddWebResourceRequestedFilter = &add_filter;
        t.RemoveWebResourceRequestedFilter = &remove_filter;
        t.AddWebResourceRequestedFilterWithRequestSourceKinds = &add_filter_with_kinds;
        t.add_WebResourceRequested = &add_event<ICoreWebView2WebResourceRequestedEventHandler, kWebResourceRequested>;
        t.add_WebMessageReceived = &add_event<ICoreWebView2WebMessageReceivedEventHandler, kWebMessageReceived>;
        t.add_WindowCloseRequested = &add_event<ICoreWebView2WindowCloseRequestedEventHandler, kWindowCloseRequested>;
        t.add_NavigationCompleted = &add_event<ICoreWebView2NavigationCompletedEventHandler, kNavigationCompleted>;
        t.add_NavigationStarting = &add_event<ICoreWebView2NavigationStartingEventHandler, kNavigationStarting>;
        t.add_ProcessFailed = &add_event<ICoreWebView2ProcessFailedEventHandler, kProcessFailed>;
        t.add_FrameNavigationStarting = &add_event<ICoreWebView2NavigationStartingEventHandler, kFrameNavigationStarting>;
        t.add_ContentLoading = &add_event<ICoreWebView2ContentLoadingEventHandler, kContentLoading>;
        return t;
    }();
    return &table;
}

}  // namespace

ObjectBase* make_webview(Engine& engine) {
    static const IID* const kLater[] = {
        &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,
        &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,
        &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13,
        &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16, &IID_ICoreWebView2_17,
        &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20, &IID_ICoreWebView2_21,
        &IID_ICoreWebView2_22};
    constexpr std::size_t kBeforeFrameIds = 18;  // up to ICoreWebView2_19
    std::vector<const IID*> interfaces{&IID_ICoreWebView2};
    if (!runtime().config.old_runtime) {
        const std::size_t known = runtime().config.runtime_before_frame_ids ? kBeforeFrameIds : std::size(kLater);
        interfaces.insert(interfaces.end(), std::begin(kLater), std::begin(kLater) + known);
    }
    auto* webview = make_object<WebView>(webview_vtable(), "ICoreWebView2", interfaces, &engine);
    webview->destroy = [](ObjectBase* base) {
        auto* self = static_cast<WebView*>(base);
        if (self->settings != nullptr) release(self->settings);
        delete self;
    };
    engine.webview = webview;
    return webview;
}

}  // namespace standin
