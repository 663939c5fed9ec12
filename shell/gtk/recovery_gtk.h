#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr_gtk.h"
#include "shell/gtk/recovery_notice_gtk.h"
#include "shell/platform/backend.h"
#include "shell/recovery/navigation_classifier.h"
#include "shell/recovery/recovery_driver.h"

namespace perch::gtk {

// Maps the error of a failed load (WebKitWebView::load-failed) to what the shell does about it.
LoadFailure classify_load_failure(const GError* error);

// Keeps one window's till usable when the store cannot be reached, its
// certificate cannot be verified, or the web process ends or hangs. It only
// turns WebKit's events into the recovery driver's inputs and carries out the
// driver's actions (shell/recovery/recovery_driver.h): every decision is the
// driver's. Lives as long as the web view; the web view's profile is never touched.
class PageRecovery final : private RecoveryHost {
public:
    // `layout` is the window's vertical box, where the notice goes above the
    // web view; `start_url` is the address the window opened with.
    PageRecovery(GtkWindow* window, GtkBox* layout, WebKitWebView* webview, BackendEvents& events,
                 std::string start_url);
    ~PageRecovery() override;
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

    // A navigation (WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) that the
    // shell lets go ahead. True when recovery ignored it: the button of the
    // shell's page when the driver opened something else in its place.
    bool take_navigation(WebKitPolicyDecision* decision);

private:
    // RecoveryHost
    void show_shell_page(const RecoveryPage& page) override;
    void load_with_get(const std::string& address) override;
    void reload() override;
    void stop_loading() override;
    void end_hung_page() override;
    std::string current_address() const override;
    void start_timer(RecoveryTimer timer, std::chrono::milliseconds delay) override;
    void cancel_timer(RecoveryTimer timer) override;
    void show_notice(Notice notice) override;
    void restart_engine() override {}  // WebKitGTK's browser side is this process itself

    static gboolean on_load_failed(WebKitWebView* webview, WebKitLoadEvent event, gchar* uri, GError* error,
                                   PageRecovery* self);
    static gboolean on_tls_errors(WebKitWebView* webview, gchar* uri, GTlsCertificate* certificate,
                                  GTlsCertificateFlags errors, PageRecovery* self);
    static void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, PageRecovery* self);
    static void on_network_changed(GNetworkMonitor* monitor, gboolean available, PageRecovery* self);
    static void on_process_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason reason,
                                      PageRecovery* self);
    static void on_responsiveness(GObject* webview, GParamSpec* property, PageRecovery* self);
    static gboolean on_timer(gpointer data);
    // How the history entry at `url` a step in the history goes to was first
    // reached, as marked when it committed.
    RequestMethod remembered_method(const std::string& url) const;
    // Marks the current history entry with how its document was reached.
    void remember_entry_method();

    // Whether the cashier can see the page, and the engine's dialogs over it (recovery_watch_gtk.cpp).
    void watch_visibility_and_dialogs();
    void forget_dialogs();
    static void on_file_chooser_done(gpointer self, GObject* request);
    static gboolean find_script_dialog(gpointer self);
    static void on_script_dialog_destroyed(GtkWidget* dialog, PageRecovery* self);
    static gboolean on_map_changed(GtkWidget* window, GdkEvent* event, PageRecovery* self);
    static gboolean on_window_state(GtkWidget* window, GdkEventWindowState* event, PageRecovery* self);
    static gboolean on_print(WebKitWebView* webview, WebKitPrintOperation* operation, PageRecovery* self);
    static gboolean on_file_chooser(WebKitWebView* webview, WebKitFileChooserRequest* request, PageRecovery* self);
    static gboolean on_script_dialog(WebKitWebView* webview, WebKitScriptDialog* dialog, PageRecovery* self);
    void report_visibility();
    void dialog_opened();
    void dialog_closed();

    struct TimerSource {
        PageRecovery* recovery;
        RecoveryTimer timer;
    };

    GObjectPtr<GtkWindow> window_;
    GObjectPtr<WebKitWebView> webview_;  // a reference of our own, so that disconnecting is always safe
    BackendEvents& events_;
    GNetworkMonitor* network_;
    SteadyClock clock_;
    RecoveryDriver driver_;
    RecoveryNotice notice_;
    std::map<RecoveryTimer, guint> timers_;  // the pending g_timeout sources

    NavigationClassifier classifier_;
    std::string shell_page_button_address_;         // where the button of the shell's page shown goes
    std::optional<std::string> button_navigation_;  // where the shell's page's button goes, while the driver decides

    bool mapped_ = false;
    bool iconified_ = false;
    std::optional<bool> visible_reported_;
    int open_dialogs_ = 0;
    std::vector<GObject*> file_choosers_;    // open file choosers, watched by weak reference
    std::vector<GtkWidget*> script_dialogs_;  // the engine's script dialogs shown in the web view
    guint script_dialog_search_ = 0;          // the idle source that finds a new script dialog's widget
    int script_dialogs_unfound_ = 0;          // script dialogs asked for whose widget is not found yet
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // gone with this object; for nested main loops
};

}  // namespace perch::gtk
