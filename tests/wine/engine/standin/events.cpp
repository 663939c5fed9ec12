// The engine's events: navigation, process failure, close requests and web messages.
#include <algorithm>

#include "object.h"

namespace standin {
namespace {

// Filled in by commit or complete_cancelled. The defaults for status and http_status stand where
// no more is known, as in a cancelled navigation, which leaves the HTTP status at 0.
struct NavigationCompletedArgs : ObjectBase {
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    UINT64 navigation = 0;
    int http_status = 0;  // 0: no answer came (a failure before one, a stop)
};

HRESULT STDMETHODCALLTYPE navigation_is_success(ICoreWebView2NavigationCompletedEventArgs2* self, BOOL* success) {
    auto* args = self_of<NavigationCompletedArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess"); FAILED(hr)) return hr;
    if (success == nullptr) return E_POINTER;
    *success = args->success;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigation_error(ICoreWebView2NavigationCompletedEventArgs2* self,
                                           COREWEBVIEW2_WEB_ERROR_STATUS* status) {
    auto* args = self_of<NavigationCompletedArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus"); FAILED(hr)) {
        return hr;
    }
    if (status == nullptr) return E_POINTER;
    *status = args->status;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigation_id(ICoreWebView2NavigationCompletedEventArgs2* self, UINT64* id) {
    auto* args = self_of<NavigationCompletedArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationCompletedEventArgs::get_NavigationId"); FAILED(hr)) {
        return hr;
    }
    if (id == nullptr) return E_POINTER;
    *id = args->navigation;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigation_http_status(ICoreWebView2NavigationCompletedEventArgs2* self, int* status) {
    auto* args = self_of<NavigationCompletedArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationCompletedEventArgs2::get_HttpStatusCode");
        FAILED(hr)) {
        return hr;
    }
    if (status == nullptr) return E_POINTER;
    *status = args->http_status;
    return S_OK;
}

// One table serves both versions of the interface: the second extends the first, so its leading
// slots are the first version's and a pointer may be cast down to it.
const ICoreWebView2NavigationCompletedEventArgs2Vtbl* navigation_vtable() {
    static const ICoreWebView2NavigationCompletedEventArgs2Vtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2NavigationCompletedEventArgs2Vtbl>();
        t.get_IsSuccess = &navigation_is_success;
        t.get_WebErrorStatus = &navigation_error;
        t.get_NavigationId = &navigation_id;
        t.get_HttpStatusCode = &navigation_http_status;
        return t;
    }();
    return &table;
}

// The caller owns the returned reference and releases it after firing. On an old runtime the
// second interface is not listed, so HttpStatusCode is out of the shell's reach there.
NavigationCompletedArgs* make_completed_args(Engine* engine) {
    std::vector<const IID*> interfaces{&IID_ICoreWebView2NavigationCompletedEventArgs};
    if (!runtime().config.old_runtime) interfaces.push_back(&IID_ICoreWebView2NavigationCompletedEventArgs2);
    return make_object<NavigationCompletedArgs>(navigation_vtable(), "ICoreWebView2NavigationCompletedEventArgs",
                                                std::move(interfaces), engine);
}

struct ContentLoadingArgs : ObjectBase {
    // Tells the engine's own error page from a page that a server sent; commit works it out.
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

// Made without an engine by fire_process_failed, so that begin_call has none to check when the
// kind is read.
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
    // Both strings go out through hand_out, and only after the null check, so a failed call makes
    // no string.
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
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    std::wstring uri;
    // Shared by all NavigationStarting handlers and read after the last one; the last write wins.
    BOOL cancel = FALSE;
    UINT64 navigation = 0;
};

HRESULT STDMETHODCALLTYPE starting_uri(ICoreWebView2NavigationStartingEventArgs3* self, LPWSTR* uri) {
    auto* args = self_of<NavigationStartingArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationStartingEventArgs::get_Uri"); FAILED(hr)) return hr;
    if (uri == nullptr) return E_POINTER;
    *uri = hand_out(args->uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE starting_cancel(ICoreWebView2NavigationStartingEventArgs3* self, BOOL cancel) {
    auto* args = self_of<NavigationStartingArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationStartingEventArgs::put_Cancel"); FAILED(hr)) return hr;
    args->cancel = cancel;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE starting_navigation_id(ICoreWebView2NavigationStartingEventArgs3* self, UINT64* id) {
    auto* args = self_of<NavigationStartingArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationStartingEventArgs::get_NavigationId"); FAILED(hr)) {
        return hr;
    }
    if (id == nullptr) return E_POINTER;
    *id = args->navigation;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE starting_is_redirected(ICoreWebView2NavigationStartingEventArgs3* self, BOOL* redirected) {
    auto* args = self_of<NavigationStartingArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationStartingEventArgs::get_IsRedirected"); FAILED(hr)) {
        return hr;
    }
    if (redirected == nullptr) return E_POINTER;
    *redirected = FALSE;  // the stand-in's servers never redirect
    return S_OK;
}

HRESULT STDMETHODCALLTYPE starting_kind(ICoreWebView2NavigationStartingEventArgs3* self,
                                        COREWEBVIEW2_NAVIGATION_KIND* kind) {
    auto* args = self_of<NavigationStartingArgs>(self);
    if (const HRESULT hr = begin_call(args, "ICoreWebView2NavigationStartingEventArgs3::get_NavigationKind");
        FAILED(hr)) {
        return hr;
    }
    if (kind == nullptr) return E_POINTER;
    *kind = args->kind;
    return S_OK;
}

// Carries the slots up to version 3; navigate lists the later interfaces only for a runtime that
// is not old.
const ICoreWebView2NavigationStartingEventArgs3Vtbl* starting_vtable() {
    static const ICoreWebView2NavigationStartingEventArgs3Vtbl table = [] {
        auto t = vtable_with_defaults<ICoreWebView2NavigationStartingEventArgs3Vtbl>();
        t.get_NavigationKind = &starting_kind;
        t.get_Uri = &starting_uri;
        t.put_Cancel = &starting_cancel;
        t.get_NavigationId = &starting_navigation_id;
        t.get_IsRedirected = &starting_is_redirected;
        return t;
    }();
    return &table;
}

// Calls every handler of `event` that is still registered with the web view as sender.
template <typename Handler, typename Args>
void fire(Engine& engine, const char* event, Args* args) {
    // An earlier handler may close the engine or remove a later handler, so both are checked
    // before each call. Calling one that is gone would run shell code on a released object.
    for (Handler* handler : engine.handlers_for<Handler>(event)) {
        if (engine.closed) break;
        if (!engine.still_registered(event, reinterpret_cast<IUnknown*>(handler))) continue;
        invoke(handler, reinterpret_cast<ICoreWebView2*>(engine.webview), args);
    }
}

// Scheme and host: documents of one site share a renderer.
std::wstring site_of(const std::wstring& url) {
    // Normalised first, so that spellings of one address compare equal.
    const std::wstring normal = normalized_uri(url);
    const std::size_t scheme_end = normal.find(L"://");
    // Addresses without "://", such as about:blank, are a site of their own, compared whole.
    if (scheme_end == std::wstring::npos) return normal;
    const std::size_t host_end = normal.find_first_of(L"/?#:", scheme_end + 3);
    return normal.substr(0, host_end);
}

bool same_site(const std::wstring& a, const std::wstring& b) { return site_of(a) == site_of(b); }

// The steps of one navigation after its load, each in a task of its own; a
// newer navigation or Close ends the chain.
void commit(Engine* engine, UINT64 id, NavigationRequest request, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
            std::function<void(std::string)> done, std::optional<bool> error_page = std::nullopt) {
    // Every later step asks this first. A newer navigate or a stop changes engine->navigation, and
    // the old chain then ends itself at its next step; nothing has to be taken out of the queue.
    const auto current = [engine, id] { return !engine->closed && engine->navigation == id; };
    // done may be empty, as for the error page that fire_process_failed starts.
    const auto finish = [done](const std::string& how) {
        if (done) done(how);
    };
    // Compared with the document now shown: a reload or a move within the site needs the hung
    // renderer, while another site gets one of its own and goes on below.
    if (engine->hung && same_site(engine->source, request.url)) {
        // The document would commit in the renderer that hangs: it never does,
        // a reload included, until that process ends and takes it along.
        runtime().records.loads.push_back("stuck: " + narrow(request.url));
        // Keeps the caller's callback for whoever ends the renderer. Until then the navigation
        // neither completes nor fails, and loading stays true. close_engine and
        // browser_process_exits discard it.
        engine->stuck_commit = [done] {
            if (done) done("ended with its renderer");
        };
        return;
    }
    // Everything is copied into the tasks, since they run after this call has returned.
    later([=] {
        if (!current()) return finish("superseded");
        // The address changes one step before ContentLoading, so a navigation superseded in
        // between has already replaced the source.
        engine->source = request.url;  // SourceChanged (the shell has no handler for it)
        // The method kept for the history entry, which fire_process_failed uses for the error
        // page; without one of its own the entry takes the request's method.
        engine->entry_method = request.entry_method.empty() ? request.method : request.entry_method;
        later([=] {
            if (!current()) return finish("superseded");
            // A new document, the engine's error page included, before anything of it loads.
            auto* loading = make_object<ContentLoadingArgs>(content_loading_vtable(), "ICoreWebView2ContentLoadingEventArgs",
                                                            {&IID_ICoreWebView2ContentLoadingEventArgs}, engine);
            // Unless the caller says otherwise, a failed load shows an error page: success gives
            // FALSE and failure TRUE. A server's own 503 page comes with success false and
            // error_page false, and so gives FALSE.
            loading->error_page = error_page.value_or(!success) ? TRUE : FALSE;
            loading->navigation = id;
            // A document of another site commits in a renderer of its own: the
            // hung one is no longer shown, and what it never ran is cancelled.
            end_hang(*engine, E_ABORT);
            ++engine->documents;
            ++runtime().records.documents;
            // Stays false until the NavigationCompleted of this document has been raised, so a
            // scenario can wait on it.
            runtime().navigation_completed = false;
            fire<ICoreWebView2ContentLoadingEventHandler>(*engine, "ContentLoading",
                                                          reinterpret_cast<ICoreWebView2ContentLoadingEventArgs*>(loading));
            release(loading);
            later([=] {
                if (!current()) return finish("superseded");
                // HistoryChanged (no handler of the shell), then NavigationCompleted.
                later([=] {
                    if (!current()) return finish("superseded");
                    auto* args = make_completed_args(engine);
                    args->success = success ? TRUE : FALSE;
                    args->status = status;
                    args->http_status = request.http_status;
                    args->navigation = id;
                    fire<ICoreWebView2NavigationCompletedEventHandler>(
                        *engine, "NavigationCompleted", reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
                    release(args);
                    // Marks the navigation as finished. Left set, the next navigate would report
                    // this completed one a second time, as cancelled.
                    if (engine->begun == id) engine->begun.reset();
                    runtime().navigation_completed = true;
                    engine->loading = false;
                    finish("completed");
                });
            });
        });
    });
}

// The NavigationCompleted of a navigation that ended before it completed.
void complete_cancelled(Engine& engine, UINT64 navigation) {
    // Runs as a task, and Close may have come since it was queued.
    if (engine.closed) return;
    auto* args = make_completed_args(&engine);
    args->success = FALSE;
    args->status = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
    // The id of the navigation that ended, not of the one now current; the shell matches the two
    // events by it.
    args->navigation = navigation;
    fire<ICoreWebView2NavigationCompletedEventHandler>(
        engine, "NavigationCompleted", reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
    release(args);
}

std::string load_note(const std::string& how, const NavigationRequest& request) {
    // GET is left out of the note: "network: " and the address for a GET, "network POST: " and the
    // address for a POST.
    return how + (request.method == "GET" ? std::string(": ") : " " + request.method + ": ") + narrow(request.url);
}

// The load from the store's server, as the scenario has the network.
void from_network(Engine* engine, UINT64 id, const NavigationRequest& request, std::function<void(std::string)> done) {
    // done is not called on this path, so a caller must not count on hearing from a silent
    // network.
    if (runtime().config.network_silent) {
        // The server accepts and never answers: the navigation waits until Stop or a newer one.
        runtime().records.loads.push_back(load_note("waiting", request));
        return;
    }
    const auto& failure = runtime().config.network_failure;
    auto& statuses = runtime().config.server_statuses;
    // A configured network failure comes before the statuses and uses none of them up.
    if (!failure && !statuses.empty()) {
        // The server (or a proxy in front of it) answers with an error status
        // and a page of its own, which commits; the engine counts the load as failed.
        NavigationRequest answered = request;
        answered.http_status = statuses.front();
        // One status for each load: with 503 and 500 listed, the first load gets 503, the second
        // 500, and the third, with the list empty, 200.
        statuses.erase(statuses.begin());
        runtime().records.loads.push_back(load_note("network " + std::to_string(answered.http_status), request));
        // Failed for IsSuccess, yet the page shown is the server's, hence the explicit false for
        // the error page.
        commit(engine, id, answered, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, done, false);
        return;
    }
    // A failed load keeps the failed address as the document's, as the engine's own error page does.
    runtime().records.loads.push_back(load_note(failure ? "failed" : "network", request));
    NavigationRequest answered = request;
    // A failure means that no answer came, so its status is 0. failure is also the error code:
    // when it is unset the load succeeded.
    answered.http_status = failure ? 0 : 200;
    commit(engine, id, answered, !failure, failure.value_or(COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN), done);
}

// The load of a navigation that NavigationStarting let through.
void load(Engine* engine, UINT64 id, NavigationRequest request, std::function<void(std::string)> done) {
    // The order of these cases matters. History entries and loads with a fixed result are settled
    // before the shell's request filter is asked, so the shell sees no resource request for them.
    if (request.kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD) {
        // Back or Forward: the entry's document comes from the cache, nothing is requested.
        runtime().records.loads.push_back("history: " + narrow(request.url));
        // The parameter is a copy, so changing it does not touch the caller's request.
        request.http_status = 200;
        commit(engine, id, request, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, done);
        return;
    }
    // The result was fixed in advance, as fire_process_failed does for its error page; no network
    // is involved.
    if (request.success) {
        commit(engine, id, request, *request.success, request.status, done);
        return;
    }
    // The shell has registered for this address, so it may answer the document itself. The
    // callback can come later, and commit checks again whether the navigation still counts.
    if (filtered(*engine, request.url, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)) {
        fire_resource_request(*engine,
                              {{"url", narrow(request.url)}, {"method", request.method}, {"context", "document"},
                               {"headers", json::object()}},
                              [engine, id, request, done](json answer) {
                                  if (answer.value("outcome", "") == "answered") {
                                      // The page the shell served is kept for scenarios to check.
                                      runtime().records.page = answer.value("body", "");
                                      runtime().records.page_headers = answer.value("headers", json::object());
                                      runtime().records.loads.push_back(load_note("shell", request));
                                      // A copy, since what the lambda captured is const.
                                      NavigationRequest answered = request;
                                      // An answer without a status counts as 200.
                                      answered.http_status = answer.value("status", 200);
                                      commit(engine, id, answered, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, done);
                                      return;
                                  }
                                  // Not answered: the shell let the request go on to the network.
                                  NavigationRequest onward = request;
                                  onward.success.reset();
                                  from_network(engine, id, onward, done);
                              });
        return;
    }
    from_network(engine, id, request, done);
}

}  // namespace

// Returns at once; the work happens in queued tasks: NavigationStarting, then the load, then the
// steps of commit. done hears how it ended, such as "completed", "superseded" or "cancelled", and
// "closed" is told before this returns.
void navigate(Engine& engine, NavigationRequest request, std::function<void(std::string)> done) {
    if (engine.closed) {
        if (done) done("closed");
        return;
    }
    static UINT64 next_navigation = 1;
    // Counted over all engines, so an id names one navigation in the whole run.
    const UINT64 id = next_navigation++;
    // Set now and not in the task, which makes any older navigation stale at once: while 4 is
    // loading, a call that gets 5 makes 4 end as "superseded" at its next check.
    engine.navigation = id;
    engine.loading = true;
    engine.resubmission_prompt = false;  // a newer navigation dismisses the prompt
    Engine* target = &engine;
    later([target, id, request, done] {
        // Two calls in a row leave only the second to go on; the first ends here without a
        // NavigationStarting.
        if (target->closed || target->navigation != id) {
            if (done) done("superseded");
            return;
        }
        // Requests that do not ask skip NavigationStarting, so the shell cannot cancel them.
        if (request.ask) {
            std::vector<const IID*> interfaces{&IID_ICoreWebView2NavigationStartingEventArgs};
            if (!runtime().config.old_runtime) {
                interfaces.insert(interfaces.end(), {&IID_ICoreWebView2NavigationStartingEventArgs2,
                                                     &IID_ICoreWebView2NavigationStartingEventArgs3});
            }
            auto* args = make_object<NavigationStartingArgs>(
                starting_vtable(), "ICoreWebView2NavigationStartingEventArgs", std::move(interfaces), target);
            args->uri = request.url;
            args->kind = request.kind;
            args->navigation = id;
            fire<ICoreWebView2NavigationStartingEventHandler>(*target, "NavigationStarting",
                                                              reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
            // Taken before the release, which may free the arguments.
            const bool allowed = args->cancel == FALSE;
            release(args);
            if (!allowed) {
                runtime().records.loads.push_back("cancelled: " + narrow(request.url));
                if (done) done("cancelled");
                return;
            }
        }
        // The navigation this one replaces ends as cancelled, after this one's
        // NavigationStarting (whose handler may still cancel the newer one):
        // "navigating away before the original navigation completed", in the
        // reference of ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess.
        if (const std::optional<UINT64> replaced = std::exchange(target->begun, id)) {
            // Queued ahead of the load below, so the shell hears the old navigation end before the
            // new one loads. The id is copied because the optional ends with this block.
            later([target, ended = *replaced] { complete_cancelled(*target, ended); });
        }
        // A handler of NavigationStarting may itself navigate, stop or close, so the load waits
        // for a task of its own and checks again.
        later([target, id, request, done] {
            if (target->closed || target->navigation != id) {
                if (done) done("superseded");
                return;
            }
            load(target, id, request, done);
        });
    });
}

void fire_process_failed(Engine& engine, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    // Not tied to the engine: the arguments stay readable when the browser process is gone.
    auto* args = make_object<ProcessFailedArgs>(process_failed_vtable(), "ICoreWebView2ProcessFailedEventArgs",
                                                {&IID_ICoreWebView2ProcessFailedEventArgs}, nullptr);
    args->kind = kind;
    // A changed count after the event shows that a handler navigated: 3 before and 4 after means
    // that the host has taken over and no error page follows.
    const int navigations_before = engine.host_navigations;
    fire<ICoreWebView2ProcessFailedEventHandler>(engine, "ProcessFailed",
                                                 reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    release(args);
    // Other kinds, an unresponsive renderer or a lost browser process, leave no page to replace
    // here.
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED || engine.host_navigations != navigations_before) {
        return;
    }
    // A renderer that exited is replaced by one that shows the engine's own
    // error page, unless the host navigated first ("RENDER_PROCESS_EXITED" in
    // the COREWEBVIEW2_PROCESS_FAILED_KIND reference).
    ++runtime().records.error_pages;
    runtime().records.loads.push_back("error page: " + narrow(engine.source));
    NavigationRequest error_page(engine.source, engine.entry_method, false);
    // With the result fixed, load commits this without any request, and ContentLoading reports an
    // error page. The source is the failed document's address, so a reload goes back to it.
    error_page.success = false;
    navigate(engine, error_page);
}

void hang_page(Engine& engine, UINT cadence) {
    // A second call while hung must not start a second chain of repeats.
    if (engine.hung) return;
    engine.hung = true;
    // While the page hangs the engine says so again and again; when it
    // responds again it says nothing (the ProcessFailed reference: "raised
    // every few seconds while the page is unresponsive").
    struct Repeat {
        // A named static function, because each run queues the next one and a lambda cannot name
        // itself.
        static void step(Engine* engine, UINT cadence) {
            // Ends the chain once the page has recovered, the engine is closed or the browser
            // process is gone.
            if (!engine->hung || engine->closed || engine->browser_gone) return;
            fire_process_failed(*engine, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            later([engine, cadence] { step(engine, cadence); }, cadence);
        }
    };
    Engine* target = &engine;
    // The first report is queued without the cadence; those after it wait that long.
    later([target, cadence] { Repeat::step(target, cadence); });
}

void stop_navigation(Engine& engine) {
    // With nothing loading there is nothing to cancel, and no completion is raised.
    if (!engine.loading) return;
    // The navigation underway ends here; its completion says it was cancelled.
    engine.loading = false;
    const UINT64 stopped = engine.navigation;
    // Marks start at 2 to the power of 62, far above the navigation ids, which count up from 1. No
    // pending task can match one, so each gives up at its next check.
    static UINT64 stop_marks = 1ull << 62;
    engine.navigation = stop_marks++;
    // Otherwise the next navigate would report the stopped navigation as cancelled once more.
    if (engine.begun == stopped) engine.begun.reset();
    Engine* target = &engine;
    later([target, stopped] { complete_cancelled(*target, stopped); });
}

// Scripts that waited out the hang finish with S_OK here; commit passes E_ABORT when the hung
// renderer is left behind.
void recover_page(Engine& engine) { end_hang(engine, S_OK); }

// Safe to call when nothing hangs, as commit does for each new document: the list is then empty
// and no task is queued.
void end_hang(Engine& engine, HRESULT scripts_result) {
    engine.hung = false;
    // Taken out of the engine first, so a later close_engine does not drop the same handlers
    // again.
    auto held = std::move(engine.hung_scripts);
    engine.hung_scripts.clear();
    for (IUnknown* handler : held) {
        later([&engine, handler, scripts_result] {
            // The state is read when the task runs: a Close in between turns any result into
            // E_ABORT. The engine's reference to the handler is given up only after the call.
            invoke(reinterpret_cast<ICoreWebView2ExecuteScriptCompletedHandler*>(handler),
                   engine.closed ? E_ABORT : scripts_result, L"null");
            drop(handler);
        });
    }
}

void fire_window_close_requested(Engine& engine) {
    // This event has no arguments; the cast gives the null a type from which the template can be
    // deduced.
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

// Reached from the controller's Close. The order matters: closed is set first, so that queued
// tasks and running event loops stop, and then everything held from the shell is dropped.
void close_engine(Engine& engine) {
    // Counts the page's farewell once: not on a second call, not when the browser process is
    // already gone, and not when no document was ever shown.
    if (!engine.closed && !engine.browser_gone && !engine.source.empty()) {
        ++runtime().records.pagehides;
    }
    engine.closed = true;
    stop_renderer(engine);
    engine.stuck_commit = nullptr;
    // Moved out before anything is dropped: a drop can run the shell's destructors, and code
    // reached from there finds the engine's own list already empty.
    auto handlers = std::move(engine.handlers);
    engine.handlers.clear();
    for (auto& [name, handler] : handlers) drop(handler);
    auto scripts = std::move(engine.pending_scripts);
    engine.pending_scripts.clear();
    // Scripts still waiting are let go without an answer; their completion handlers are not
    // called.
    for (auto& [handler, script] : scripts) drop(handler);
    auto held = std::move(engine.hung_scripts);
    engine.hung_scripts.clear();
    for (IUnknown* handler : held) drop(handler);
    // With its only web view closed, the browser process shuts down: it has
    // let go of the user data folder once BrowserProcessExited is raised.
    if (engine.browser_running && !engine.browser_gone && !runtime().config.browser_never_exits) {
        Engine* target = &engine;
        later([target] {
            // Asked again after the delay, because a crash may have reported the exit in the
            // meantime, and the event must not come twice.
            if (target->browser_running) fire_browser_process_exited(*target, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
        }, 300);
    }
}

// The browser process goes unexpectedly. browser_exit_pending is true from the first line until
// the queued exit event clears browser_running.
void browser_process_exits(Engine& engine, bool exited_event_first) {
    // The whole instance goes with it: from now on every call fails.
    engine.browser_gone = true;
    stop_renderer(engine);
    // Discarded without being called, so the navigation that was stuck never reports an end.
    engine.stuck_commit = nullptr;
    Engine* target = &engine;
    const auto process_failed = [target] {
        fire_process_failed(*target, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    };
    const auto exited = [target] { fire_browser_process_exited(*target, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED); };
    // The reference gives no order between the two events; a scenario picks one.
    later(exited_event_first ? std::function<void()>(exited) : std::function<void()>(process_failed));
    // Both events are queued as tasks of their own, so the handlers of the first have returned
    // before those of the second run.
    later(exited_event_first ? std::function<void()>(process_failed) : std::function<void()>(exited));
}

}  // namespace standin
