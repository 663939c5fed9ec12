// Keeping the till working on WebView2. The decisions and their sequence are
// the recovery driver's (shell/recovery/recovery_driver.h); here the engine's
// events are classified for it and its actions carried out on the window.
//
// The shell's page is served at the failed address itself, through a resource
// filter that takes that address only, to the reload of the failed entry the
// shell asks for: it holds that address's (remote) rights, which are none, and
// leaves no history entry of its own. The filter goes as soon as the page is
// served, so Back, the page's own button and every retry reach the network.
//
// Engine dialogs are not reported to the driver: WebView2 raises
// ScriptDialogOpening only when the host draws the page's dialogs itself
// (AreDefaultScriptDialogsEnabled off), and tells nothing of its own alert,
// print or file dialogs. Visibility is the frame's: minimised or hidden.
#include <shlwapi.h>

#include <array>

#include "os/standard_error.h"
#include "os/wide_text.h"
#include "shell/win32/backend_win32.h"
#include "shell/win32/renderer_process_win32.h"
#include "shell/win32/resource_filter_win32.h"

namespace perch::win32 {
namespace {

// Timer ids of the frame: the close grace is 1; recovery's follow.
constexpr UINT_PTR kFirstRecoveryTimer = 20;
constexpr std::array kTimers = {RecoveryTimer::retry, RecoveryTimer::load_deadline, RecoveryTimer::unresponsive,
                                RecoveryTimer::engine_restart};

struct StatusText {
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    LoadFailure failure;
    const char* text;
};

// The engine's error statuses recovery takes over; any other is the engine's business.
constexpr std::array kStatuses = {
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, LoadFailure::unreachable, "the store's name could not be resolved"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, LoadFailure::unreachable, "the store's server is unreachable"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, LoadFailure::unreachable, "the connection timed out"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, LoadFailure::unreachable, "the connection was aborted"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, LoadFailure::unreachable, "the connection was reset"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, LoadFailure::unreachable, "the computer is offline"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, LoadFailure::unreachable, "the connection was refused"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, LoadFailure::untrusted,
               "the certificate is for another name"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, LoadFailure::untrusted, "the certificate has expired"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, LoadFailure::untrusted,
               "the client certificate contains errors"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, LoadFailure::untrusted, "the certificate was revoked"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, LoadFailure::untrusted,
               "the certificate is invalid or from an untrusted authority"},
};

const StatusText* status_text(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    for (const StatusText& known : kStatuses) {
        if (known.status == status) return &known;
    }
    return nullptr;
}

std::string take(LPWSTR text) {
    std::string result = text != nullptr ? os::narrow(text) : std::string();
    CoTaskMemFree(text);
    return result;
}

std::string source_of(ICoreWebView2* webview) {
    LPWSTR source = nullptr;
    if (webview == nullptr || FAILED(webview->get_Source(&source))) return {};
    return take(source);
}

std::wstring wide_text(std::string_view text) { return os::wide(text); }

// The headers of the shell's page: its policy as a header too, where it also
// keeps the page out of frames (a meta element cannot).
const std::wstring& shell_page_headers() {
    static const std::wstring headers = wide_text("Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                                                  "Content-Security-Policy: " + recovery_page_policy() +
                                                  "; frame-ancestors 'none'\r\n");
    return headers;
}

}  // namespace

const Clock& recovery_clock() {
    static const SteadyClock clock;
    return clock;
}

UINT_PTR timer_id(RecoveryTimer timer) { return kFirstRecoveryTimer + static_cast<UINT_PTR>(timer); }

std::optional<RecoveryTimer> recovery_timer(UINT_PTR id) {
    for (const RecoveryTimer timer : kTimers) {
        if (timer_id(timer) == id) return timer;
    }
    return std::nullopt;
}

// --- the host: the driver's actions on this window ---------------------------

WindowRecovery::WindowRecovery(Win32Backend& backend, WindowId id, const std::string& start_address)
    : backend_(backend),
      id_(id),
      driver_(*this, recovery_clock(), backend.events_->product_mark(), start_address,
              backend.events_->recovery_timings()) {}

NativeWindow* WindowRecovery::window() const {
    const auto found = backend_.windows_.find(id_);
    return found != backend_.windows_.end() ? &found->second : nullptr;
}

