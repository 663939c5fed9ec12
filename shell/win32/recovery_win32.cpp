// Keeping the till working on WebView2: the shell's page in place of a store
// that cannot be reached, reloads after the page's process ends, and an offer
// to reload a page that stopped responding (decisions in shell/recovery/recovery.h).
//
// The shell's page is served at the failed store address itself, through a
// resource filter added for that address only while the page is up, and the
// failed entry is reloaded into it: the page holds the store's (remote) rights,
// which are none, and leaves no history entry of its own. A retry removes the
// filter and reloads the same entry.
#include <shlwapi.h>

#include <array>

#include "os/standard_error.h"
#include "os/wide_text.h"
#include "shell/win32/backend_win32.h"

namespace perch::win32 {
namespace {

constexpr UINT_PTR kRetryTimer = 2;
constexpr UINT_PTR kUnresponsiveTimer = 3;

struct StatusText {
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    LoadFailure failure;
    const char* text;
};

// The engine's error statuses recovery cares about; any other is the engine's business.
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

std::string source_of(ICoreWebView2* webview) {
    LPWSTR source = nullptr;
    if (FAILED(webview->get_Source(&source)) || source == nullptr) return {};
    std::string text = os::narrow(source);
    CoTaskMemFree(source);
    return text;
}

}  // namespace

void Win32Backend::on_navigation_completed(WindowId id, NativeWindow& native,
                                           ICoreWebView2NavigationCompletedEventArgs* args) {
    const std::string url = source_of(native.webview.get());
    BOOL success = FALSE;
    if (FAILED(args->get_IsSuccess(&success))) success = FALSE;
    if (success) {
        if (native.recovery_page) return;  // the shell's own page finished loading
        native.current_url = url;
        if (is_store_address(url)) {
            native.recovery.store_loaded();
            native.recovery.responsiveness_changed(true);
            KillTimer(native.window, kRetryTimer);
        }
        events_->on_page_load_finished(id, url);
        return;
    }
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_WebErrorStatus(&status))) status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    const StatusText* known = status_text(status);
    if (known == nullptr || !is_store_address(url)) {
        events_->on_page_load_finished(id, url);
        return;
    }
    const std::chrono::milliseconds retry = native.recovery.load_failed(known->failure);
    show_recovery_page(native, known->failure == LoadFailure::untrusted ? Trouble::untrusted : Trouble::unreachable, url,
                       std::string(known->text) + " (WebView2 error status " + std::to_string(static_cast<int>(status)) +
                           ")");
    SetTimer(native.window, kRetryTimer, static_cast<UINT>(retry.count()), nullptr);
}

void Win32Backend::on_process_failed(WindowId id, NativeWindow& native, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        // Not from inside the engine's own event: making an engine pumps messages.
        post_to_ui_thread([this, id] { recreate_engine(id); });
        return;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        const std::string url = source_of(native.webview.get());
        if (native.recovery.web_process_ended() == ProcessEndAction::reload || !is_store_address(url)) {
            native.webview->Reload();
            return;
        }
        show_recovery_page(native, Trouble::crashed, url, "the page's process ended three times within a minute");
        return;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        // The engine repeats this while the page hangs; the offer comes once it has hung long enough.
        native.recovery.responsiveness_changed(false);
        SetTimer(native.window, kUnresponsiveTimer,
                 static_cast<UINT>(RecoveryPolicy::kUnresponsiveGrace.count()), nullptr);
    }
}

void Win32Backend::on_recovery_timer(NativeWindow& native, UINT_PTR timer) {
    KillTimer(native.window, timer);
    if (!native.webview) return;
    if (timer == kRetryTimer) {
        retry_store(native);
        return;
    }
    if (timer == kUnresponsiveTimer && native.recovery.reload_offer_due()) {
        native.recovery.offer_reload_shown();
        show_recovery_page(native, Trouble::unresponsive, source_of(native.webview.get()),
                           "the page did not respond for 10 seconds");
    }
}

void Win32Backend::recreate_engine(WindowId id) {
    auto found = windows_.find(id);
    if (found == windows_.end() || !found->second.spec) return;
    NativeWindow& native = found->second;
    const std::string address = native.current_url.empty() ? native.start_url : native.current_url;
    KillTimer(native.window, kRetryTimer);
    KillTimer(native.window, kUnresponsiveTimer);
    native.recovery_page.reset();
    close_webview(id, native);
    native.environment = Com<ICoreWebView2Environment>();
    if (auto host = create_host(native); !host) {
        os::write_standard_error("[perch] the web engine could not be made again: " + host.error().message + "\n");
        return;
    }
    resize_webview(native);
    native.starting = true;
    const WindowSpec spec = *native.spec;
    const std::vector<std::string> scripts = native.scripts;
    const Result<void> made = create_webview(id, native, spec, address, scripts);
    found = windows_.find(id);  // the window may have been closed while the engine started
    if (found == windows_.end()) return;
    found->second.starting = false;
    if (!made) {
        os::write_standard_error("[perch] the web engine could not be made again: " + made.error().message + "\n");
        close_webview(id, found->second);
        return;
    }
    if (found->second.close_after_start) PostMessageW(found->second.window, WM_CLOSE, 0, 0);
}

void Win32Backend::on_internet_back() {
    for (auto& [id, native] : windows_) {
        if (!native.webview || !native.recovery.network_back()) continue;
        KillTimer(native.window, kRetryTimer);
        retry_store(native);
    }
}

bool Win32Backend::is_recovery_timer(UINT_PTR timer) { return timer == kRetryTimer || timer == kUnresponsiveTimer; }

void Win32Backend::show_recovery_page(NativeWindow& native, Trouble trouble, const std::string& address,
                                      const std::string& reason) {
    if (!native.webview) return;
    if (native.recovery_page && native.recovery_page->address != address) remove_recovery_page(native);
    const bool filter_in_place = native.recovery_page.has_value();
    native.recovery_page =
        RecoveryPageState{address, recovery_page_html(events_->product_mark(), {trouble, address, reason}), false};
    if (!filter_in_place && FAILED(native.webview->AddWebResourceRequestedFilter(
                                os::wide(address).c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT))) {
        native.recovery_page.reset();  // the engine's own error text stays
        return;
    }
    native.webview->Reload();
}

void Win32Backend::remove_recovery_page(NativeWindow& native) {
    if (!native.recovery_page) return;
    native.webview->RemoveWebResourceRequestedFilter(os::wide(native.recovery_page->address).c_str(),
                                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    native.recovery_page.reset();
}

void Win32Backend::retry_store(NativeWindow& native) {
    if (!native.recovery_page) return;
    remove_recovery_page(native);
    native.webview->Reload();
}

bool Win32Backend::answer_for_recovery_page(NativeWindow& native, const std::string& url,
                                            ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (!native.recovery_page || url != native.recovery_page->address) return false;
    if (native.recovery_page->served) {
        // A second request for the address while the page is up is its "Try
        // again": the page goes and the request goes on to the store.
        KillTimer(native.window, kRetryTimer);
        remove_recovery_page(native);
        return true;
    }
    native.recovery_page->served = true;
    const std::string& html = native.recovery_page->html;
    Com<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(html.data()), static_cast<UINT>(html.size())));
    Com<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(native.environment->CreateWebResourceResponse(
            stream.get(), 200, L"OK", L"Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n",
            response.put()))) {
        args->put_Response(response.get());
    }
    return true;
}

}  // namespace perch::win32
