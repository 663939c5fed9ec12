#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "shell/platform/backend.h"
#include "shell/recovery/recovery.h"

namespace perch::gtk {

// Maps the error of a failed load (WebKitWebView::load-failed) to what the shell does about it.
LoadFailure classify_load_failure(const GError* error);

// Keeps one web view usable when the store cannot be reached, its certificate
// cannot be verified, or the web process ends or hangs (see shell/recovery/recovery.h).
// Lives as long as the web view; the web view's profile is never touched.
class PageRecovery {
public:
    PageRecovery(WebKitWebView* webview, BackendEvents& events);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

private:
    static gboolean on_load_failed(WebKitWebView* webview, WebKitLoadEvent event, gchar* uri, GError* error,
                                   gpointer self);
    static gboolean on_tls_errors(WebKitWebView* webview, gchar* uri, GTlsCertificate* certificate,
                                  GTlsCertificateFlags errors, gpointer self);
    static void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer self);
    static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
    static void on_process_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_responsiveness(GObject* webview, GParamSpec* property, gpointer self);
    static gboolean on_unresponsive_grace_over(gpointer self);
    static gboolean on_retry_due(gpointer self);

    // Shows the shell's page for `trouble` at `address`, leaving the failed load no history entry.
    void show(Trouble trouble, const std::string& address, const std::string& reason);
    // Puts up the offer to reload the page that stopped responding, in place of that page.
    void offer_reload();
    void retry_after(std::chrono::milliseconds delay);
    void retry_now();
    void cancel_retry();
    void cancel_unresponsive_wait();

    WebKitWebView* webview_;  // a reference of our own, so that disconnecting is always safe
    BackendEvents& events_;
    GNetworkMonitor* network_;
    SteadyClock clock_;
    RecoveryPolicy policy_{clock_};
    guint retry_timer_ = 0;
    guint unresponsive_timer_ = 0;
    bool page_pending_ = false;  // the shell's page was asked for and has not committed yet
};

}  // namespace perch::gtk