void WindowRecovery::remove_page_filter() {
    NativeWindow* native = window();
    if (!page || !page->filter_added) return;
    page->filter_added = false;
    if (native != nullptr && native->webview) {
        native->webview->RemoveWebResourceRequestedFilter(page->filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    }
}

bool WindowRecovery::waits_for_renderer(std::function<void()> action) {
    if (!ending_renderer) return false;
    after_renderer_end = std::move(action);
    return true;
}

void WindowRecovery::renderer_ended() {
    ending_renderer = false;
    if (NativeWindow* native = window()) KillTimer(native->window, kRendererEndTimer);
    if (auto action = std::exchange(after_renderer_end, nullptr)) action();
}

void WindowRecovery::renderer_not_ended(const std::string& reason) {
    if (!ending_renderer) return;  // its exit came meanwhile, or the engine was made again
    if (NativeWindow* native = window()) KillTimer(native->window, kRendererEndTimer);
    os::write_standard_error("[perch] " + reason + ": the web engine is made again\n");
    // What waited for the renderer is dropped with the old engine (until that
    // goes, what the driver asks waits and is dropped too): the driver opens
    // the page in the new one.
    after_renderer_end = nullptr;
    driver_.renderer_not_ended();
}

void WindowRecovery::show_shell_page(const RecoveryPage& shown) {
    if (waits_for_renderer([this, shown] { show_shell_page(shown); })) return;
    NativeWindow* native = window();
    if (native == nullptr || !native->webview) return;
    remove_page_filter();
    page.emplace();
    page->address = filter_form(shown.address);
    page->filter = exact_resource_filter(shown.address);
    page->html = recovery_page_html(backend_.events_->product_mark(), shown);
    if (FAILED(native->webview->AddWebResourceRequestedFilter(page->filter.c_str(),
                                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT))) {
        // The engine's own error page stays; the driver goes on as if the page had come.
        os::write_standard_error("[perch] the web engine refused the filter of the shell's page\n");
        page.reset();
        driver_.shell_page_committed();
        return;
    }
    page->filter_added = true;
    // The failed entry again, in place, when it was reached with GET. An entry
    // that came from a form is never reloaded: the engine would put its form
    // resubmission prompt in front of the reload, which the host cannot
    // answer. Its address is opened instead, as is one whose load never
    // committed (stopped at its deadline, no entry of its own): the filter
    // answers that GET, which never reaches the network.
    const bool on_entry = filter_form(source_of(native->webview.get())) == page->address;
    const HRESULT asked = on_entry && !entry_with_body ? native->webview->Reload()
                                                       : native->webview->Navigate(wide_text(shown.address).c_str());
    if (FAILED(asked)) {
        remove_page_filter();
        page.reset();
        driver_.shell_page_committed();
    }
}

void WindowRecovery::load_with_get(const std::string& address) {
    if (waits_for_renderer([this, address] { load_with_get(address); })) return;
    NativeWindow* native = window();
    if (native == nullptr || !native->webview) return;
    remove_page_filter();
    page.reset();
    // The entry the page shows, reached with GET, is loaded again in place
    // (no history entry for a retry); any other address is a new navigation.
    if (!entry_with_body && filter_form(source_of(native->webview.get())) == filter_form(address)) {
        native->webview->Reload();
        return;
    }
    native->webview->Navigate(wide_text(address).c_str());
}

void WindowRecovery::reload() {
    if (waits_for_renderer([this] { reload(); })) return;
    NativeWindow* native = window();
    if (native == nullptr || !native->webview) return;
    remove_page_filter();
    page.reset();
    native->webview->Reload();
}

void WindowRecovery::stop_loading() {
    if (NativeWindow* native = window(); native != nullptr && native->webview) native->webview->Stop();
}

void WindowRecovery::end_hung_page() {
    // A reload alone would stay in the renderer that hangs (a document of the
    // same site commits there): the renderer is ended first, and the driver's
    // next load waits for the engine's report of its exit, which is not the
    // driver's to hear. Where the engine cannot tell which renderer runs this
    // window's main frame (a runtime without frame ids or process lists, a
    // frame in no renderer's list), no other is guessed at: another web view
    // of the profile may share the browser process and its renderers, so the
    // engine is made again instead, as it is when the renderer could not be
    // ended or its end is not reported within kRendererEndLimit.
    probing = false;
    NativeWindow* native = window();
    if (native == nullptr || !native->webview || ending_renderer) return;
    ending_renderer = true;
    const unsigned wait = ++renderer_waits;
    SetTimer(native->window, kRendererEndTimer, static_cast<UINT>(kRendererEndLimit.count()), nullptr);
    Win32Backend& backend = backend_;
    const WindowId id = id_;
    const auto still_waits = [&backend, id, wait] {
        const auto found = backend.windows_.find(id);
        return found != backend.windows_.end() && found->second.recovery && found->second.recovery->ending_renderer &&
               found->second.recovery->renderer_waits == wait;
    };
    end_main_frame_renderer(native->environment.get(), native->webview.get(), still_waits, [&backend, id](bool ended) {
        if (ended) return;
        // Not inside the driver's own call: the load it asks for next is dropped with the old engine.
        backend.post_to_ui_thread([&backend, id] {
            const auto found = backend.windows_.find(id);
            if (found == backend.windows_.end() || !found->second.recovery) return;
            found->second.recovery->renderer_not_ended("the hung page's renderer could not be found or ended");
        });
    });
}

std::string WindowRecovery::current_address() const {
    NativeWindow* native = window();
    return native != nullptr ? source_of(native->webview.get()) : std::string();
}

void WindowRecovery::start_timer(RecoveryTimer timer, std::chrono::milliseconds delay) {
    if (NativeWindow* native = window()) {
        SetTimer(native->window, timer_id(timer), static_cast<UINT>(std::max<long long>(delay.count(), USER_TIMER_MINIMUM)),
                 nullptr);
    }
}

void WindowRecovery::cancel_timer(RecoveryTimer timer) {
    if (NativeWindow* native = window()) KillTimer(native->window, timer_id(timer));
}

void WindowRecovery::show_notice(Notice shown) {
    NativeWindow* native = window();
    if (native == nullptr) return;
    switch (shown) {
        case Notice::none:
            notice_.hide();
            break;
        case Notice::unresponsive:
            notice_.show(native->window, wide_text(kUnresponsiveNoticeText),
                         {{wide_text(kWaitChoice), kNoticeWait}, {wide_text(kReloadChoice), kNoticeReload}});
            break;
        case Notice::engine_failed:
            notice_.show(native->window, wide_text(kEngineFailedNoticeText), {{wide_text(kTryAgainChoice), kNoticeTryAgain}});
            break;
        case Notice::slow_store:
            // The first button has the keyboard: a stray Enter keeps waiting.
            notice_.show(native->window, wide_text(kSlowStoreNoticeText),
                         {{wide_text(kKeepWaitingChoice), kNoticeKeepWaiting}, {wide_text(kStopChoice), kNoticeStop}});
            break;
    }
    backend_.resize_webview(*native);
    // The keyboard goes to the notice while it asks, and back to the page after.
    if (GetActiveWindow() != native->window) return;
    if (notice_.shown()) {
        notice_.focus();
    } else {
        backend_.focus_webview(*native);
    }
}

void WindowRecovery::restart_engine() {
    // Not from inside an engine event or a timer of the window: making an engine pumps messages.
    const WindowId id = id_;
    Win32Backend& backend = backend_;
    backend.post_to_ui_thread([&backend, id] { backend.recreate_engine(id); });
}

// --- the engine's events, classified -------------------------------------------

void Win32Backend::on_navigation_starting(NativeWindow& native, ICoreWebView2NavigationStartingEventArgs* args) {
    WindowRecovery& recovery = *native.recovery;
    UINT64 navigation = 0;
    LPWSTR target = nullptr;
    if (FAILED(args->get_NavigationId(&navigation)) || FAILED(args->get_Uri(&target))) return;
    const std::string url = take(target);
    if (recovery.page && recovery.page->awaiting_start && filter_form(url) == recovery.page->address) {
        // The reload that brings the shell's page: the driver hears of its commit only.
        recovery.page->awaiting_start = false;
        recovery.page->navigation = navigation;
        return;
    }
    BOOL redirected = FALSE;
    if (FAILED(args->get_IsRedirected(&redirected))) redirected = FALSE;
    recovery.navigation = navigation;
    recovery.navigation_url = url;
    recovery.navigation_address = filter_form(url);
    if (redirected) {
        // WebView2 does not tell the redirect's status: the driver keeps the
        // method it knew (a 307/308 keeps the body, and a request that may
        // still carry one is never sent again by the shell).
        recovery.driver().navigation_redirected(url, 0);
        return;
    }
    // Back or Forward to an entry that came from a form brings its answer
    // without a request the shell sees: the entry is known by its address.
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    Com<ICoreWebView2NavigationStartingEventArgs3> described;
    if (FAILED(args->QueryInterface(IID_ICoreWebView2NavigationStartingEventArgs3,
                                    reinterpret_cast<void**>(described.put()))) ||
        !described || FAILED(described->get_NavigationKind(&kind))) {
        kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    }
    recovery.navigation_with_body = kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD &&
                                    recovery.body_addresses.contains(recovery.navigation_address);
    recovery.driver().navigation_started(url,
                                         recovery.navigation_with_body ? RequestMethod::with_body : RequestMethod::get);
}

void Win32Backend::observe_document_request(NativeWindow& native, const std::string& url, const std::string& method) {
    // The engine tells a navigation's method only in its document request
    // (NavigationStarting has none): one that carries a body is reported again
    // as such, the same navigation.
    WindowRecovery& recovery = *native.recovery;
    if (method == "GET" || method == "HEAD" || !recovery.navigation || filter_form(url) != recovery.navigation_address) {
        return;
    }
    if (recovery.navigation_with_body) return;
    recovery.navigation_with_body = true;
    recovery.driver().navigation_started(url, RequestMethod::with_body);
}

bool Win32Backend::answer_with_shell_page(NativeWindow& native, const std::string& url,
                                          ICoreWebView2WebResourceRequestedEventArgs* args) {
    WindowRecovery& recovery = *native.recovery;
    if (!recovery.page || recovery.page->served || !recovery.page->navigation ||
        filter_form(url) != recovery.page->address) {
        return false;
    }
    recovery.page->served = true;
    const std::string& html = recovery.page->html;
    Com<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(html.data()), static_cast<UINT>(html.size())));
    Com<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(native.environment->CreateWebResourceResponse(
            stream.get(), 200, L"OK", shell_page_headers().c_str(), response.put()))) {
        args->put_Response(response.get());
    }
    // Served once: every later request of the address reaches the network.
    recovery.remove_page_filter();
    return true;
}

