/*
 * Applies a WindowSpec to a GTK window and turns an Image into the pixbuf GDK needs for a window
 * icon. The spec's fractional sizes are rounded to whole pixels on the way, and optional settings
 * that are absent are left to GTK. Icons are validated before GDK sees their pixels, and set_icon
 * returns an error instead of setting a missing icon.
 */
#include "shell/gtk/backend_gtk.h"

#include <cmath>

namespace perch::gtk {
namespace {

// Rounds to the nearest whole pixel, halves away from zero: 800.5 gives 801 and -0.5 gives -1.
int pixels(double logical) { return static_cast<int>(std::lround(logical)); }

void apply_size_limits(GtkWindow* window, const WindowSpec& spec) {
    GdkGeometry hints{};
    int mask = 0;
    // GDK takes width and height limits as a pair, so a side that was not given gets a bound that
    // does not limit: 0 for the minimum, G_MAXINT for the maximum. A minWidth of 400 alone becomes
    // 400 by 0. Only pairs named in the mask are read.
    if (spec.minWidth || spec.minHeight) {
        hints.min_width = pixels(spec.minWidth.value_or(0));
        hints.min_height = pixels(spec.minHeight.value_or(0));
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (spec.maxWidth || spec.maxHeight) {
        hints.max_width = spec.maxWidth ? pixels(*spec.maxWidth) : G_MAXINT;
        hints.max_height = spec.maxHeight ? pixels(*spec.maxHeight) : G_MAXINT;
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

}  // namespace

// GTK sizes are logical pixels already (GDK applies the monitor's scale), so
// a WindowSpec's numbers pass straight through. Settings that only exist on other
// platforms (traffic lights, tabbing, activities, scroll-bar style, window
// effects, content protection) have no GTK counterpart and are left alone.
void apply_window_spec(GtkWindow* window, const WindowSpec& spec) {
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, pixels(spec.width), pixels(spec.height));
    apply_size_limits(window, spec);
    gtk_window_set_resizable(window, spec.resizable);
    gtk_window_set_deletable(window, spec.closable);
    gtk_window_set_decorated(window, spec.decorations);
    gtk_window_set_skip_taskbar_hint(window, spec.skipTaskbar);
    gtk_window_set_keep_above(window, spec.alwaysOnTop);
    gtk_window_set_keep_below(window, spec.alwaysOnBottom);
    gtk_window_set_accept_focus(window, spec.focusable);
    gtk_window_set_focus_on_map(window, spec.focus);
    if (spec.visibleOnAllWorkspaces) gtk_window_stick(window);
    if (spec.windowClassname) gtk_widget_set_name(GTK_WIDGET(window), spec.windowClassname->c_str());

    // A position needs both numbers. With x alone the window is centred if the spec asks for it,
    // and otherwise placed by the window manager.
    if (spec.x && spec.y) {
        gtk_window_move(window, pixels(*spec.x), pixels(*spec.y));
    } else if (spec.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }

    if (spec.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
        // A screen may have no visual with an alpha channel, and then the window keeps its own.
        // The visual has to be set before the window is realized. App-paintable stops GTK from
        // drawing the theme's background over the transparency.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }
}

GObjectPtr<GdkPixbuf> pixbuf_from(const Image& image) {
    if (!validate_icon(image)) return {};
    const auto rgba = image.rgba();
    // g_bytes_new copies the pixels, so the pixbuf does not depend on the image's lifetime. The
    // pixbuf takes its own reference to the bytes, and the local one is released below.
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
                                  static_cast<int>(image.height()), static_cast<int>(image.width()) * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

Result<void> set_icon(GtkWindow* window, const Image& icon) {
    // Checked here as well as in pixbuf_from, which gives only an empty pointer for a bad image,
    // so that the caller gets the reason.
    PERCH_TRY(validate_icon(icon));
    const GObjectPtr<GdkPixbuf> pixbuf = pixbuf_from(icon);
    if (!pixbuf) return Error{ErrorKind::os, "GDK could not create an icon pixbuf"};
    gtk_window_set_icon(window, pixbuf.get());
    return {};
}

}  // namespace perch::gtk
