/*
 * Builds GTK menu items from MenuEntry values. append_entries makes each item through make_item,
 * which calls append_entries again for a submenu's children with the same callback and accelerator
 * group, so one callback hears the whole tree and tells entries apart by key. On the way, '&'
 * mnemonics and key names are translated into GTK's own forms.
 */
#include "shell/gtk/native_menu_gtk.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

#include "shell/gtk/backend_gtk.h"
#include "shell/gtk/signal_gtk.h"

namespace perch::gtk {
namespace {

constexpr int kIconSize = 16;  // logical pixels, GTK's menu icon size

// Each item that can be chosen has its own copy of the callback, so the caller's MenuChoice need
// not outlive append_entries.
struct ItemChoice {
    MenuChoice choice;
    std::uint32_t key;
};

void on_item_activate(GtkWidget*, ItemChoice* item) { item->choice(item->key); }

// Connected once the item's state is set: setting a check item's state activates it too.
void report_choice(GtkWidget* item, const MenuChoice& choice, std::uint32_t key) {
    connect_signal<&on_item_activate>(item, "activate", std::make_unique<ItemChoice>(ItemChoice{choice, key}));
}

// The image scaled down to menu size, keeping its proportions; null when it is not a valid image.
GtkWidget* menu_image(const Image& icon) {
    GObjectPtr<GdkPixbuf> pixbuf = pixbuf_from(icon);
    if (!pixbuf) return nullptr;
    const int width = gdk_pixbuf_get_width(pixbuf.get());
    const int height = gdk_pixbuf_get_height(pixbuf.get());
    if (width > kIconSize || height > kIconSize) {
        const int longest = std::max(width, height);
        // The longer side becomes 16 and the other follows by whole-number division: 64 x 32 gives
        // 16 x 8. A 400 x 10 image would come out 0 high, so each side is kept at 1 or more. The
        // original is released only after the scaled copy is made.
        pixbuf = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_scale_simple(pixbuf.get(), std::max(1, width * kIconSize / longest),
                                    std::max(1, height * kIconSize / longest), GDK_INTERP_BILINEAR));
        if (!pixbuf) return nullptr;
    }
    return gtk_image_new_from_pixbuf(pixbuf.get());
}

// The icon (if any) and the text with its mnemonic and accelerator, side by side.
void fill_item(GtkWidget* item, const MenuEntry& entry) {
    // A menu item holds a single child, so icon and label share a box.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (entry.icon) {
        // An icon that cannot be read is left out and the item keeps its text.
        if (GtkWidget* image = menu_image(*entry.icon)) gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    }
    GtkWidget* label = gtk_accel_label_new("");
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), gtk_mnemonic_text(entry.text).c_str());
    // The label sits inside the box, so it has to be told which item its mnemonic activates and,
    // below, whose accelerator it shows.
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), item);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), row);
}

GtkWidget* make_item(const MenuEntry& entry, const MenuChoice& choice, GtkAccelGroup* accelerators) {
    // Returns at once: a separator has no text, accelerator or callback.
    if (entry.kind == MenuEntry::Kind::separator) return gtk_separator_menu_item_new();
    GtkWidget* item = entry.kind == MenuEntry::Kind::check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    fill_item(item, entry);
    gtk_widget_set_sensitive(item, entry.enabled);
    switch (entry.kind) {
        case MenuEntry::Kind::submenu: {
            GtkWidget* submenu = gtk_menu_new();
            append_entries(GTK_MENU_SHELL(submenu), entry.children, choice, accelerators);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
            // Leaves before the accelerator and the callback are attached, so opening a submenu is
            // not reported as a choice.
            return item;
        }
        case MenuEntry::Kind::check:
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            break;
        case MenuEntry::Kind::item:
        case MenuEntry::Kind::separator:
            break;
    }
    if (accelerators != nullptr && entry.accelerator) {
        // A key name that is not known costs the item only its shortcut; it can still be chosen.
        if (const std::optional<GdkAccelerator> binding = gdk_accelerator(*entry.accelerator)) {
            // The shortcut raises the same "activate" signal as a click, so both reach the
            // callback in one way.
            gtk_widget_add_accelerator(item, "activate", accelerators, binding->key, binding->modifiers,
                                       GTK_ACCEL_VISIBLE);
        }
    }
    report_choice(item, choice, entry.key);
    return item;
}

struct NamedKey {
    std::string_view name;
    guint key;
};

