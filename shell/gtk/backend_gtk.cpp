#include "shell/gtk/backend_gtk.h"

#include <filesystem>

namespace perch {

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<gtk::GtkBackend>(); }

namespace gtk {
namespace {

// $XDG_DATA_HOME (or ~/.local/share) and $XDG_CACHE_HOME (or ~/.cache), then the identifier.
std::string profile_folder(const char* base, const std::string& identifier) {
    return (std::filesystem::path(base) / identifier).string();
}

}  // namespace

GtkBackend::~GtkBackend() {
    for (auto& [id, native] : windows_) {
        g_signal_handlers_disconnect_by_data(native.window, this);
        gtk_widget_destroy(GTK_WIDGET(native.window));
    }
    if (web_context_ != nullptr) g_object_unref(web_context_);
}

Result<void> GtkBackend::initialize(BackendEvents& events, std::span<const std::string_view> protocols,
                                    const ProfileLocation& profile) {
    // The command line is not ours to interpret: GTK gets no argv.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return Error{std::string("failed to initialise GTK: cannot open display ") +
                     (display != nullptr ? display : "(DISPLAY is not set)")};
    }
    events_ = &events;

    const std::string data_dir = profile_folder(g_get_user_data_dir(), profile.identifier);
    const std::string cache_dir = profile_folder(g_get_user_cache_dir(), profile.identifier);
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);

    for (const std::string_view protocol : protocols) register_protocol(web_context_, protocol, events);
    return {};
}

Result<WindowId> GtkBackend::create_window_on_ui_thread(const WindowSpec& spec, const Image* icon,
                                                       const std::string& start_url) {
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    apply_window_spec(window, spec);
    if (icon != nullptr) {
        if (auto set = set_icon(window, *icon); !set) {
            gtk_widget_destroy(GTK_WIDGET(window));
            return set.error();
        }
    }

    auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(webview);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, !spec.javascriptDisabled);
    if (spec.userAgent) webkit_settings_set_user_agent(settings, spec.userAgent->c_str());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));

    const WindowId id = next_id_++;
    windows_[id] = NativeWindow{window, webview};
    g_object_set_data(G_OBJECT(window), "perch-window-id", GSIZE_TO_POINTER(id));
    g_object_set_data(G_OBJECT(webview), "perch-window-id", GSIZE_TO_POINTER(id));
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), this);
    g_signal_connect(webview, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed), this);

    webkit_web_view_load_uri(webview, start_url.c_str());
    if (spec.visible) {
        gtk_widget_show_all(GTK_WIDGET(window));
        if (spec.maximized) gtk_window_maximize(window);
        if (spec.fullscreen) gtk_window_fullscreen(window);
        if (spec.focus) gtk_window_present(window);
    }
    return id;
}

Result<void> GtkBackend::set_window_icon_on_ui_thread(WindowId window, const Image& icon) {
    const auto found = windows_.find(window);
    if (found == windows_.end()) return Error{"no such window"};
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
    return exit_code_;
}

void GtkBackend::quit_on_ui_thread(int exit_code) {
    exit_code_ = exit_code;
    if (loop_running_ && gtk_main_level() > 0) gtk_main_quit();
}

void GtkBackend::on_destroy(GtkWidget* widget, gpointer self) {
    auto* backend = static_cast<GtkBackend*>(self);
    const auto id = static_cast<WindowId>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(widget), "perch-window-id")));
    backend->windows_.erase(id);
    backend->events_->on_window_destroyed(id);
}

void GtkBackend::on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* backend = static_cast<GtkBackend*>(self);
    const auto id = static_cast<WindowId>(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(webview), "perch-window-id")));
    const char* uri = webkit_web_view_get_uri(webview);
    backend->events_->on_page_load_finished(id, uri != nullptr ? uri : "");
}

}  // namespace gtk
}  // namespace perch
