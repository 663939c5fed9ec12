#include <algorithm>
#include <cmath>

#include "shell/base/ui_thread.h"
#include "shell/gtk/backend_gtk.h"
#include "shell/gtk/native_menu_gtk.h"
#include "shell/gtk/signal_gtk.h"

namespace perch::gtk {
namespace {

// GTK activates the chosen item after the menu closes: the menu goes once GTK
// is done with it. The idle callback holds a reference of its own, whether or
// not the menu ever showed.
void on_popup_closed(GtkWidget*, GtkWidget* popup) {
    disconnect_signal<&on_popup_closed>(popup, popup);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer menu) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(menu));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(popup), g_object_unref);
}

// The web view went away under an open pop-up menu: it closes.
void on_anchor_gone(GtkWidget*, GtkMenu* popup) { gtk_menu_shell_deactivate(GTK_MENU_SHELL(popup)); }

// A page may ask for any place; no screen reaches further than this.
constexpr double kFarthest = 1'000'000;

int pixel(double logical) { return static_cast<int>(std::lround(std::clamp(logical, -kFarthest, kFarthest))); }

// A point in `anchor` (logical pixels) in the coordinates of the GDK window GTK draws it in.
GdkRectangle point_in_surface(GtkWidget* anchor, const Position& at) {
    GdkRectangle point{pixel(at.x), pixel(at.y), 1, 1};
    if (!gtk_widget_get_has_window(anchor)) {
        GtkAllocation allocation{};
        gtk_widget_get_allocation(anchor, &allocation);
        point.x += allocation.x;
        point.y += allocation.y;
    }
    return point;
}

GdkDevice* pointer_of(GdkWindow* surface) {
    return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
}

GdkRectangle pointer_in_surface(GdkWindow* surface) {
    GdkRectangle point{0, 0, 1, 1};
    if (GdkDevice* pointer = pointer_of(surface)) {
        gdk_window_get_device_position(surface, pointer, &point.x, &point.y, nullptr);
    }
    return point;
}

// The menu opens on the shell's word, not on a click: GTK gets a stand-in
// press of the pointer, which tells it which device to take.
GdkEvent* stand_in_trigger(GdkWindow* surface) {
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(surface));
    trigger->button.send_event = TRUE;
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    gdk_event_set_device(trigger, pointer_of(surface));
    return trigger;
}

}  // namespace

// The menu opens at a place in the web view (the client area below the menu
// bar), where the page's own coordinates point.
Result<void> GtkBackend::popup_menu_on_ui_thread(WindowId window, const MenuView& menu, std::optional<Position> at) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(window);
    if (found == windows_.end()) return Error{ErrorKind::not_found, "no such window"};
    GtkWidget* anchor = found->second.webview != nullptr ? GTK_WIDGET(found->second.webview)
                                                         : GTK_WIDGET(found->second.window);
    GdkWindow* surface = gtk_widget_get_window(anchor);
    if (surface == nullptr || !gtk_widget_get_mapped(anchor)) {
        return Error{ErrorKind::refused, "the window is not shown: a pop-up menu opens only over a visible window"};
    }
    if (menu.entries.empty()) return {};

    // Held here while it is built and opened; once shown, its own top-level
    // window keeps it until on_popup_closed destroys it.
    const auto held = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    GtkWidget* popup = held.get();
    BackendEvents* events = events_;
    append_entries(
        GTK_MENU_SHELL(popup), menu.entries,
        [events, window](std::uint32_t key) { events->on_menu_item_activated(window, key); }, nullptr);
    gtk_menu_attach_to_widget(GTK_MENU(popup), anchor, &on_anchor_gone);
    connect_signal<&on_popup_closed>(popup, "deactivate", popup);

    const GdkRectangle point = at ? point_in_surface(anchor, *at) : pointer_in_surface(surface);
    GdkEvent* trigger = stand_in_trigger(surface);
    gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    if (!gtk_widget_get_visible(popup)) {
        disconnect_signal<&on_popup_closed>(popup, popup);
        gtk_widget_destroy(popup);
        return Error{ErrorKind::os,
                     "the pop-up menu could not open: another program holds the pointer or the keyboard"};
    }
    return {};
}

}  // namespace perch::gtk
