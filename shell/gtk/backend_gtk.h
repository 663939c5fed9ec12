#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/callback_guard.h"
#include "shell/gtk/gobject_ptr_gtk.h"
#include "shell/gtk/recovery_gtk.h"
#include "shell/gtk/signal_receiver_gtk.h"
#include "shell/gtk/window_close_gtk.h"
#include "shell/platform/backend.h"

struct _XDisplay;  // Xlib's Display

namespace perch::gtk {

struct NativeWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* webview = nullptr;
    // What GTK cannot be asked later: the window's settings that the window manager may ignore.
    bool always_on_top = false;
    bool maximizable = true;
    bool minimizable = true;
    // The last geometry reported, so that only changes become events.
    std::optional<PhysicalPosition> reported_position;
    std::optional<PhysicalSize> reported_size;
    std::unique_ptr<WindowCloseGtk> close;  // how the window goes when it is asked to close
    // The address of the document the web view last committed: calls on the
    // message channel are attributed to it, and navigations are checked from it.
    std::string committed_url;
    std::unique_ptr<PageRecovery> recovery;  // while the web view exists
    // The window's content: the menu bar, when there is one, above the web view.
    GtkBox* layout = nullptr;
    GtkWidget* menu_bar = nullptr;
    GtkAccelGroup* menu_accelerators = nullptr;  // the menu bar's key bindings; the window holds the group
    int menu_bar_height = 0;                     // what the window grew by when the bar came
};

class NotificationArea;

// GTK 3 + WebKitGTK 4.1. All of its state lives on the UI (main) thread.
class GtkBackend final : public Backend {
public:
    GtkBackend();
    ~GtkBackend() override;

    Result<void> initialize(BackendEvents& events, std::span<const std::string_view> protocols,
                            const ProfileLocation& profile) override;
    ProtocolUrlForm url_form() const override { return ProtocolUrlForm::custom_scheme; }
    bool channel_replies() const override { return true; }
    bool runs_edit_command(EditCommand) const override { return true; }
    Result<WindowId> create_window_on_ui_thread(const WindowSpec& spec, const Image* icon,
                                               const std::string& start_url,
                                               const std::vector<std::string>& scripts) override;
    void evaluate_script_on_ui_thread(WindowId window, const std::string& script) override;
    std::string window_title_on_ui_thread(WindowId window) override;
    std::optional<WindowState> window_state_on_ui_thread(WindowId window) override;
    std::vector<Monitor> monitors_on_ui_thread() override;
    std::optional<Monitor> window_monitor_on_ui_thread(WindowId window) override;
    std::optional<PhysicalPosition> cursor_position_on_ui_thread() override;
    void toggle_maximize_on_ui_thread(WindowId window) override;
    std::optional<WebviewBounds> webview_bounds_on_ui_thread(WindowId window) override;
    void post_to_ui_thread(std::function<void()> task) override;
    Result<void> set_window_icon_on_ui_thread(WindowId window, const Image& icon) override;
    void run_edit_command_on_ui_thread(WindowId window, EditCommand command) override;
    void minimize_on_ui_thread(WindowId window) override;
    void request_close_on_ui_thread(WindowId window) override;
    Result<void> set_window_menu_on_ui_thread(WindowId window, const MenuView* menu) override;
    Result<void> popup_menu_on_ui_thread(WindowId window, const MenuView& menu, std::optional<Position> at) override;
    Result<void> show_tray_on_ui_thread(std::uint32_t tray, const TrayView& view) override;
    void remove_tray_on_ui_thread(std::uint32_t tray) override;
    int run_event_loop(std::function<void()> at_start) override;
    void quit_on_ui_thread(int exit_code) override;

private:
    static void on_destroy(GtkWidget* widget, GtkBackend* backend);
    static void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, GtkBackend* backend);
    static void on_webview_close(WebKitWebView* webview, GtkBackend* backend);
    static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                      WebKitScriptMessageReply* reply, GtkBackend* backend);
    static gboolean on_decide_policy(WebKitWebView* webview, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, GtkBackend* backend);
    // The document the window's web view last committed; empty before the first.
    std::string committed_url(WindowId window) const;

    // Window events (window_events_gtk.cpp).
    void watch_window_events(GtkWindow* window);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, GtkBackend* backend);
    static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, GtkBackend* backend);
    static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, GtkBackend* backend);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, GtkBackend* backend);
    static void on_scale_factor(GObject* widget, GParamSpec* property, GtkBackend* backend);
    static void on_theme_setting(GObject* settings, GParamSpec* property, GtkBackend* backend);
    void report(GtkWidget* widget, WindowEvent event);

    // Ending the program from outside (orderly_end_gtk.cpp): SIGTERM, SIGHUP
    // and SIGINT close every window as its close button does; a lost X
    // connection ends the program with what can still be done without it.
    void watch_for_end();
    void stop_watching_for_end();
    void close_every_window(const char* cause);
    [[noreturn]] void end_without_display(const char* display_name);
    static gboolean on_end_signal(gpointer data);
    static void on_display_lost(_XDisplay* display, void* self);
    void let_the_engine_finish();

    // Menu bars (menu_bar_gtk.cpp).
    void show_menu_bar(WindowId id, NativeWindow& native, const MenuView& menu);
    void remove_menu_bar(NativeWindow& native);

    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, GtkBackend* backend);
    static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession* session, GtkBackend* backend);

    BackendEvents* events_ = nullptr;
    bool automation_ = false;
    GObjectPtr<WebKitWebContext> web_context_;
    std::map<WindowId, NativeWindow> windows_;
    WindowId next_id_ = 1;
    int exit_code_ = 0;
    bool loop_running_ = false;
    bool pages_closed_ = false;  // a web view went during this run: the engine gets to finish its work
    bool watching_theme_ = false;
    std::string identifier_;  // the application identifier, which names its notification-area icons
    std::unique_ptr<NotificationArea> notification_area_;  // made with the first notification-area icon
    // One signal that ends the program; GLib delivers it on the main loop.
    struct EndSignal {
        GtkBackend* backend;
        const char* name;
        guint source = 0;
    };
    std::vector<std::unique_ptr<EndSignal>> end_signals_;  // the signal sources that end the program
    std::unique_ptr<SignalReceiver> signal_receiver_;      // the thread the ending signals arrive on
    bool watching_display_ = false;                        // the X connection's failure ends the program here
    int (*previous_io_error_handler_)(_XDisplay*) = nullptr;
    bool ending_without_display_ = false;                  // on_display_lost has begun
};

