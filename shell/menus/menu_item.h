#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/image.h"
#include "shell/base/menu_view.h"
#include "shell/base/result.h"

namespace perch {

// The kinds of menu objects a page makes, named as pages name them.
enum class MenuKind { menu, submenu, item, check, separator, predefined };

// Items that the shell carries out itself when chosen.
enum class PredefinedAction { undo, redo, cut, copy, paste, select_all, minimize, maximize, close_window, quit };

std::string_view kind_name(MenuKind kind);
std::optional<MenuKind> kind_from_name(std::string_view name);
std::optional<PredefinedAction> predefined_from_name(std::string_view name);
std::string_view predefined_name(PredefinedAction action);

// A menu, submenu or item a page holds by resource id. Menus and submenus hold
// their items; one item may sit in several menus. UI thread only.
class MenuItem {
public:
    // How deep menus may nest and how many entries one shown menu may have:
    // a page cannot make the shell walk an unbounded tree.
    static constexpr std::size_t kMaxDepth = 16;
    static constexpr std::size_t kMaxShownEntries = 5000;

    // An empty `id` gets one made from the key: every item has an id to report.
    MenuItem(MenuKind kind, std::string id);
    ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    MenuKind kind() const { return kind_; }
    const std::string& id() const { return id_; }
    // The number the native menu reports when this item is chosen.
    std::uint32_t key() const { return key_; }
    bool is_container() const { return kind_ == MenuKind::menu || kind_ == MenuKind::submenu; }

    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> accelerator_text;
    std::optional<Accelerator> accelerator;
    std::shared_ptr<const Image> icon;
    std::optional<PredefinedAction> action;

    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    // Puts `item` at `position` (0 … items().size()); refuses a menu (only
    // submenus go inside menus) and an item that would make the menu hold itself.
    Result<void> insert(std::size_t position, std::shared_ptr<MenuItem> item);
    // Takes out the first occurrence of `item`; false when it is not an item of this menu.
    bool remove(const MenuItem& item);
    std::shared_ptr<MenuItem> remove_at(std::size_t position);
    // The first item in this menu or its submenus, depth first, that `match` accepts.
    std::shared_ptr<MenuItem> find_if(const std::function<bool(const MenuItem&)>& match) const;
    // Whether `item` is this menu or lies anywhere inside it.
    bool holds(const MenuItem& item) const;

    // What the window system shows for this menu now; refused when it nests
    // deeper than kMaxDepth or has more than kMaxShownEntries entries.
    Result<MenuView> view() const;

private:
    Result<void> add_entries(std::vector<MenuEntry>& entries, std::size_t depth, std::size_t& count) const;

    MenuKind kind_;
    std::uint32_t key_;
    std::string id_;
    std::vector<std::shared_ptr<MenuItem>> items_;
};

// The item with default text and accelerator for a predefined action.
std::shared_ptr<MenuItem> make_predefined_item(PredefinedAction action, std::string id);

// The menu `create_default` answers with: File, Edit and Window submenus of
// the predefined items that `available` takes (no separator left doubled or
// at either end).
std::shared_ptr<MenuItem> make_default_menu(const std::function<bool(PredefinedAction)>& available);

}  // namespace perch