constexpr std::array kNamedKeys = {
    NamedKey{"Enter", GDK_KEY_Return},      NamedKey{"Escape", GDK_KEY_Escape},   NamedKey{"Space", GDK_KEY_space},
    NamedKey{"Tab", GDK_KEY_Tab},           NamedKey{"Backspace", GDK_KEY_BackSpace},
    NamedKey{"Delete", GDK_KEY_Delete},     NamedKey{"Insert", GDK_KEY_Insert},   NamedKey{"Home", GDK_KEY_Home},
    NamedKey{"End", GDK_KEY_End},           NamedKey{"PageUp", GDK_KEY_Page_Up},  NamedKey{"PageDown", GDK_KEY_Page_Down},
    NamedKey{"Up", GDK_KEY_Up},             NamedKey{"Down", GDK_KEY_Down},       NamedKey{"Left", GDK_KEY_Left},
    NamedKey{"Right", GDK_KEY_Right},       NamedKey{"Plus", GDK_KEY_plus},       NamedKey{"Minus", GDK_KEY_minus},
    NamedKey{"Comma", GDK_KEY_comma},       NamedKey{"Period", GDK_KEY_period},
};

std::optional<guint> gdk_key(std::string_view name) {
    // Letters map to the lower-case key, and Shift is carried by the modifiers alone: "C" gives
    // GDK_KEY_a + 2, which is GDK_KEY_c. A lower-case "c" matches no rule here and gives nothing.
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return GDK_KEY_a + static_cast<guint>(name[0] - 'A');
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return GDK_KEY_0 + static_cast<guint>(name[0] - '0');
    if (name.size() >= 2 && name[0] == 'F') {
        unsigned number = 0;
        const auto [end, failure] = std::from_chars(name.data() + 1, name.data() + name.size(), number);
        // Everything after the F must be a number from 1 to 24: "F5" gives GDK_KEY_F1 + 4, while
        // "F0", "F25" and "F1x" give nothing. A lone "F" was already taken as a letter above.
        if (failure == std::errc() && end == name.data() + name.size() && number >= 1 && number <= 24) {
            return GDK_KEY_F1 + (number - 1);
        }
        return std::nullopt;
    }
    const auto found = std::find_if(kNamedKeys.begin(), kNamedKeys.end(),
                                    [&](const NamedKey& known) { return known.name == name; });
    if (found == kNamedKeys.end()) return std::nullopt;
    return found->key;
}

}  // namespace

void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries, const MenuChoice& choice,
                    GtkAccelGroup* accelerators) {
    for (const MenuEntry& entry : entries) {
        GtkWidget* item = make_item(entry, choice, accelerators);
        // Shows the box, icon and label inside the item as well, which would otherwise stay
        // hidden.
        gtk_widget_show_all(item);
        gtk_menu_shell_append(shell, item);
    }
}

std::string gtk_mnemonic_text(std::string_view text) {
    std::string label;
    bool marked = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A doubled '&' is tested first and consumed as a pair, so "R&&D &Tools" becomes "R&D
        // _Tools". A single one that comes after the mark, or ends the text, matches neither
        // branch and is dropped: "&A&B&" becomes "_AB".
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                label += '&';
                ++i;
            } else if (!marked && i + 1 < text.size()) {
                label += '_';
                marked = true;
            }
        } else if (c == '_') {
            // GTK reads a lone '_' as the mnemonic mark and "__" as a plain underscore, so
            // "my_file" has to become "my__file".
            label += "__";
        } else {
            label += c;
        }
    }
    return label;
}

std::optional<GdkAccelerator> gdk_accelerator(const Accelerator& accelerator) {
    const std::optional<guint> key = gdk_key(accelerator.key);
    if (!key) return std::nullopt;
    // Combining GdkModifierType flags in C++ gives an int, so they are gathered in one and cast
    // back at the end. Control, Shift and "S" end as GDK_KEY_s with both masks set.
    int modifiers = 0;
    if (accelerator.control) modifiers |= GDK_CONTROL_MASK;
    if (accelerator.shift) modifiers |= GDK_SHIFT_MASK;
    if (accelerator.alt) modifiers |= GDK_MOD1_MASK;
    if (accelerator.super) modifiers |= GDK_SUPER_MASK;
    return GdkAccelerator{*key, static_cast<GdkModifierType>(modifiers)};
}

}  // namespace perch::gtk
