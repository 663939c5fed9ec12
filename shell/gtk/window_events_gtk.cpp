/*
 * Turns the GTK signals of the backend's windows into WindowEvents for the shell.
 * watch_window_events connects the handlers, which find their window in windows_ through the
 * widget, so a signal from a widget without an entry is not reported. A delete request takes
 * another path: it goes to the window's close sequence instead of straight to the shell. The theme
 * settings belong to the whole application, so they are watched once and a change is reported for
 * each window.
 */
#include "shell/gtk/backend_gtk.h"
#include "shell/gtk/signal_gtk.h"

namespace perch::gtk {

void GtkBackend::watch_window_events(GtkWindow* window) {
    connect_signal<&GtkBackend::on_configure>(window, "configure-event", this);
    connect_signal<&GtkBackend::on_focus_in>(window, "focus-in-event", this);
    connect_signal<&GtkBackend::on_focus_out>(window, "focus-out-event", this);
    connect_signal<&GtkBackend::on_delete>(window, "delete-event", this);
    connect_signal<&GtkBackend::on_scale_factor>(window, "notify::scale-factor", this);
    // Connecting again for the second and third window would make one theme change run the handler
    // three times, each run reporting to all windows.
    if (!watching_theme_) {
        GtkSettings* settings = gtk_settings_get_default();
        connect_signal<&GtkBackend::on_theme_setting>(settings, "notify::gtk-theme-name", this);
        connect_signal<&GtkBackend::on_theme_setting>(settings, "notify::gtk-application-prefer-dark-theme", this);
        watching_theme_ = true;
    }
}

void GtkBackend::report(GtkWidget* widget, WindowEvent event) {
    const WindowId id = window_id_of(widget);
    if (windows_.contains(id)) report_window_event(*events_, id, event);
}

// A configure event carries the new geometry; only real changes are reported.
gboolean GtkBackend::on_configure(GtkWidget* widget, GdkEventConfigure* event, GtkBackend* backend) {
    const auto found = backend->windows_.find(window_id_of(widget));
    if (found == backend->windows_.end()) return FALSE;
    const double scale = gtk_widget_get_scale_factor(widget);
    const PhysicalSize size = physical_size(event->width, event->height, scale);
    const PhysicalPosition position = physical_position(event->x, event->y, scale);
    NativeWindow& native = found->second;
    // Nothing has been reported before the first configure event, so that one reports both size
    // and position. Later, dragging a window without resizing it gives only a moved event.
    const bool resized = !native.reported_size || native.reported_size->width != size.width ||
                         native.reported_size->height != size.height;
    const bool moved =
        !native.reported_position || native.reported_position->x != position.x || native.reported_position->y != position.y;
    // Both values are stored before the shell hears of them, and the entry is not used afterwards:
    // each report looks the window up again, so a handler that changes windows_ leaves no dangling
    // reference in use here.
    native.reported_size = size;
    native.reported_position = position;
    if (resized) backend->report(widget, {WindowEvent::Kind::resized, {}, size});
    if (moved) backend->report(widget, {WindowEvent::Kind::moved, position, {}});
    // FALSE lets GTK go on to its own handling of the event, which it needs for laying out the
    // window.
    return FALSE;
}

gboolean GtkBackend::on_focus_in(GtkWidget* widget, GdkEvent*, GtkBackend* backend) {
    backend->report(widget, {WindowEvent::Kind::focused, {}, {}});
    return FALSE;
}

gboolean GtkBackend::on_focus_out(GtkWidget* widget, GdkEvent*, GtkBackend* backend) {
    backend->report(widget, {WindowEvent::Kind::blurred, {}, {}});
    return FALSE;
}

// The window goes as its close sequence says, never by GTK's default handling.
gboolean GtkBackend::on_delete(GtkWidget* widget, GdkEvent*, GtkBackend* backend) {
    const auto found = backend->windows_.find(window_id_of(widget));
    if (found == backend->windows_.end()) return FALSE;
    found->second.close->sequence().request();  // the window may be gone when this returns
    // TRUE keeps GTK from destroying the window itself. A window without an entry has no close
    // sequence, so the FALSE above leaves it to GTK.
    return TRUE;
}

void GtkBackend::on_scale_factor(GObject* object, GParamSpec*, GtkBackend* backend) {
    GtkWidget* widget = GTK_WIDGET(object);
    const double scale = gtk_widget_get_scale_factor(widget);
    int width = 0;
    int height = 0;
    // GTK reports the size in logical pixels, which can stay the same while the scale changes, so
    // the physical size is worked out again and sent with the new scale.
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    WindowEvent event{WindowEvent::Kind::scale_changed, {}, physical_size(width, height, scale)};
    event.scale_factor = scale;
    backend->report(widget, event);
}

void GtkBackend::on_theme_setting(GObject*, GParamSpec*, GtkBackend* backend) {
    WindowEvent event{WindowEvent::Kind::theme_changed, {}, {}};
    // The theme is read afresh from both settings, whichever of them changed. A switch that
    // changes both is therefore reported twice.
    event.theme = current_theme();
    // A listener's script cannot close a window synchronously, but iterate over a copy anyway.
    std::vector<WindowId> ids;
    for (const auto& [id, native] : backend->windows_) ids.push_back(id);
    for (const WindowId id : ids) report_window_event(*backend->events_, id, event);
}

}  // namespace perch::gtk
