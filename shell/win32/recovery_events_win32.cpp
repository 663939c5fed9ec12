// The engine's events of one window, turned into the navigation classifier's
// records and the recovery driver's inputs (recovery_win32.cpp carries out
// the driver's actions).
#include <shlwapi.h>

#include <array>

#include "os/wide_text.h"
#include "shell/win32/backend_win32.h"
#include "shell/win32/resource_filter_win32.h"

namespace perch::win32 {
namespace {

struct StatusText {
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    LoadFailure failure;
    const char* text;
};

// The engine's error statuses recovery takes over; any other is the engine's business.
constexpr std::array kStatuses = {
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, LoadFailure::unreachable,
               "the store's name could not be resolved"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, LoadFailure::unreachable,
               "the store's server is unreachable"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, LoadFailure::unreachable, "the connection timed out"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, LoadFailure::unreachable,
               "the connection was aborted"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, LoadFailure::unreachable, "the connection was reset"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, LoadFailure::unreachable, "the computer is offline"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, LoadFailure::unreachable, "the connection was refused"},
    // Also a server that closed the connection without answering (one that restarts).
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, LoadFailure::unreachable,
               "the store's server gave no valid answer"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, LoadFailure::untrusted,
               "the certificate is for another name"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, LoadFailure::untrusted,
               "the certificate has expired"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, LoadFailure::untrusted,
               "the client certificate contains errors"},
    StatusText{COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, LoadFailure::untrusted,
               "the certificate was revoked"},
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

// The headers of the shell's page: its policy as a header too, where it also
// keeps the page out of frames (a meta element cannot).
const std::wstring& shell_page_headers() {
    static const std::wstring headers = os::wide(
        "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
        "Content-Security-Policy: " +
        recovery_page_policy() + "; frame-ancestors 'none'\r\n");
    return headers;
}

NavigationKind navigation_kind(ICoreWebView2NavigationStartingEventArgs* args) {
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    Com<ICoreWebView2NavigationStartingEventArgs3> described;
    if (FAILED(args->QueryInterface(IID_ICoreWebView2NavigationStartingEventArgs3,
                                    reinterpret_cast<void**>(described.put()))) ||
        !described || FAILED(described->get_NavigationKind(&kind))) {
        kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    }
    switch (kind) {
        case COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD:
            return NavigationKind::back_forward;
        case COREWEBVIEW2_NAVIGATION_KIND_RELOAD:
            return NavigationKind::reload;
        default:
            return NavigationKind::other;
    }
}

}  // namespace

void WindowRecovery::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    UINT64 navigation = 0;
    LPWSTR target = nullptr;
    if (FAILED(args->get_NavigationId(&navigation)) || FAILED(args->get_Uri(&target))) return;
    const std::string url = take(target);
    BOOL redirected = FALSE;
    if (FAILED(args->get_IsRedirected(&redirected))) redirected = FALSE;
    const NumberedStart start{navigation, url, filter_form(url),
                              redirected ? NavigationKind::other : navigation_kind(args), redirected != FALSE};
    const NavigationStep step = classifier_.started(start);
    switch (step.kind) {
        case StartKind::shell_page:  // the reload that brings the shell's page: the driver hears of its end only
            return;
        case StartKind::redirected:
            driver_.navigation_redirected(step.navigation.url, step.navigation.method);
            return;
        case StartKind::started:
            driver_.navigation_started(step.navigation.url, step.navigation.method);
            return;
    }
}

void WindowRecovery::document_requested(const std::string& url, const std::optional<std::string>& method) {
    if (const auto with_body = classifier_.document_requested({url, filter_form(url), method})) {
        driver_.navigation_started(with_body->url, with_body->method);
    }
}

bool WindowRecovery::answer_with_shell_page(const std::string& url, ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (!page_ || page_->served || !classifier_.brings_shell_page(filter_form(url))) return false;
    page_->served = true;
    const std::string& html = page_->html;
    Com<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(html.data()), static_cast<UINT>(html.size())));
    Com<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(native_.environment->CreateWebResourceResponse(stream.get(), 200, L"OK", shell_page_headers().c_str(),
                                                                 response.put()))) {
        args->put_Response(response.get());
    }
    // Served once: every later request of the address reaches the network.
    remove_page_filter();
    return true;
}

void WindowRecovery::content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
    UINT64 navigation = 0;
    BOOL error_page = FALSE;
    if (FAILED(args->get_NavigationId(&navigation))) return;
    if (FAILED(args->get_IsErrorPage(&error_page))) error_page = FALSE;
    if (classifier_.content_loading(navigation, error_page != FALSE) == ShownDocument::document) {
        driver_.document_committed(current_address());
    }
}