void Win32Backend::on_content_loading(NativeWindow& native, ICoreWebView2ContentLoadingEventArgs* args) {
    WindowRecovery& recovery = *native.recovery;
    UINT64 navigation = 0;
    BOOL error_page = FALSE;
    if (FAILED(args->get_NavigationId(&navigation))) return;
    if (FAILED(args->get_IsErrorPage(&error_page))) error_page = FALSE;
    if (recovery.page && recovery.page->navigation == navigation) {
        // The shell's page, on the entry it came to: one reached with GET.
        recovery.entry_with_body = false;
        return;
    }
    if (recovery.navigation == navigation) {
        recovery.entry_with_body = recovery.navigation_with_body;
        if (recovery.entry_with_body) recovery.body_addresses.insert(recovery.navigation_address);
        recovery.error_page_navigation = error_page ? std::optional(navigation) : std::nullopt;
    }
    // The engine's error page is no document of the store: its failure follows.
    if (!error_page) recovery.driver().document_committed(source_of(native.webview.get()));
}

void Win32Backend::on_navigation_completed(WindowId id, NativeWindow& native,
                                           ICoreWebView2NavigationCompletedEventArgs* args) {
    WindowRecovery& recovery = *native.recovery;
    UINT64 navigation = 0;
    if (FAILED(args->get_NavigationId(&navigation))) navigation = 0;
    BOOL success = FALSE;
    if (FAILED(args->get_IsSuccess(&success))) success = FALSE;
    if (recovery.page && recovery.page->navigation == navigation) {
        // The shell's page is up, or its reload ended otherwise (the engine's
        // own page stays then): either way, the place is settled.
        recovery.remove_page_filter();
        recovery.page->navigation.reset();
        recovery.driver().shell_page_committed();
        return;
    }
    // A navigation that never committed (stopped, or refused before an answer)
    // left the source where it was: its own address is the one that failed.
    const bool reported = recovery.navigation == navigation;
    if (reported) recovery.navigation.reset();
    // The answer's HTTP status: a store that could not serve (a proxy in
    // front of it that is down) is the driver's, whatever the engine made of it.
    int http_status = 0;
    Com<ICoreWebView2NavigationCompletedEventArgs2> answered;
    if (FAILED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2,
                                    reinterpret_cast<void**>(answered.put()))) ||
        !answered || FAILED(answered->get_HttpStatusCode(&http_status))) {
        http_status = 0;
    }
    if (reported && is_server_failure(http_status)) {
        const std::string address = source_of(native.webview.get());
        // The engine's own page for the answer is no document of the store's: it committed in its place.
        if (recovery.error_page_navigation == navigation) recovery.driver().document_committed(address);
        recovery.driver().document_status(address, http_status);
        if (recovery.driver().shown() || recovery.driver().shell_page_pending()) return;
    }
    if (success) {
        native.current_url = source_of(native.webview.get());
        recovery.driver().document_loaded();
        events_->on_page_load_finished(id, native.current_url);
        return;
    }
    const std::string url = reported ? recovery.navigation_url : source_of(native.webview.get());
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_WebErrorStatus(&status))) status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    const StatusText* known = status_text(status);
    const std::string reason = std::string(known != nullptr ? known->text : "the load did not complete") +
                               " (WebView2 error status " + std::to_string(static_cast<int>(status)) + ")";
    if (!recovery.driver().load_failed(url, known != nullptr ? known->failure : LoadFailure::other, reason)) {
        events_->on_page_load_finished(id, url);
    }
}

