#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include "shell/base/result.h"

namespace perch::gtk {

// The libayatana-appindicator functions the notification area calls. The
// library (with dbusmenu and ido beneath it) is opened when the first icon is
// made, not linked into the program, so a process that never shows an icon
// never maps it.
struct AppIndicatorLibrary {
    decltype(&app_indicator_new) make;
    decltype(&app_indicator_set_status) set_status;
    decltype(&app_indicator_set_title) set_title;
    decltype(&app_indicator_set_label) set_label;
    decltype(&app_indicator_set_icon_full) set_icon_full;
    decltype(&app_indicator_set_icon_theme_path) set_icon_theme_path;
    decltype(&app_indicator_set_menu) set_menu;
    decltype(&app_indicator_set_secondary_activate_target) set_secondary_activate_target;
};

// The library, opened on the first call and kept for the life of the process;
// or why it cannot be had, naming the Debian package that holds it (asked
// again on the next call). UI thread only.
Result<const AppIndicatorLibrary*> app_indicator_library();

}  // namespace perch::gtk
