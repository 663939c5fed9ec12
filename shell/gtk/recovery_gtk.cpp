#include "shell/gtk/recovery_gtk.h"

#include "os/callback_guard.h"
#include "shell/recovery/recovery_page.h"

namespace perch::gtk {

LoadFailure classify_load_failure(const GError* error) {
    if (error == nullptr) return LoadFailure::other;
    if (error->domain == G_RESOLVER_ERROR) return LoadFailure::unreachable;
    if (error->domain == G_TLS_ERROR) {
        return error->code == G_TLS_ERROR_BAD_CERTIFICATE ? LoadFailure::untrusted : LoadFailure::unreachable;
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_CONNECTION_CLOSED:  // also broken pipe, reset by peer
            case G_IO_ERROR_NOT_CONNECTED:
            case G_IO_ERROR_TIMED_OUT:
            case G_IO_ERROR_HOST_NOT_FOUND:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_PROXY_FAILED:
                return LoadFailure::unreachable;
            default:
                return LoadFailure::other;
        }
    }
    // WebKit's own transport error stands for a connection that broke underway.
    if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_TRANSPORT) {
        return LoadFailure::unreachable;
    }
    // Cancelled loads, policy decisions, downloads, unknown schemes: the engine's business.
    return LoadFailure::other;
}

PageRecovery::PageRecovery(WebKitWebView* webview, BackendEvents& events)
    : webview_(WEBKIT_WEB_VIEW(g_object_ref(webview))), events_(events), network_(g_network_monitor_get_default()) {
    g_signal_connect(webview_, "load-failed", G_CALLBACK(&PageRecovery::on_load_failed), this);
    g_signal_connect(webview_, "load-failed-with-tls-errors", G_CALLBACK(&PageRecovery::on_tls_errors), this);
    g_signal_connect(webview_, "load-changed", G_CALLBACK(&PageRecovery::on_load_changed), this);
    g_signal_connect(webview_, "web-process-terminated", G_CALLBACK(&PageRecovery::on_process_terminated), this);
    g_signal_connect(webview_, "notify::is-web-process-responsive", G_CALLBACK(&PageRecovery::on_responsiveness),
                     this);
    g_signal_connect(network_, "network-changed", G_CALLBACK(&PageRecovery::on_network_changed), this);
}

PageRecovery::~PageRecovery() {
    cancel_retry();
    cancel_unresponsive_wait();
    g_signal_handlers_disconnect_by_data(network_, this);
    g_signal_handlers_disconnect_by_data(webview_, this);
    g_object_unref(webview_);
}

void PageRecovery::show(Trouble trouble, const std::string& address, const std::string& reason) {
    const std::string html = recovery_page_html(events_.product_mark(), {trouble, address, reason});
    page_pending_ = true;
    // Shown at the failed address: the access table treats the page like the
    // store page it stands in for, and inside load-failed WebKit puts it in
    // place of the failed entry instead of adding one to the history.
    webkit_web_view_load_alternate_html(webview_, html.c_str(), address.c_str(), nullptr);
}

gboolean PageRecovery::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    gboolean handled = FALSE;
    run_guarded("a failed page load", [&] {
        auto* recovery = static_cast<PageRecovery*>(self);
        if (uri == nullptr || !is_store_address(uri)) return;
        const LoadFailure failure = classify_load_failure(error);
        if (failure == LoadFailure::other) return;
        recovery->cancel_retry();
        const std::chrono::milliseconds delay = recovery->policy_.load_failed(failure);
        recovery->show(failure == LoadFailure::untrusted ? Trouble::untrusted : Trouble::unreachable, uri,
                       error->message);
        recovery->retry_after(delay);
        handled = TRUE;
    });
    return handled;
}

gboolean PageRecovery::on_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                                     gpointer self) {
    gboolean handled = FALSE;
    run_guarded("a certificate failure", [&] {
        auto* recovery = static_cast<PageRecovery*>(self);
        if (uri == nullptr || !is_store_address(uri)) return;
        std::string reason = "The certificate could not be verified:";
        const struct {
            GTlsCertificateFlags flag;
            const char* text;
        } reasons[] = {{G_TLS_CERTIFICATE_UNKNOWN_CA, " its issuer is not trusted"},
                       {G_TLS_CERTIFICATE_BAD_IDENTITY, " it does not belong to this address"},
                       {G_TLS_CERTIFICATE_NOT_ACTIVATED, " it is not valid yet"},
                       {G_TLS_CERTIFICATE_EXPIRED, " it has expired"},
                       {G_TLS_CERTIFICATE_REVOKED, " it has been revoked"},
                       {G_TLS_CERTIFICATE_INSECURE, " its algorithm is insecure"},
                       {G_TLS_CERTIFICATE_GENERIC_ERROR, " it is malformed"}};
        const char* separator = "";
        for (const auto& [flag, text] : reasons) {
            if ((errors & flag) == 0) continue;
            reason += separator;
            reason += text;
            separator = ";";
        }
        reason += ".";
        recovery->cancel_retry();
        const std::chrono::milliseconds delay = recovery->policy_.load_failed(LoadFailure::untrusted);
        // The context's policy fails such loads; the shell offers no exception.
        recovery->show(Trouble::untrusted, uri, reason);
        recovery->retry_after(delay);
        handled = TRUE;
    });
    return handled;
}

