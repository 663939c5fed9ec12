#include "shell/gtk/backend_gtk.h"
#include "shell/gtk/gobject_ptr_gtk.h"
#include "shell/gtk/signal_gtk.h"

#include <filesystem>

#include <memory>
#include "shell/base/ui_thread.h"
#include "shell/gtk/tray_gtk.h"

namespace perch {

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<gtk::GtkBackend>(); }

namespace gtk {
namespace {

// $XDG_DATA_HOME (or ~/.local/share) and $XDG_CACHE_HOME (or ~/.cache), then the identifier.
std::string profile_folder(const char* base, const std::string& identifier) {
    return (std::filesystem::path(base) / identifier).string();
}

}  // namespace

GtkBackend::GtkBackend() = default;

GtkBackend::~GtkBackend() {
    stop_watching_for_end();
    notification_area_.reset();
    if (watching_theme_) g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
    for (auto& [id, native] : windows_) {
        g_signal_handlers_disconnect_by_data(native.window, this);
        native.close.reset();  // before its window goes
        gtk_widget_destroy(GTK_WIDGET(native.window));
    }
    web_context_.reset();
}

Result<void> GtkBackend::initialize(BackendEvents& events, std::span<const std::string_view> protocols,
                                    const ProfileLocation& profile) {
    // The command line is not ours to interpret: GTK gets no argv.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return Error{ErrorKind::os, std::string("failed to initialise GTK: cannot open display ") +
                                        (display != nullptr ? display : "(DISPLAY is not set)")};
    }
    events_ = &events;
    identifier_ = profile.identifier;
    watch_for_end();

    const std::string data_dir = profile_folder(g_get_user_data_dir(), profile.identifier);
    const std::string cache_dir = profile_folder(g_get_user_cache_dir(), profile.identifier);
    auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    web_context_ =
        GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));

    // PERCH_AUTOMATION=true lets a WebDriver client (WebKitWebDriver) drive the
    // web view, for end-to-end tests of the shell. Without it nothing of
    // automation is reachable.
    automation_ = g_strcmp0(g_getenv("PERCH_AUTOMATION"), "true") == 0;
    if (automation_) {
        webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
        connect_signal<&GtkBackend::on_automation_started>(web_context_.get(), "automation-started", this);
    }

    // The engine's UI language follows the user's locale settings.
    webkit_web_context_set_preferred_languages(web_context_.get(), g_get_language_names());

    for (const std::string_view protocol : protocols) register_protocol(web_context_.get(), protocol, events);
    return {};
}

WindowId window_id_of(gpointer object) {
    return static_cast<WindowId>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(object), "perch-window-id")));
}

Result<WindowId> GtkBackend::create_window_on_ui_thread(const WindowSpec& spec, const Image* icon,
                                                       const std::string& start_url,
                                                       const std::vector<std::string>& scripts) {
    PERCH_ASSERT_UI_THREAD();
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    apply_window_spec(window, spec);
    if (icon != nullptr) {
        if (auto set = set_icon(window, *icon); !set) {
            gtk_widget_destroy(GTK_WIDGET(window));
            return set.error();
        }
    }

    // The bridge goes into the top frame of every document, before its own scripts.
    auto owned_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = owned_content.get();
    for (const std::string& source : scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    // Calls that cannot use the ipc protocol come here; the shell answers each
    // through the promise the page's postMessage returns.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
    // `additionalBrowserArgs` and the engine runtime check belong to WebView2:
    // WebKitGTK takes no engine command line and is linked into the program
    // rather than found at run time, so on this backend neither has an effect.
    // Media may start without a user gesture.
    auto policies = GObjectPtr<WebKitWebsitePolicies>::adopt(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                                 "user-content-manager", content, "website-policies", policies.get(),
                                                 "is-controlled-by-automation", automation_, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(webview);
    // No inspector: no "Inspect Element" entry and no key opens developer tools.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, !spec.javascriptDisabled);
    if (spec.userAgent) webkit_settings_set_user_agent(settings, spec.userAgent->c_str());
    // A box, so that a menu bar and the notice of a hung page can come above the web view.
    auto* layout = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_box_pack_end(layout, GTK_WIDGET(webview), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(layout));
    block_pinch_zoom(window);

    const WindowId id = next_id_++;
    NativeWindow& native = windows_[id];
    native.window = window;
    native.webview = webview;
    native.always_on_top = spec.alwaysOnTop;
    native.maximizable = spec.maximizable;
    native.minimizable = spec.minimizable;
    native.recovery = std::make_unique<PageRecovery>(window, layout, webview, *events_, start_url);
    native.layout = layout;
    native.close = std::make_unique<WindowCloseGtk>(*events_, id, native);
    g_object_set_data(G_OBJECT(window), "perch-window-id", GSIZE_TO_POINTER(id));
    g_object_set_data(G_OBJECT(webview), "perch-window-id", GSIZE_TO_POINTER(id));
    g_object_set_data(G_OBJECT(content), "perch-webview", webview);
    connect_signal<&GtkBackend::on_script_message>(content, "script-message-with-reply-received::ipc", this);
    connect_signal<&GtkBackend::on_destroy>(window, "destroy", this);
    watch_window_events(window);
    connect_signal<&GtkBackend::on_load_changed>(webview, "load-changed", this);
    connect_signal<&GtkBackend::on_decide_policy>(webview, "decide-policy", this);
    // A page's window.close() removes the web view; the window stays until the user closes it.
    connect_signal<&GtkBackend::on_webview_close>(webview, "close", this);
    if (spec.dragDropEnabled) watch_external_drags(webview, *events_);

    webkit_web_view_load_uri(webview, start_url.c_str());
    if (spec.visible) {
        gtk_widget_show_all(GTK_WIDGET(window));
        if (spec.maximized) gtk_window_maximize(window);
        if (spec.fullscreen) gtk_window_fullscreen(window);
        if (spec.focus) gtk_window_present(window);
    }
    return id;
}

void GtkBackend::evaluate_script_on_ui_thread(WindowId window, const std::string& script) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(window);
    if (found == windows_.end() || found->second.webview == nullptr) return;
    webkit_web_view_evaluate_javascript(found->second.webview, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string GtkBackend::window_title_on_ui_thread(WindowId window) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(window);
    if (found == windows_.end()) return {};
    const char* title = gtk_window_get_title(found->second.window);
    return title != nullptr ? title : "";
}

void GtkBackend::post_to_ui_thread(std::function<void()> task) {
    // g_idle_add is safe from any thread; the default main context runs the loop.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            run_guarded("a task on the UI thread", [data] { (*static_cast<std::function<void()>*>(data))(); });
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string GtkBackend::committed_url(WindowId window) const {
    const auto found = windows_.find(window);
    return found != windows_.end() ? found->second.committed_url : std::string();
}

// WebKitGTK tells nothing about which frame or document posted a script
// message: the call is attributed to the window's committed document. Only
// the top frame holds the bridge, and no page of another origin can bring the
// window to the shell's own origin (on_decide_policy), so that document is the
// sender or, at worst, a document with fewer rights than the sender.
gboolean GtkBackend::on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                       WebKitScriptMessageReply* reply, GtkBackend* backend) {
    run_guarded("a message-channel call", [&] {
        auto* webview = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(manager), "perch-webview"));
        std::optional<ChannelMessage> message = webview != nullptr ? channel_message(value) : std::nullopt;
        if (!message) {
            write_page_diagnostic("[perch] dropped a message-channel call that is neither a text nor a call record");
            return;
        }
        const WindowId id = window_id_of(webview);
        backend->events_->on_ipc_message(id, backend->committed_url(id), std::move(*message),
                                         channel_reply(reply, jsc_value_get_context(value)));
    });
    // Handled: a call left unanswered gets the engine's undefined once its reply is released.
    return TRUE;
}