void Win32Backend::on_process_failed(WindowId id, NativeWindow& native, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    WindowRecovery& recovery = *native.recovery;
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            recovery.browser_failed = true;
            // An environment that cannot tell when its process has gone (an older runtime) is taken as gone.
            if (!native.environment.as<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5)) {
                recovery.browser_exited = true;
            }
            if (recovery.browser_exited) {
                post_to_ui_thread([this, id] {
                    if (const auto found = windows_.find(id); found != windows_.end()) {
                        browser_exit_complete(id, found->second);
                    }
                });
            }
            return;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            recovery.probing = false;
            recovery.navigation.reset();
            if (recovery.ending_renderer) {
                // The end the cashier chose: the load the driver asked for goes now.
                recovery.renderer_ended();
                return;
            }
            // The driver navigates at once (a reload, the start address or the
            // shell's page), before the engine would show its own error page.
            recovery.driver().web_process_ended("the page's process ended (WebView2 process failure kind " +
                                                std::to_string(static_cast<int>(kind)) + ")");
            return;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            // Raised again every few seconds while the page hangs; nothing is
            // raised when it answers again, so a script asks it. The reports
            // of a renderer being ended are of the page the cashier let go.
            if (recovery.ending_renderer) return;
            recovery.driver().responsiveness_changed(false);
            probe_responsiveness(id, native);
            return;
        default:
            // The engine makes its other processes again by itself; the page stays.
            return;
    }
}

