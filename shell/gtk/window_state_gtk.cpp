/*
 * Answers questions about windows, monitors, the pointer and the theme by asking GTK and GDK at
 * the moment of the call; besides that, it toggles a window's maximized state. Window queries
 * start with a lookup in windows_ and give an empty result for an id that has no entry. GDK works
 * in logical pixels, so positions and sizes are converted with the scale of the widget or monitor
 * they belong to. Settings that GTK cannot report come from the window's entry instead.
 */
#include <string>

#include "shell/base/ui_thread.h"
#include "shell/gtk/backend_gtk.h"

namespace perch::gtk {
namespace {

// The state is a set of bits, so one window can be both maximized and fullscreen. A window that is
// not realized has no GdkWindow and counts as having none of the states.
bool has_state(GdkWindow* window, GdkWindowState state) {
    return window != nullptr && (gdk_window_get_state(window) & state) != 0;
}

Monitor describe(GdkMonitor* monitor, int index) {
    const double scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    const char* model = gdk_monitor_get_model(monitor);
    // GDK may know no model, or an empty one; the name then comes from the position in the
    // display's list, counted from 1, so index 0 gives "Monitor 1".
    return Monitor{model != nullptr && *model != '\0' ? model : "Monitor " + std::to_string(index + 1),
                   physical_position(geometry.x, geometry.y, scale),
                   physical_size(geometry.width, geometry.height, scale),
                   physical_position(work_area.x, work_area.y, scale),
                   physical_size(work_area.width, work_area.height, scale),
                   scale,
                   gdk_monitor_is_primary(monitor) != FALSE};
}

// A GdkMonitor does not tell its place in the list, so it is searched for by pointer. The index
// serves only for the fallback name, and a monitor that is not found counts as the first.
int monitor_index(GdkDisplay* display, GdkMonitor* monitor) {
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        if (gdk_display_get_monitor(display, i) == monitor) return i;
    }
    return 0;
}

}  // namespace

Theme current_theme() {
    // GTK_THEME=Name:dark overrides the settings, as it does for GTK itself.
    if (const char* forced = g_getenv("GTK_THEME"); forced != nullptr) {
        // When the variable is set it decides alone and the settings are not read: "Adwaita:dark"
        // gives dark.
        return std::string(forced).ends_with(":dark") ? Theme::dark : Theme::light;
    }
    gboolean prefer_dark = FALSE;
    OwnedText theme_name;
    // g_object_get allocates the theme name for the caller, hence the OwnedText. The list of
    // properties has to end with a null pointer.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 theme_name.out(), nullptr);
    // Either sign is enough: a theme called "Adwaita-dark" is dark even when the preference is
    // off. The name may be null, so it is tested before it is read.
    const bool dark_name = theme_name && std::string(theme_name.get()).ends_with("-dark");
    return prefer_dark || dark_name ? Theme::dark : Theme::light;
}

