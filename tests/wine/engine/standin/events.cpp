// The engine's events: navigation, process failure, close requests and web messages.
#include <algorithm>

#include "object.h"

namespace standin {
namespace {

struct NavigationCompletedArgs : ObjectBase {
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    UINT64 navigation = 0;
};

HRESULT STDMETHODCALLTYPE navigation_is_success(ICoreWebView2NavigationCompletedEventArgs* self, BOOL* success) {
    auto* args = self_of<NavigationCompletedArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess"); FAILED(hr)) return hr;
    if (success == nullptr) return E_POINTER;
    *success = args->success;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigation_error(ICoreWebView2NavigationCompletedEventArgs* self,
                                           COREWEBVIEW2_WEB_ERROR_STATUS* status) {
    auto* args = self_of<NavigationCompletedArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus"); FAILED(hr)) {
        return hr;
    }
    if (status == nullptr) return E_POINTER;
    *status = args->status;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigation_id(ICoreWebView2NavigationCompletedEventArgs* self, UINT64* id) {
    auto* args = self_of<NavigationCompletedArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationCompletedEventArgs::get_NavigationId"); FAILED(hr)) {
        return hr;
    }
    if (id == nullptr) return E_POINTER;
    *id = args->navigation;
    return S_OK;
}

const ICoreWebView2NavigationCompletedEventArgsVtbl* navigation_vtable() {
    static const ICoreWebView2NavigationCompletedEventArgsVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2NavigationCompletedEventArgsVtbl>();
        t.get_IsSuccess = &navigation_is_success;
        t.get_WebErrorStatus = &navigation_error;
        t.get_NavigationId = &navigation_id;
        return t;
    }();
    return &table;
}

struct ContentLoadingArgs : ObjectBase {
    BOOL error_page = FALSE;
    UINT64 navigation = 0;
};

HRESULT STDMETHODCALLTYPE content_is_error_page(ICoreWebView2ContentLoadingEventArgs* self, BOOL* value) {
    auto* args = self_of<ContentLoadingArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2ContentLoadingEventArgs::get_IsErrorPage"); FAILED(hr)) return hr;
    if (value == nullptr) return E_POINTER;
    *value = args->error_page;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE content_navigation_id(ICoreWebView2ContentLoadingEventArgs* self, UINT64* value) {
    auto* args = self_of<ContentLoadingArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2ContentLoadingEventArgs::get_NavigationId"); FAILED(hr)) return hr;
    if (value == nullptr) return E_POINTER;
    *value = args->navigation;
    return S_OK;
}

const ICoreWebView2ContentLoadingEventArgsVtbl* content_loading_vtable() {
    static const ICoreWebView2ContentLoadingEventArgsVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2ContentLoadingEventArgsVtbl>();
        t.get_IsErrorPage = &content_is_error_page;
        t.get_NavigationId = &content_navigation_id;
        return t;
    }();
    return &table;
}

struct ProcessFailedArgs : ObjectBase {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
};

HRESULT STDMETHODCALLTYPE process_failed_kind(ICoreWebView2ProcessFailedEventArgs* self,
                                              COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
    auto* args = self_of<ProcessFailedArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind"); FAILED(hr)) {
        return hr;
    }
    if (kind == nullptr) return E_POINTER;
    *kind = args->kind;
    return S_OK;
}

const ICoreWebView2ProcessFailedEventArgsVtbl* process_failed_vtable() {
    static const ICoreWebView2ProcessFailedEventArgsVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2ProcessFailedEventArgsVtbl>();
        t.get_ProcessFailedKind = &process_failed_kind;
        return t;
    }();
    return &table;
}

struct WebMessageArgs : ObjectBase {
    std::wstring source;
    std::wstring text;
};

HRESULT STDMETHODCALLTYPE message_source(ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* source) {
    auto* args = self_of<WebMessageArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2WebMessageReceivedEventArgs::get_Source"); FAILED(hr)) return hr;
    if (source == nullptr) return E_POINTER;
    *source = hand_out(args->source);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE message_as_string(ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* text) {
    auto* args = self_of<WebMessageArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString");
        FAILED(hr)) {
        return hr;
    }
    if (text == nullptr) return E_POINTER;
    *text = hand_out(args->text);
    return S_OK;
}

const ICoreWebView2WebMessageReceivedEventArgsVtbl* message_vtable() {
    static const ICoreWebView2WebMessageReceivedEventArgsVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
        t.get_Source = &message_source;
        t.TryGetWebMessageAsString = &message_as_string;
        return t;
    }();
    return &table;
}

struct NavigationStartingArgs : ObjectBase {
    std::wstring uri;
    BOOL cancel = FALSE;
};

HRESULT STDMETHODCALLTYPE starting_uri(ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* uri) {
    auto* args = self_of<NavigationStartingArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationStartingEventArgs::get_Uri"); FAILED(hr)) return hr;
    if (uri == nullptr) return E_POINTER;
    *uri = hand_out(args->uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE starting_cancel(ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) {
    auto* args = self_of<NavigationStartingArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationStartingEventArgs::put_Cancel"); FAILED(hr)) return hr;
    args->cancel = cancel;
    return S_OK;
}

const ICoreWebView2NavigationStartingEventArgsVtbl* starting_vtable() {
    static const ICoreWebView2NavigationStartingEventArgsVtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2NavigationStartingEventArgsVtbl>();
        t.get_Uri = &starting_uri;
        t.put_Cancel = &starting_cancel;
        return t;
    }();
    return &table;
}

// Calls every handler of `event` with the web view as sender.
template <typename Handler, typename Args>
void fire(Engine& engine, const char* event, Args* args) {
    for (Handler* handler : engine.handlers_for<Handler>(event)) {
        if (engine.closed) break;
        invoke(handler, reinterpret_cast<ICoreWebView2*>(engine.webview), args);
    }
}

}  // namespace