void Win32Backend::probe_responsiveness(WindowId id, NativeWindow& native) {
    WindowRecovery& recovery = *native.recovery;
    if (recovery.probing || !native.webview) return;
    // The renderer runs the script only once it answers again.
    const HRESULT started = native.webview->ExecuteScript(
        L"void 0", Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
                       IID_ICoreWebView2ExecuteScriptCompletedHandler,
                       [this, id](HRESULT result, LPCWSTR) {
                           const auto found = windows_.find(id);
                           if (found == windows_.end() || !found->second.recovery->probing) return S_OK;
                           found->second.recovery->probing = false;
                           if (SUCCEEDED(result)) found->second.recovery->driver().responsiveness_changed(true);
                           return S_OK;
                       })
                       .get());
    recovery.probing = SUCCEEDED(started);
}

void Win32Backend::on_browser_process_exited(ICoreWebView2Environment* environment) {
    for (auto& [window_id, native] : windows_) {
        if (native.environment.get() != environment || !native.recovery) continue;
        WindowRecovery& recovery = *native.recovery;
        recovery.browser_exited = true;
        if (recovery.browser_failed) {
            post_to_ui_thread([this, id = window_id] {
                if (const auto found = windows_.find(id); found != windows_.end()) browser_exit_complete(id, found->second);
            });
        }
    }
}