std::optional<WindowState> GtkBackend::window_state_on_ui_thread(WindowId id) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found == windows_.end()) return std::nullopt;
    const NativeWindow& native = found->second;
    GtkWidget* widget = GTK_WIDGET(native.window);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    const double scale = gtk_widget_get_scale_factor(widget);

    WindowState state;
    state.scale_factor = scale;
    // For a realized window the inner values describe the GdkWindow itself, and the outer ones its
    // frame extents, which include the window manager's title bar and borders where it draws them.
    if (gdk_window != nullptr && gtk_widget_get_realized(widget)) {
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gdk_window, &x, &y);
        state.inner_position = physical_position(x, y, scale);
        state.inner_size = physical_size(gdk_window_get_width(gdk_window), gdk_window_get_height(gdk_window), scale);
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk_window, &frame);
        state.outer_position = physical_position(frame.x, frame.y, scale);
        state.outer_size = physical_size(frame.width, frame.height, scale);
    } else {
        // Not on screen yet: what GTK will ask the window manager for.
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        gtk_window_get_position(native.window, &x, &y);
        gtk_window_get_size(native.window, &width, &height);
        // No frame is known at this point, so inner and outer are given the same values.
        state.inner_position = state.outer_position = physical_position(x, y, scale);
        state.inner_size = state.outer_size = physical_size(width, height, scale);
    }
    // These three are false for a window that has no GdkWindow yet, even if such a state has
    // already been asked for.
    state.fullscreen = has_state(gdk_window, GDK_WINDOW_STATE_FULLSCREEN);
    state.minimized = has_state(gdk_window, GDK_WINDOW_STATE_ICONIFIED);
    state.maximized = has_state(gdk_window, GDK_WINDOW_STATE_MAXIMIZED);
    state.focused = gtk_window_is_active(native.window) != FALSE;
    state.decorated = gtk_window_get_decorated(native.window) != FALSE;
    state.resizable = gtk_window_get_resizable(native.window) != FALSE;
    // GTK offers maximising only for resizable windows and has no switch for minimising.
    state.maximizable = native.maximizable && state.resizable;
    state.minimizable = native.minimizable;
    state.closable = gtk_window_get_deletable(native.window) != FALSE;
    state.visible = gtk_widget_get_visible(widget) != FALSE;
    state.enabled = gtk_widget_get_sensitive(widget) != FALSE;
    // The entry's flag counts even when the window manager has not reported the state, and the
    // reported state counts even when the flag is off.
    state.always_on_top = native.always_on_top || has_state(gdk_window, GDK_WINDOW_STATE_ABOVE);
    state.theme = current_theme();
    return state;
}

std::vector<Monitor> GtkBackend::monitors_on_ui_thread() {
    PERCH_ASSERT_UI_THREAD();
    std::vector<Monitor> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return monitors;
    // The index counts as in monitor_index, so a monitor without a model gets the same fallback
    // name here and in window_monitor_on_ui_thread.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        monitors.push_back(describe(gdk_display_get_monitor(display, i), i));
    }
    return monitors;
}

std::optional<Monitor> GtkBackend::window_monitor_on_ui_thread(WindowId id) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    GdkDisplay* display = gdk_display_get_default();
    if (found == windows_.end() || display == nullptr) return std::nullopt;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(found->second.window));
    // A window has no GdkWindow until it is realized, so before that the answer is empty rather
    // than a guess.
    if (gdk_window == nullptr) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    if (monitor == nullptr) return std::nullopt;
    return describe(monitor, monitor_index(display, monitor));
}

std::optional<PhysicalPosition> GtkBackend::cursor_position_on_ui_thread() {
    PERCH_ASSERT_UI_THREAD();
    return pointer_on_screen();
}

// Empty when there is no display or the seat has no pointer device. It uses no window, so it works
// before the first one exists.
std::optional<PhysicalPosition> pointer_on_screen() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The scale is that of the monitor under the pointer, as monitors can differ; without a
    // monitor the position is taken at scale 1.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const double scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
    return physical_position(x, y, scale);
}

void GtkBackend::toggle_maximize_on_ui_thread(WindowId id) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found == windows_.end()) return;
    GtkWindow* window = found->second.window;
    // Going back from maximized is allowed whatever the settings say, so a window cannot get stuck
    // there. Maximizing needs the same two conditions that window_state_on_ui_thread reports as
    // maximizable.
    if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
    } else if (found->second.maximizable && gtk_window_get_resizable(window)) {
        gtk_window_maximize(window);
    }
}

std::optional<WebviewBounds> GtkBackend::webview_bounds_on_ui_thread(WindowId id) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found == windows_.end() || found->second.webview == nullptr) return std::nullopt;
    GtkWidget* webview = GTK_WIDGET(found->second.webview);
    GtkAllocation allocation{};
    // The allocation is the webview's place inside its window, not on the screen, and is in
    // logical pixels.
    gtk_widget_get_allocation(webview, &allocation);
    const double scale = gtk_widget_get_scale_factor(webview);
    return WebviewBounds{physical_position(allocation.x, allocation.y, scale),
                         physical_size(allocation.width, allocation.height, scale)};
}

}  // namespace perch::gtk