void navigate_to(Engine& engine, const std::wstring& url, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    if (engine.closed) return;
    static UINT64 next_navigation = 1;
    if (success) engine.source = url;
    runtime().navigation_completed = false;
    const UINT64 navigation = next_navigation++;
    // A new document, the engine's error page included, before anything of it loads.
    auto* loading = make_object<ContentLoadingArgs>(content_loading_vtable(), "ICoreWebView2ContentLoadingEventArgs",
                                                    {&IID_ICoreWebView2ContentLoadingEventArgs}, &engine);
    loading->error_page = success ? FALSE : TRUE;
    loading->navigation = navigation;
    ++runtime().records.documents;
    fire<ICoreWebView2ContentLoadingEventHandler>(engine, "ContentLoading",
                                                  reinterpret_cast<ICoreWebView2ContentLoadingEventArgs*>(loading));
    release(loading);
    if (engine.closed) return;
    auto* args = make_object<NavigationCompletedArgs>(navigation_vtable(), "ICoreWebView2NavigationCompletedEventArgs",
                                                      {&IID_ICoreWebView2NavigationCompletedEventArgs}, &engine);
    args->success = success ? TRUE : FALSE;
    args->status = status;
    args->navigation = navigation;
    fire<ICoreWebView2NavigationCompletedEventHandler>(engine, "NavigationCompleted",
                                                       reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
    release(args);
    runtime().navigation_completed = true;
}

namespace {

void load_from_network(Engine& engine, const std::wstring& url) {
    const auto& failure = runtime().config.network_failure;
    if (failure) {
        runtime().records.loads.push_back("failed: " + narrow(url));
        engine.source = url;  // the failed address stays the document's, as the engine's own error page does
        navigate_to(engine, url, false, *failure);
        return;
    }
    runtime().records.loads.push_back("network: " + narrow(url));
    navigate_to(engine, url, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
}

}  // namespace

void load(Engine& engine, const std::wstring& url) {
    if (engine.closed) return;
    const bool filtered = std::any_of(engine.filter_patterns.begin(), engine.filter_patterns.end(), [&](const std::wstring& pattern) {
        const std::wstring prefix = pattern.substr(0, pattern.find(L'*'));
        return url.compare(0, prefix.size(), prefix) == 0;
    });
    if (filtered) {
        Engine* target = &engine;
        fire_resource_request(engine, {{"url", narrow(url)}, {"method", "GET"}, {"headers", json::object()}},
                              [target, url](json answer) {
                                  const bool served = answer.value("outcome", "") == "answered";
                                  if (served) runtime().records.page = answer.value("body", "");
                                  // Not answered: the shell let the request go on to the network.
                                  if (!served) {
                                      load_from_network(*target, url);
                                      return;
                                  }
                                  runtime().records.loads.push_back("shell: " + narrow(url));
                                  navigate_to(*target, url, served, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
                              });
        return;
    }
    load_from_network(engine, url);
}

bool navigation_allowed(Engine& engine, const std::wstring& url) {
    auto* args = make_object<NavigationStartingArgs>(starting_vtable(), "ICoreWebView2NavigationStartingEventArgs",
                                                     {&IID_ICoreWebView2NavigationStartingEventArgs}, &engine);
    args->uri = url;
    fire<ICoreWebView2NavigationStartingEventHandler>(engine, "NavigationStarting",
                                                      reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    const bool allowed = args->cancel == FALSE;
    release(args);
    if (!allowed) runtime().records.loads.push_back("cancelled: " + narrow(url));
    return allowed;
}

void fire_process_failed(Engine& engine, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    auto* args = make_object<ProcessFailedArgs>(process_failed_vtable(), "ICoreWebView2ProcessFailedEventArgs",
                                                {&IID_ICoreWebView2ProcessFailedEventArgs}, &engine);
    args->kind = kind;
    fire<ICoreWebView2ProcessFailedEventHandler>(engine, "ProcessFailed",
                                                 reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    release(args);
}

void fire_window_close_requested(Engine& engine) {
    fire<ICoreWebView2WindowCloseRequestedEventHandler>(engine, "WindowCloseRequested", static_cast<IUnknown*>(nullptr));
}

void fire_web_message(Engine& engine, const std::wstring& source, const std::wstring& text) {
    auto* args = make_object<WebMessageArgs>(message_vtable(), "ICoreWebView2WebMessageReceivedEventArgs",
                                             {&IID_ICoreWebView2WebMessageReceivedEventArgs}, &engine);
    args->source = source;
    args->text = text;
    fire<ICoreWebView2WebMessageReceivedEventHandler>(engine, "WebMessageReceived",
                                                      reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
    release(args);
}

void close_engine(Engine& engine) {
    engine.closed = true;
    auto handlers = std::move(engine.handlers);
    engine.handlers.clear();
    for (auto& [name, handler] : handlers) drop(handler);
    auto scripts = std::move(engine.pending_scripts);
    engine.pending_scripts.clear();
    for (auto& [handler, script] : scripts) drop(handler);
}

}  // namespace standin