// GDK measures in logical pixels; the shell reports physical ones.
inline PhysicalPosition physical_position(int x, int y, double scale) {
    return {static_cast<int>(std::lround(x * scale)), static_cast<int>(std::lround(y * scale))};
}
inline PhysicalSize physical_size(int width, int height, double scale) {
    return {static_cast<int>(std::lround(width * scale)), static_cast<int>(std::lround(height * scale))};
}

// Where the pointer is on the screen, in physical pixels.
std::optional<PhysicalPosition> pointer_on_screen();
// The desktop theme, from GTK_THEME or the GTK settings.
Theme current_theme();
// Applies the GTK-visible settings of a WindowSpec to a new window.
void apply_window_spec(GtkWindow* window, const WindowSpec& spec);
// RGBA pixels as a new pixbuf; empty when the image is not a valid icon.
GObjectPtr<GdkPixbuf> pixbuf_from(const Image& image);
// Turns RGBA pixels into a pixbuf and sets it as the window icon.
Result<void> set_icon(GtkWindow* window, const Image& icon);
// Keeps pinch gestures from reaching the window's web view (no pinch zoom).
void block_pinch_zoom(GtkWindow* window);
// The id a window and its web view carry as object data.
WindowId window_id_of(gpointer object);
// Keeps files dragged in from outside away from the page and reports them as drag events.
void watch_external_drags(WebKitWebView* webview, BackendEvents& events);
// What a page posted on the message channel, read from the engine's copy of it:
// the call's text, or a record {call: text, bytes: packed text}. Nothing when
// it is neither (channel_gtk.cpp).
std::optional<ChannelMessage> channel_message(JSCValue* value);
// Answers a script message through the engine's reply, with a string made in `context`.
ChannelReply channel_reply(WebKitScriptMessageReply* reply, JSCContext* context);
// Registers `protocol` as a URI scheme of `context` that reports its requests to `events`.
void register_protocol(WebKitWebContext* context, std::string_view protocol, BackendEvents& events);

}  // namespace perch::gtk
