/*
 * Turns a MenuView into a native menu and keeps the two-way map between entry keys and 16-bit
 * command ids. build_native_menu creates the top menu and lets a MenuBuilder fill it recursively,
 * which records bitmaps, keys and accelerators in the NativeMenu as it goes. That object owns the
 * handles from the start, so a build that fails halfway frees what it made when it goes out of
 * scope. The ShortIds belong to the caller and keep the ids handed out before a failure.
 */
#include "shell/win32/native_menu_win32.h"

#include <algorithm>
#include <set>
#include <string>

#include "os/os_error.h"
#include "os/wide_text.h"
#include "shell/win32/icon_win32.h"
#include "shell/win32/menu_keys_win32.h"

namespace perch::win32 {

UINT ShortIds::id_for(std::uint32_t key) {
    if (const auto found = ids_.find(key); found != ids_.end()) return found->second;
    // Far fewer than 65535 keys hold an id at once, so a free one is always near.
    while (next_ == 0 || keys_.contains(next_)) next_ = next_ == 0xFFFF ? 1 : next_ + 1;
    const UINT id = next_;
    // Moves on even if the id is freed soon after, which delays its reuse. After 65535 comes 1: 0
    // is skipped because TrackPopupMenuEx returns it when nothing was chosen.
    next_ = next_ == 0xFFFF ? 1 : next_ + 1;
    // The two maps mirror each other, so every change must be made in both.
    ids_.emplace(key, id);
    keys_.emplace(id, key);
    return id;
}

std::optional<std::uint32_t> ShortIds::key_of(UINT id) const {
    const auto found = keys_.find(id);
    if (found == keys_.end()) return std::nullopt;
    return found->second;
}

void ShortIds::forget(std::uint32_t key) {
    const auto found = ids_.find(key);
    if (found == ids_.end()) return;
    keys_.erase(found->second);
    ids_.erase(found);
}

// Keys in the list that hold no id yet are not given one here.
void ShortIds::keep_only(const std::vector<std::uint32_t>& keys) {
    const std::set<std::uint32_t> kept(keys.begin(), keys.end());
    for (auto entry = ids_.begin(); entry != ids_.end();) {
        if (kept.contains(entry->first)) {
            ++entry;
            continue;
        }
        // The reverse entry goes first, while the id can still be read from this one.
        keys_.erase(entry->second);
        entry = ids_.erase(entry);
    }
}

NativeMenu& NativeMenu::operator=(NativeMenu&& other) noexcept {
    if (this == &other) return *this;
    // Frees the menu held so far. The move constructor comes through here too, with an empty
    // object that has nothing to free.
    destroy();
    menu_ = std::exchange(other.menu_, nullptr);
    bitmaps_ = std::move(other.bitmaps_);
    // A moved-from vector may still hold elements; clearing it keeps the other object's destructor
    // from deleting bitmaps that now belong here.
    other.bitmaps_.clear();
    keys_ = std::move(other.keys_);
    accelerators_ = std::move(other.accelerators_);
    return *this;
}

void NativeMenu::destroy() {
    // The menu goes before the bitmaps, because its items still refer to them.
    if (menu_ != nullptr) DestroyMenu(menu_);  // submenus with it
    menu_ = nullptr;
    for (HBITMAP bitmap : bitmaps_) DeleteObject(bitmap);
    bitmaps_.clear();
}

namespace {

Error system_error(const std::string& what) { return os::win32_error(GetLastError(), what); }

// The entry's text as the menu shows it: the page's text (its '&' marks kept,
// a tab made a space so that only the accelerator stands after one) and the
// accelerator after a tab.
std::wstring shown_text(const MenuEntry& entry) {
    // For example, the text "Save<tab>as" with Ctrl+S becomes "Save as<tab>Ctrl+S".
    std::wstring text = os::wide(entry.text);
    std::replace(text.begin(), text.end(), L'\t', L' ');
    if (entry.accelerator) text += L"\t" + accelerator_text(*entry.accelerator);
    return text;
}

}  // namespace

class MenuBuilder {
public:
    MenuBuilder(NativeMenu& menu, ShortIds& ids, std::uint32_t icon_size, MenuForm form)
        : menu_(menu), ids_(ids), icon_size_(icon_size), form_(form) {}

