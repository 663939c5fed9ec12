#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/base/image.h"

namespace perch {

// A key combination that activates a menu entry, already checked by the shell.
// `key` is one of: "A"–"Z", "0"–"9", "F1"–"F24", "Enter", "Escape", "Space",
// "Tab", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
// "Up", "Down", "Left", "Right", "Plus", "Minus", "Comma", "Period".
struct Accelerator {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;  // the Windows key; the Super key on Linux
    std::string key;
    bool operator==(const Accelerator&) const = default;
};

// One entry of a menu as the window system shows it: a value copy of a page's
// menu item at one moment. The backend rebuilds its native menu from these
// whenever the shell hands it a new view.
struct MenuEntry {
    enum class Kind { item, check, separator, submenu };
    Kind kind = Kind::item;
    // Reported back through BackendEvents::on_menu_item_activated; unique for the
    // life of the process (never 0), the same for the same item in every view.
    std::uint32_t key = 0;
    // Shown as is, except that '&' marks the next character as the mnemonic and
    // "&&" stands for one '&'.
    std::string text;
    bool enabled = true;
    bool checked = false;  // check entries
    std::optional<Accelerator> accelerator;
    std::optional<Image> icon;        // item and submenu entries
    std::vector<MenuEntry> children;  // submenu entries
};

struct MenuView {
    std::vector<MenuEntry> entries;
};

// A notification-area icon as the shell wants it shown.
struct TrayView {
    std::optional<Image> icon;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;  // text beside the icon where the host shows one (Linux panels)
    std::optional<MenuView> menu;
    bool visible = true;
    bool menu_on_left_click = true;  // a left click opens the menu (when there is one)
    // Where the backend may write icon files for a host that takes file names
    // (the StatusNotifier hosts on Linux); unset: a folder of the backend's choice.
    std::optional<std::string> temp_dir;
};

// A click on a notification-area icon. Positions are physical pixels on the screen.
struct TrayEvent {
    enum class Kind { click, double_click, enter, move, leave };
    enum class Button { left, right, middle };
    enum class ButtonState { up, down };
    Kind kind = Kind::click;
    Button button = Button::left;            // click, double_click
    ButtonState state = ButtonState::up;     // click
    int x = 0;
    int y = 0;
};

}  // namespace perch
