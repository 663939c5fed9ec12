/*
 * Shows, refills or removes a window's menu bar on the UI thread. Adding a bar makes the window
 * taller by the bar's natural height, and removing it takes the same stored height off again, so
 * the page keeps its size unless the window manager holds the window's. A refill reuses the bar
 * but makes its items and accelerator group anew.
 */
#include <algorithm>

#include "shell/base/ui_thread.h"
#include "shell/gtk/backend_gtk.h"
#include "shell/gtk/native_menu_gtk.h"

namespace perch::gtk {
namespace {

// Whether the window manager decides the window's size (maximised, full screen, tiled).
bool sized_by_window_manager(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    // Before the window is realised it has no GdkWindow, and so no state that would hold its size.
    if (surface == nullptr) return false;
    const GdkWindowState state = gdk_window_get_state(surface);
    return (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) != 0;
}

// The bar takes its height from the window, not from the page: the window
// grows or shrinks by it, unless the window manager holds its size.
void keep_page_height(GtkWindow* window, int bar_height_change) {
    if (bar_height_change == 0 || sized_by_window_manager(window)) return;
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    // GTK wants a size above zero: a height of 20 with a change of -25 becomes 1, not -5.
    gtk_window_resize(window, width, std::max(1, height + bar_height_change));
}

void destroy_items(GtkWidget* shell) {
    // The list is a copy, so destroying items, which takes them out of the shell, does not disturb
    // the walk. Only its cells are freed afterwards.
    GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* item = items; item != nullptr; item = item->next) gtk_widget_destroy(GTK_WIDGET(item->data));
    g_list_free(items);
}

void replace_accelerators(NativeWindow& native) {
    if (native.menu_accelerators != nullptr) gtk_window_remove_accel_group(native.window, native.menu_accelerators);
    const auto accelerators = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(native.window, accelerators.get());
    native.menu_accelerators = accelerators.get();  // the window holds it
}

}  // namespace

Result<void> GtkBackend::set_window_menu_on_ui_thread(WindowId window, const MenuView* menu) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(window);
    if (found == windows_.end()) return Error{ErrorKind::not_found, "no such window"};
    if (menu != nullptr) {
        show_menu_bar(window, found->second, *menu);
    } else {
        remove_menu_bar(found->second);
    }
    return {};
}

// The bar stays and only its items are made anew, so that it keeps its place.
void GtkBackend::show_menu_bar(WindowId id, NativeWindow& native, const MenuView& menu) {
    const bool new_bar = native.menu_bar == nullptr;
    if (new_bar) {
        native.menu_bar = gtk_menu_bar_new();
        gtk_box_pack_start(native.layout, native.menu_bar, FALSE, FALSE, 0);
    } else {
        destroy_items(native.menu_bar);
    }
    replace_accelerators(native);
    // The callback outlives this call, so it copies the pointer and the id and refers to neither
    // `native` nor `menu`.
    BackendEvents* events = events_;
    append_entries(
        GTK_MENU_SHELL(native.menu_bar), menu.entries,
        [events, id](std::uint32_t key) { events->on_menu_item_activated(id, key); }, native.menu_accelerators);
    gtk_widget_show(native.menu_bar);
    if (new_bar) {
        int natural = 0;
        // Measured after the items are in, since they decide the height, and stored for
        // remove_menu_bar: 27 added here is 27 taken off there.
        gtk_widget_get_preferred_height(native.menu_bar, nullptr, &natural);
        native.menu_bar_height = natural;
        keep_page_height(native.window, natural);
    }
}

void GtkBackend::remove_menu_bar(NativeWindow& native) {
    // show_menu_bar sets the bar and its accelerator group together, so past this check there is a
    // group to remove.
    if (native.menu_bar == nullptr) return;
    gtk_widget_destroy(native.menu_bar);
    native.menu_bar = nullptr;
    gtk_window_remove_accel_group(native.window, native.menu_accelerators);
    native.menu_accelerators = nullptr;
    keep_page_height(native.window, -native.menu_bar_height);
    native.menu_bar_height = 0;
}

}  // namespace perch::gtk