void PageRecovery::on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    run_guarded("a committed page load", [&] {
        auto* recovery = static_cast<PageRecovery*>(self);
        if (recovery->page_pending_) {
            recovery->page_pending_ = false;  // the shell's own page
            return;
        }
        // An answer of the server, whatever its status: the store is back.
        const char* uri = webkit_web_view_get_uri(webview);
        if (uri == nullptr || !is_store_address(uri)) return;
        recovery->cancel_retry();
        recovery->policy_.store_loaded();
    });
}

void PageRecovery::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
    run_guarded("a network change", [&] {
        auto* recovery = static_cast<PageRecovery*>(self);
        if (available && recovery->policy_.network_back()) recovery->retry_now();
    });
}

void PageRecovery::on_process_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason reason,
                                         gpointer self) {
    // Ended by the shell only to put up the offer to reload a hung page (offer_reload).
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    run_guarded("an ended page process", [&] {
        auto* recovery = static_cast<PageRecovery*>(self);
        recovery->cancel_unresponsive_wait();
        if (recovery->policy_.web_process_ended() == ProcessEndAction::reload) {
            recovery->retry_now();
            return;
        }
        recovery->cancel_retry();
        const char* uri = webkit_web_view_get_uri(webview);
        recovery->show(Trouble::crashed, uri != nullptr ? uri : "",
                       reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "The page's process ran out of memory."
                                                                          : "The page's process crashed.");
    });
}

void PageRecovery::on_responsiveness(GObject*, GParamSpec*, gpointer self) {
    run_guarded("a change of the page's responsiveness", [&] {
        auto* recovery = static_cast<PageRecovery*>(self);
        const bool responsive = webkit_web_view_get_is_web_process_responsive(recovery->webview_);
        recovery->policy_.responsiveness_changed(responsive);
        if (responsive) {
            recovery->cancel_unresponsive_wait();
            return;
        }
        if (recovery->unresponsive_timer_ != 0) return;
        recovery->unresponsive_timer_ = g_timeout_add(static_cast<guint>(RecoveryPolicy::kUnresponsiveGrace.count()),
                                                      &PageRecovery::on_unresponsive_grace_over, recovery);
    });
}

gboolean PageRecovery::on_unresponsive_grace_over(gpointer self) {
    run_guarded("the wait on an unresponsive page", [&] {
        auto* recovery = static_cast<PageRecovery*>(self);
        recovery->unresponsive_timer_ = 0;
        if (recovery->policy_.reload_offer_due()) recovery->offer_reload();
    });
    return G_SOURCE_REMOVE;
}

// A web process whose main thread is busy never commits another document, so
// the offer cannot go up beside the hung page: the process is ended as the
// offer is shown, and only then. Nothing else about the page is lost: its
// storage lives in the profile, which the new process opens again.
void PageRecovery::offer_reload() {
    policy_.offer_reload_shown();
    const char* uri = webkit_web_view_get_uri(webview_);
    const std::string address = uri != nullptr ? uri : "";
    webkit_web_view_terminate_web_process(webview_);
    show(Trouble::unresponsive, address,
         "The page did not respond for 10 seconds; Kestro POS ended it to show this page.");
}

void PageRecovery::retry_after(std::chrono::milliseconds delay) {
    cancel_retry();
    retry_timer_ = g_timeout_add(static_cast<guint>(delay.count()), &PageRecovery::on_retry_due, this);
}

gboolean PageRecovery::on_retry_due(gpointer self) {
    run_guarded("a retry of the store", [&] {
        auto* recovery = static_cast<PageRecovery*>(self);
        recovery->retry_timer_ = 0;
        recovery->retry_now();
    });
    return G_SOURCE_REMOVE;
}

void PageRecovery::retry_now() {
    cancel_retry();
    page_pending_ = false;  // a new load replaces a page still on its way
    // The shell's page stands at the failed address, so reloading tries the store again.
    webkit_web_view_reload(webview_);
}

void PageRecovery::cancel_retry() {
    if (retry_timer_ != 0) g_source_remove(retry_timer_);
    retry_timer_ = 0;
}

void PageRecovery::cancel_unresponsive_wait() {
    if (unresponsive_timer_ != 0) g_source_remove(unresponsive_timer_);
    unresponsive_timer_ = 0;
}

}  // namespace perch::gtk
