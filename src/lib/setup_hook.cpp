/*
 * Looks up the main window and the default icon and applies one to the other.
 */
#include "src/lib/setup_hook.h"

#include "os/standard_error.h"

namespace kestro {

perch::Result<void> set_main_window_icon(perch::App& app) {
    const std::optional<perch::WindowRef> window = app.webview_window("main");
    // A missing window or icon is not a failure: there is nothing to set, and nothing is written.
    if (!window) return {};
    const std::optional<perch::Image>& icon = app.default_window_icon();
    if (!icon) return {};

    const perch::Image copy = *icon;  // shares the read-only program pixels
    if (const perch::Result<void> set = app.set_window_icon(*window, copy); !set) {
        perch::os::write_standard_error("[kestro-pos] failed to set window icon: " + set.error().message + "\n");
    }
    return {};
}

}  // namespace kestro