void Win32Backend::browser_exit_complete(WindowId, NativeWindow& native) {
    WindowRecovery& recovery = *native.recovery;
    if (!recovery.browser_failed || !recovery.browser_exited) return;  // heard of once
    recovery.browser_failed = false;
    recovery.browser_exited = false;
    recovery.driver().browser_process_exited();
}

void Win32Backend::recreate_engine(WindowId id) {
    auto found = windows_.find(id);
    if (found == windows_.end() || !found->second.spec || !found->second.close->sequence().may_start_engine()) return;
    NativeWindow& native = found->second;
    WindowRecovery& recovery = *native.recovery;
    recovery.remove_page_filter();
    recovery.page.reset();
    recovery.navigation.reset();
    recovery.entry_with_body = false;
    recovery.body_addresses.clear();  // the new engine starts without history
    recovery.probing = false;
    // A renderer that was being ended goes with the old engine; the new one opens the page.
    recovery.ending_renderer = false;
    recovery.after_renderer_end = nullptr;
    KillTimer(native.window, kRendererEndTimer);
    recovery.browser_failed = false;
    recovery.browser_exited = false;
    close_webview(id, native);
    native.environment = Com<ICoreWebView2Environment>();
    if (auto host = create_host(native); !host) {
        os::write_standard_error("[perch] the web engine could not be made again: " + host.error().message + "\n");
        recovery.driver().engine_start_failed();
        return;
    }
    resize_webview(native);
    native.close->sequence().engine_starting();
    const WindowSpec spec = *native.spec;
    const std::vector<std::string> scripts = native.scripts;
    // Made showing nothing: the driver opens what the old engine showed once it has started.
    const Result<void> made = create_webview(id, native, spec, std::string(), scripts);
    found = windows_.find(id);  // the window may have been closed while the engine started
    if (found == windows_.end()) return;
    NativeWindow& after = found->second;
    // A close asked for meanwhile is asked for again: the window starts nothing more.
    const bool close_waits = after.close->sequence().engine_start_ended();
    if (!made) {
        os::write_standard_error("[perch] the web engine could not be made again: " + made.error().message + "\n");
        close_webview(id, after);
        after.environment = Com<ICoreWebView2Environment>();
        if (close_waits) return;
        after.recovery->driver().engine_start_failed();
        return;
    }
    if (close_waits) return;
    after.recovery->driver().engine_started();
    // The scanner types into the page again when the frame has the keyboard.
    if (GetActiveWindow() == after.window && !after.recovery->notice().shown()) focus_webview(after);
}

void Win32Backend::visibility_changed(NativeWindow& native, bool visible) {
    if (!native.recovery || native.recovery->visible == visible) return;
    native.recovery->visible = visible;
    native.recovery->driver().visibility_changed(visible);
}

void Win32Backend::on_notice_command(NativeWindow& native, UINT command) {
    RecoveryDriver& driver = native.recovery->driver();
    switch (command) {
        case kNoticeWait: driver.notice_choice(NoticeChoice::wait); return;
        case kNoticeReload: driver.notice_choice(NoticeChoice::reload); return;
        case kNoticeTryAgain: driver.notice_choice(NoticeChoice::try_again); return;
        case kNoticeKeepWaiting: driver.notice_choice(NoticeChoice::keep_waiting); return;
        case kNoticeStop: driver.notice_choice(NoticeChoice::stop); return;
        default: return;
    }
}

void Win32Backend::on_network_changed(bool available) {
    for (auto& [id, native] : windows_) {
        if (native.recovery && native.webview) native.recovery->driver().network_changed(available);
    }
}

}  // namespace perch::win32
