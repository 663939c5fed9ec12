#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/menu_view.h"

namespace perch::gtk {

// Told the key (MenuEntry::key) of the entry the user chose.
using MenuChoice = std::function<void(std::uint32_t key)>;

// Appends a GTK menu item for each of `entries` to `shell`, submenus included,
// shown. Choosing an item calls `choice`; accelerators are bound in
// `accelerators` and shown beside their items (null: none are bound, for menus
// that belong to no window).
void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, const MenuChoice& choice,
                    GtkAccelGroup* accelerators);

// An entry's text as a GTK mnemonic label: the first '&' marks the mnemonic
// ('_'), "&&" is one '&', other single '&' are dropped and '_' is doubled.
std::string gtk_mnemonic_text(std::string_view text);

struct GdkAccelerator {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
};

// The GDK key and modifiers of an accelerator; nothing for a key name that Accelerator does not name.
std::optional<GdkAccelerator> gdk_accelerator(const Accelerator& accelerator);

}  // namespace perch::gtk
