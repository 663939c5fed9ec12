#pragma once

#include <optional>

#include "shell/win32/native_menu_win32.h"

namespace perch::win32 {

// A window's menu bar. While the user has a menu of the window open, a new
// bar waits in `pending` and replaces the shown one when the menu closes:
// the open menu is never destroyed under the user.
struct WindowMenuBar {
    struct Pending {
        std::optional<NativeMenu> menu;  // none: the bar goes
    };
    std::optional<NativeMenu> shown;  // attached to the window
    std::optional<Pending> pending;
    std::optional<MenuView> view;  // what the bar shows, kept to build it again for a new DPI
    ShortIds ids;
    bool in_menu_loop = false;
};

}  // namespace perch::win32
