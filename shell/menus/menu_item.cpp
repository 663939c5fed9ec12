/*
 * Keeps a page's menus as a graph of shared items and turns that graph into the entries the window
 * system shows. Containers gain items through insert alone, which refuses cycles; reference
 * counting relies on that, since items holding each other would never be freed. A view is built by
 * one recursive pass that fails when its depth or its running entry count goes over a limit. Two
 * constant tables map kinds and predefined actions to names and back, and the second also supplies
 * the text and accelerators of predefined items.
 */
#include "shell/menus/menu_item.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_set>
#include <utility>

#include "shell/base/ui_thread.h"
#include "shell/menus/accelerator.h"

namespace perch {
namespace {

struct KindName {
    MenuKind kind;
    std::string_view name;
};
// kind_name dereferences its search here unchecked, so a new MenuKind needs a row and a larger
// array size.
constexpr std::array<KindName, 6> kKinds = {{{MenuKind::menu, "Menu"},
                                             {MenuKind::submenu, "Submenu"},
                                             {MenuKind::item, "MenuItem"},
                                             {MenuKind::check, "Check"},
                                             {MenuKind::separator, "Separator"},
                                             {MenuKind::predefined, "Predefined"}}};

struct Predefined {
    PredefinedAction action;
    std::string_view name;
    std::string_view text;
    std::string_view accelerator;
};
constexpr std::array<Predefined, 10> kPredefined = {{
    {PredefinedAction::undo, "Undo", "&Undo", "CmdOrCtrl+Z"},
    {PredefinedAction::redo, "Redo", "&Redo", "CmdOrCtrl+Y"},
    {PredefinedAction::cut, "Cut", "Cu&t", "CmdOrCtrl+X"},
    {PredefinedAction::copy, "Copy", "&Copy", "CmdOrCtrl+C"},
    {PredefinedAction::paste, "Paste", "&Paste", "CmdOrCtrl+V"},
    {PredefinedAction::select_all, "SelectAll", "Select &All", "CmdOrCtrl+A"},
    {PredefinedAction::minimize, "Minimize", "Mi&nimize", ""},
    {PredefinedAction::maximize, "Maximize", "Ma&ximize", ""},
    {PredefinedAction::close_window, "CloseWindow", "&Close Window", "CmdOrCtrl+W"},
    {PredefinedAction::quit, "Quit", "&Quit", "CmdOrCtrl+Q"},
}};

// Needs a row for `action`: the search result is dereferenced without a check, so a new enumerator
// must go into kPredefined too.
const Predefined& predefined(PredefinedAction action) {
    return *std::find_if(kPredefined.begin(), kPredefined.end(),
                         [&](const Predefined& entry) { return entry.action == action; });
}

// Hands out 1, 2, 3 and so on; 0 comes up only if the 32-bit counter wraps.
std::uint32_t next_key() {
    static std::atomic<std::uint32_t> last{0};
    return ++last;
}

// A predefined item is shown as a plain item; its action stays on the MenuItem and is not part of
// the entry.
MenuEntry::Kind entry_kind(MenuKind kind) {
    switch (kind) {
        case MenuKind::check: return MenuEntry::Kind::check;
        case MenuKind::separator: return MenuEntry::Kind::separator;
        case MenuKind::submenu:
        case MenuKind::menu: return MenuEntry::Kind::submenu;
        case MenuKind::item:
        case MenuKind::predefined: return MenuEntry::Kind::item;
    }
    return MenuEntry::Kind::item;
}

}  // namespace

std::string_view kind_name(MenuKind kind) {
    return std::find_if(kKinds.begin(), kKinds.end(), [&](const KindName& entry) { return entry.kind == kind; })->name;
}

std::optional<MenuKind> kind_from_name(std::string_view name) {
    for (const KindName& entry : kKinds) {
        if (entry.name == name) return entry.kind;
    }
    return std::nullopt;
}

std::optional<PredefinedAction> predefined_from_name(std::string_view name) {
    for (const Predefined& entry : kPredefined) {
        if (entry.name == name) return entry.action;
    }
    return std::nullopt;
}

std::string_view predefined_name(PredefinedAction action) { return predefined(action).name; }

// key_ must stay declared before id_: members are initialised in declaration order, and an empty
// `id` is built from the key, so key 7 gives "menu-item-7".
MenuItem::MenuItem(MenuKind kind, std::string id)
    : kind_(kind), key_(next_key()), id_(id.empty() ? "menu-item-" + std::to_string(key_) : std::move(id)) {}

// Frees the items this menu alone holds without recursing: a page may chain
// submenus as deep as it likes, and a recursive release would run out of stack.
MenuItem::~MenuItem() {
    PERCH_ASSERT_UI_THREAD();
    std::vector<std::shared_ptr<MenuItem>> pending = std::move(items_);
    while (!pending.empty()) {
        std::shared_ptr<MenuItem> item = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means the local pointer is the last owner, so the children join the list
        // and the item's own destructor finds nothing left to walk. An item still held elsewhere
        // keeps its children. One listed twice here and held nowhere else shows 2 at its first
        // turn and 1 at its second, and is emptied then.
        if (item.use_count() == 1) {
            for (std::shared_ptr<MenuItem>& child : item->items_) pending.push_back(std::move(child));
            item->items_.clear();
        }
    }
}

// `item` must not be null. Duplicates are accepted, even within one menu. With 3 items, position 3
// appends and 4 is refused.
Result<void> MenuItem::insert(std::size_t position, std::shared_ptr<MenuItem> item) {
    PERCH_ASSERT_UI_THREAD();
    if (!is_container()) return Error{ErrorKind::invalid_argument, "only a menu or a submenu holds items"};
    if (item->kind() == MenuKind::menu)
        return Error{ErrorKind::invalid_argument, "a menu cannot be an item of another menu; use a submenu"};
    // Searches downward from `item`: finding this menu there means the insertion would close a
    // loop of shared pointers.
    if (item->holds(*this)) return Error{ErrorKind::invalid_argument, "a menu cannot hold itself"};
    if (position > items_.size()) {
        return Error{ErrorKind::invalid_argument, "position " + std::to_string(position) +
                                                      " is past the end of a menu of " + std::to_string(items_.size()) +
                                                      " items"};
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
    return {};
}

bool MenuItem::remove(const MenuItem& item) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = std::find_if(items_.begin(), items_.end(),
                                    [&](const std::shared_ptr<MenuItem>& held) { return held.get() == &item; });
    if (found == items_.end()) return false;
    // This may drop the last reference and destroy `item`, so nothing may read it from here on.
    items_.erase(found);
    return true;
}

std::shared_ptr<MenuItem> MenuItem::remove_at(std::size_t position) {
    PERCH_ASSERT_UI_THREAD();
    if (position >= items_.size()) return nullptr;
    // Ownership leaves the slot before the erase, so the item survives even when this menu was its
    // last holder.
    std::shared_ptr<MenuItem> item = std::move(items_[position]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
    return item;
}

// Both walks keep their own stack and skip what they have seen, so neither a
// deep chain nor an item shared by many submenus makes them blow up.
std::shared_ptr<MenuItem> MenuItem::find_if(const std::function<bool(const MenuItem&)>& match) const {
    // The starting menu is walked but not offered to `match`, which must leave the menus unchanged
    // because the walk holds raw pointers.
    std::vector<const MenuItem*> pending = {this};
    std::unordered_set<const MenuItem*> seen;
    while (!pending.empty()) {
        const MenuItem* menu = pending.back();
        pending.pop_back();
        if (!seen.insert(menu).second) continue;
        for (auto item = menu->items_.rbegin(); item != menu->items_.rend(); ++item) {
            if (match(**item)) return *item;
        }
        // Pushed last to first, so the first item is the next one popped.
        for (auto item = menu->items_.rbegin(); item != menu->items_.rend(); ++item) pending.push_back(item->get());
    }
    return nullptr;
}

bool MenuItem::holds(const MenuItem& target) const {
    std::vector<const MenuItem*> pending = {this};
    std::unordered_set<const MenuItem*> seen;
    while (!pending.empty()) {
        const MenuItem* item = pending.back();
        pending.pop_back();
        // The walk starts at this object, so a menu counts as holding itself; insert relies on
        // that to refuse a menu put into itself.
        if (item == &target) return true;
        if (!seen.insert(item).second) continue;
        for (const std::shared_ptr<MenuItem>& child : item->items_) pending.push_back(child.get());
    }
    return false;
}

Result<MenuView> MenuItem::view() const {
    PERCH_ASSERT_UI_THREAD();
    MenuView view;
    std::size_t count = 0;
    PERCH_TRY(add_entries(view.entries, 1, count));
    return view;
}

// The shown menu is level 1, so a chain of 15 submenus below it passes and a sixteenth, at level
// 17, is refused even when empty.
Result<void> MenuItem::add_entries(std::vector<MenuEntry>& entries, std::size_t depth, std::size_t& count) const {
    if (depth > kMaxDepth)
        return Error{ErrorKind::limit, "the menu nests deeper than " + std::to_string(kMaxDepth) + " levels"};
    for (const std::shared_ptr<MenuItem>& item : items_) {
        // `count` is shared by the whole recursion: entry 5000 passes and 5001 fails. An item in
        // several submenus is expanded and counted at each place, so this bound also limits the
        // work that sharing can multiply.
        if (++count > kMaxShownEntries) {
            return Error{ErrorKind::limit, "the menu has more than " + std::to_string(kMaxShownEntries) + " entries"};
        }
        MenuEntry entry;
        entry.kind = entry_kind(item->kind());
        entry.key = item->key();
        entry.text = item->text;
        entry.enabled = item->enabled;
        entry.checked = item->checked;
        entry.accelerator = item->accelerator;
        if (item->icon) entry.icon = *item->icon;
        if (item->is_container()) {
            PERCH_TRY(item->add_entries(entry.children, depth + 1, count));
        }
        entries.push_back(std::move(entry));
    }
    return {};
}

std::shared_ptr<MenuItem> make_predefined_item(PredefinedAction action, std::string id) {
    const Predefined& known = predefined(action);
    auto item = std::make_shared<MenuItem>(MenuKind::predefined, std::move(id));
    item->action = action;
    item->text = std::string(known.text);
    // Both accelerator fields are set together or left unset together. `value()` expects success,
    // so the table's text must be something parse_accelerator accepts.
    if (!known.accelerator.empty()) {
        item->accelerator_text = std::string(known.accelerator);
        item->accelerator = parse_accelerator(known.accelerator).value();
    }
    return item;
}

std::shared_ptr<MenuItem> make_default_menu(const std::function<bool(PredefinedAction)>& available) {
    auto menu = std::make_shared<MenuItem>(MenuKind::menu, "");
    // Insert results can be ignored: the target is a container made here, the position is its end
    // and the item is new. A submenu with no available action is still added, empty.
    const auto submenu = [&](std::string text, std::initializer_list<std::optional<PredefinedAction>> actions) {
        auto sub = std::make_shared<MenuItem>(MenuKind::submenu, "");
        sub->text = std::move(text);
        bool separator_due = false;
        for (const std::optional<PredefinedAction>& action : actions) {
            if (!action) {
                // A gap is remembered and becomes a separator when another available action
                // follows. With Undo and Select All alone, Edit's two gaps leave one separator;
                // with Select All alone, the submenu is empty at both gaps and gets none.
                separator_due = !sub->items().empty();
                continue;
            }
            if (!available(*action)) continue;
            if (separator_due) {
                (void)sub->insert(sub->items().size(), std::make_shared<MenuItem>(MenuKind::separator, ""));
                separator_due = false;
            }
            (void)sub->insert(sub->items().size(), make_predefined_item(*action, ""));
        }
        (void)menu->insert(menu->items().size(), std::move(sub));
    };
    submenu("&File", {PredefinedAction::close_window, std::nullopt, PredefinedAction::quit});
    submenu("&Edit", {PredefinedAction::undo, PredefinedAction::redo, std::nullopt, PredefinedAction::cut,
                      PredefinedAction::copy, PredefinedAction::paste, std::nullopt, PredefinedAction::select_all});
    submenu("&Window", {PredefinedAction::minimize, PredefinedAction::maximize});
    return menu;
}

}  // namespace perch