gboolean GtkBackend::on_decide_policy(WebKitWebView* webview, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, GtkBackend* backend) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const WindowId id = window_id_of(webview);
    if (!backend->events_->on_navigation_requested(id, backend->committed_url(id), target != nullptr ? target : "")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Recovery learns how each navigation it lets go was sent, and takes the shell's page's button.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    const auto found = backend->windows_.find(id);
    if (found == backend->windows_.end() || !found->second.recovery) return FALSE;
    return found->second.recovery->take_navigation(decision) ? TRUE : FALSE;
}

Result<void> GtkBackend::set_window_icon_on_ui_thread(WindowId window, const Image& icon) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(window);
    if (found == windows_.end()) return Error{ErrorKind::not_found, "no such window"};
    return set_icon(found->second.window, icon);
}

int GtkBackend::run_event_loop(std::function<void()> at_start) {
    auto* start = new std::function<void()>(std::move(at_start));
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        start, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
    if (pages_closed_) let_the_engine_finish();
    return exit_code_;
}

void GtkBackend::quit_on_ui_thread(int exit_code) {
    PERCH_ASSERT_UI_THREAD();
    exit_code_ = exit_code;
    if (loop_running_ && gtk_main_level() > 0) gtk_main_quit();
}

void GtkBackend::on_destroy(GtkWidget* widget, GtkBackend* backend) {
    const WindowId id = window_id_of(widget);
    if (const auto found = backend->windows_.find(id); found != backend->windows_.end() && found->second.webview) {
        backend->pages_closed_ = true;
    }
    backend->windows_.erase(id);
    backend->events_->on_window_destroyed(id);
}

void GtkBackend::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, GtkBackend* backend) {
    connect_signal<&GtkBackend::on_automation_create_web_view>(session, "create-web-view", backend);
}

// The driver's browsing context is the shell's own web view: the shell opens no window for it.
WebKitWebView* GtkBackend::on_automation_create_web_view(WebKitAutomationSession*, GtkBackend* backend) {
    for (const auto& [id, native] : backend->windows_) {
        if (native.webview != nullptr) return native.webview;
    }
    return nullptr;
}

void GtkBackend::on_webview_close(WebKitWebView* webview, GtkBackend* backend) {
    const WindowId id = window_id_of(webview);
    if (const auto found = backend->windows_.find(id); found != backend->windows_.end()) {
        found->second.recovery.reset();
        found->second.webview = nullptr;
    }
    backend->pages_closed_ = true;
    gtk_widget_destroy(GTK_WIDGET(webview));
    backend->events_->on_webview_closed(id);
}

void GtkBackend::on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, GtkBackend* backend) {
    const WindowId id = window_id_of(webview);
    const char* uri = webkit_web_view_get_uri(webview);
    if (event == WEBKIT_LOAD_COMMITTED) {
        // From here the web view shows the new document (its address after any redirects).
        if (const auto found = backend->windows_.find(id); found != backend->windows_.end()) {
            found->second.committed_url = uri != nullptr ? uri : "";
        }
        backend->events_->on_document_committed(id);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        backend->events_->on_page_load_finished(id, uri != nullptr ? uri : "");
    }
}

}  // namespace gtk
}  // namespace perch