    // Appends the entries in order and stops at the first error, leaving those already added in
    // the target for its owner to destroy. Once an entry above is disabled, choosable is false for
    // everything below it.
    Result<void> add_entries(HMENU target, const std::vector<MenuEntry>& entries, bool choosable) {
        for (const MenuEntry& entry : entries) {
            PERCH_TRY(add_entry(target, entry, choosable));
        }
        return {};
    }

private:
    Result<void> add_entry(HMENU target, const MenuEntry& entry, bool choosable) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        if (entry.kind == MenuEntry::Kind::separator) {
            info.fMask = MIIM_FTYPE;
            info.fType = MFT_SEPARATOR;
            return insert(target, info);
        }
        // A window's bar would show an accelerator that no key press could
        // ever reach: keys typed in the page go to the engine first.
        if (form_ == MenuForm::bar && entry.accelerator && !engine_reports(*entry.accelerator)) {
            return Error{ErrorKind::invalid_argument,
                         "the accelerator " + os::narrow(accelerator_text(*entry.accelerator)) +
                             " cannot work in a window's menu: the web engine hands the window only keys pressed with "
                             "Ctrl or Alt, and keys that type no character"};
        }
        // Must live until the insert, as info holds only a pointer to it.
        std::wstring text = shown_text(entry);
        info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_STATE;
        info.fType = MFT_STRING;
        info.dwTypeData = text.data();
        info.fState = (entry.enabled ? MFS_ENABLED : MFS_DISABLED) |
                      (entry.kind == MenuEntry::Kind::check && entry.checked ? MFS_CHECKED : MFS_UNCHECKED);
        if (entry.icon && entry.kind != MenuEntry::Kind::check) {
            Result<HBITMAP> bitmap = menu_bitmap_from_rgba(*entry.icon, icon_size_);
            if (!bitmap) return bitmap.error().within("a menu entry's icon could not be made");
            // Recorded before the insert, so the bitmap is freed with the menu even if a later
            // step fails.
            menu_.bitmaps_.push_back(bitmap.value());
            info.fMask |= MIIM_BITMAP;
            info.hbmpItem = bitmap.value();
        }
        // Submenus and disabled entries are listed too, a submenu ahead of its children;
        // separators never get this far.
        menu_.keys_.push_back(entry.key);
        if (entry.kind == MenuEntry::Kind::submenu) {
            HMENU submenu = CreatePopupMenu();
            if (submenu == nullptr) return system_error("the system could not create a submenu");
            // Until it is inserted, the submenu belongs to no menu and has to be destroyed here on
            // failure. Afterwards its parent destroys it.
            if (Result<void> added = add_entries(submenu, entry.children, choosable && entry.enabled); !added) {
                DestroyMenu(submenu);
                return added;
            }
            info.fMask |= MIIM_SUBMENU;
            info.hSubMenu = submenu;
            Result<void> inserted = insert(target, info);
            // The insert has already read the last error, so this call cannot overwrite it.
            if (!inserted) DestroyMenu(submenu);
            return inserted;
        }
        // Only entries that open no submenu take a command id.
        info.fMask |= MIIM_ID;
        info.wID = ids_.id_for(entry.key);
        // An enabled entry inside a disabled submenu arrives with choosable false, so its shortcut
        // is shown but not registered.
        if (entry.accelerator && entry.enabled && choosable) menu_.accelerators_.emplace_back(*entry.accelerator, entry.key);
        return insert(target, info);
    }

    static Result<void> insert(HMENU target, const MENUITEMINFOW& info) {
        // TRUE makes the second argument a position; the current item count as position appends.
        if (!InsertMenuItemW(target, static_cast<UINT>(GetMenuItemCount(target)), TRUE, &info)) {
            return system_error("the system refused a menu entry");
        }
        return {};
    }

    NativeMenu& menu_;
    ShortIds& ids_;
    std::uint32_t icon_size_;
    MenuForm form_;
};

Result<NativeMenu> build_native_menu(const MenuView& view, MenuForm form, ShortIds& ids, std::uint32_t icon_size) {
    NativeMenu menu;
    menu.menu_ = form == MenuForm::bar ? CreateMenu() : CreatePopupMenu();
    if (menu.menu_ == nullptr) return system_error("the system could not create a menu");
    MenuBuilder builder(menu, ids, icon_size, form);
    PERCH_TRY(builder.add_entries(menu.menu_, view.entries, true));
    return menu;
}

}  // namespace perch::win32