void WindowRecovery::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 navigation = 0;
    if (FAILED(args->get_NavigationId(&navigation))) navigation = 0;
    BOOL success = FALSE;
    if (FAILED(args->get_IsSuccess(&success))) success = FALSE;
    const EndedNavigation ended = classifier_.ended(navigation);
    if (ended.shell_page) {
        // The shell's page is up, or its reload ended otherwise (the engine's
        // own page stays then): either way, the place is settled.
        remove_page_filter();
        driver_.shell_page_committed();
        return;
    }
    // Ended as a newer navigation replaced it: the view and the driver are the newer one's.
    if (ended.replaced) return;
    // The answer's HTTP status: a store that could not serve (a proxy in
    // front of it that is down) is the driver's, whatever the engine made of it.
    int http_status = 0;
    Com<ICoreWebView2NavigationCompletedEventArgs2> answered;
    if (FAILED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2,
                                    reinterpret_cast<void**>(answered.put()))) ||
        !answered || FAILED(answered->get_HttpStatusCode(&http_status))) {
        http_status = 0;
    }
    if (ended.heard && is_server_failure(http_status)) {
        const std::string address = current_address();
        // The engine's own page for the answer is no document of the store's: it committed in its place.
        if (ended.error_page) driver_.document_committed(address);
        driver_.document_status(address, http_status);
        if (driver_.shown() || driver_.shell_page_pending()) return;
    }
    if (success) {
        native_.current_url = current_address();
        driver_.document_loaded();
        events_.on_page_load_finished(id_, native_.current_url);
        return;
    }
    // A navigation that never committed (stopped, or refused before an answer)
    // left the source where it was: its own address is the one that failed.
    const std::string url = ended.heard ? ended.url : current_address();
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_WebErrorStatus(&status))) status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    const StatusText* known = status_text(status);
    const std::string reason = std::string(known != nullptr ? known->text : "the load did not complete") +
                               " (WebView2 error status " + std::to_string(static_cast<int>(status)) + ")";
    if (!driver_.load_failed(url, known != nullptr ? known->failure : LoadFailure::other, reason)) {
        events_.on_page_load_finished(id_, url);
    }
}

void WindowRecovery::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            browser_failed_ = true;
            // An environment that cannot tell when its process has gone (an older runtime) is taken as gone.
            if (!native_.environment.as<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5)) {
                browser_exited_ = true;
            }
            if (browser_exited_) {
                owner_.run_soon([this, alive = std::weak_ptr<bool>(alive_)] {
                    if (!alive.expired()) browser_exit_complete();
                });
            }
            return;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            probing_ = false;
            classifier_.process_ended();
            if (ending_renderer_) {
                // The end the cashier chose: the load the driver asked for goes now.
                renderer_ended();
                return;
            }
            // The driver navigates at once (a reload, the start address or the
            // shell's page), before the engine would show its own error page.
            driver_.web_process_ended("the page's process ended (WebView2 process failure kind " +
                                      std::to_string(static_cast<int>(kind)) + ")");
            return;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            // Raised again every few seconds while the page hangs; nothing is
            // raised when it answers again, so a script asks it. The reports
            // of a renderer being ended are of the page the cashier let go.
            if (ending_renderer_) return;
            driver_.responsiveness_changed(false);
            probe_responsiveness();
            return;
        default:
            // The engine makes its other processes again by itself; the page stays.
            return;
    }
}

void WindowRecovery::probe_responsiveness() {
    if (probing_ || !native_.webview) return;
    // The renderer runs the script only once it answers again.
    const HRESULT started = native_.webview->ExecuteScript(
        L"void 0", Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
                       IID_ICoreWebView2ExecuteScriptCompletedHandler,
                       [this, alive = std::weak_ptr<bool>(alive_)](HRESULT result, LPCWSTR) {
                           if (alive.expired() || !probing_) return S_OK;
                           probing_ = false;
                           if (SUCCEEDED(result)) driver_.responsiveness_changed(true);
                           return S_OK;
                       })
                       .get());
    probing_ = SUCCEEDED(started);
}

void WindowRecovery::browser_process_exited() {
    browser_exited_ = true;
    if (browser_failed_) {
        owner_.run_soon([this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.expired()) browser_exit_complete();
        });
    }
}

void WindowRecovery::browser_exit_complete() {
    if (!browser_failed_ || !browser_exited_) return;  // heard of once
    browser_failed_ = false;
    browser_exited_ = false;
    driver_.browser_process_exited();
}

}  // namespace perch::win32
