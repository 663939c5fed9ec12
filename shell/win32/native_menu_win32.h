#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "shell/base/menu_view.h"
#include "shell/base/result.h"

namespace perch::win32 {

// 16-bit ids (never 0) for 32-bit keys: menu command ids (WM_COMMAND and
// TrackPopupMenuEx carry 16 bits) and notification-icon ids (their messages
// carry 16). A key keeps its id until it is forgotten, so that a choice made
// in a menu that was rebuilt meanwhile still finds its entry; a freed id comes
// back only after every other id has been handed out.
class ShortIds {
public:
    UINT id_for(std::uint32_t key);
    std::optional<std::uint32_t> key_of(UINT id) const;
    void forget(std::uint32_t key);
    // Forgets every key not in `keys`.
    void keep_only(const std::vector<std::uint32_t>& keys);

private:
    std::map<std::uint32_t, UINT> ids_;
    std::map<UINT, std::uint32_t> keys_;
    UINT next_ = 1;
};

enum class MenuForm { bar, popup };

// A native menu built from a MenuView: the menu with its submenus, the
// bitmaps of its icons (which a menu does not own), the keys its entries
// carry and the accelerators of the entries that can be chosen. Destroying it
// destroys all of them; it must not be attached to a window then.
class NativeMenu {
public:
    NativeMenu() = default;
    NativeMenu(NativeMenu&& other) noexcept { *this = std::move(other); }
    NativeMenu& operator=(NativeMenu&& other) noexcept;
    NativeMenu(const NativeMenu&) = delete;
    NativeMenu& operator=(const NativeMenu&) = delete;
    ~NativeMenu() { destroy(); }

    HMENU handle() const { return menu_; }
    const std::vector<std::uint32_t>& keys() const { return keys_; }
    const std::vector<std::pair<Accelerator, std::uint32_t>>& accelerators() const { return accelerators_; }

private:
    friend class MenuBuilder;
    friend Result<NativeMenu> build_native_menu(const MenuView& view, MenuForm form, ShortIds& ids,
                                                std::uint32_t icon_size);
    void destroy();

    HMENU menu_ = nullptr;
    std::vector<HBITMAP> bitmaps_;
    std::vector<std::uint32_t> keys_;
    std::vector<std::pair<Accelerator, std::uint32_t>> accelerators_;
};

// Builds `view` as a menu bar or a pop-up menu, its entries numbered through
// `ids` and their icons `icon_size` pixels square.
Result<NativeMenu> build_native_menu(const MenuView& view, MenuForm form, ShortIds& ids, std::uint32_t icon_size);

}  // namespace perch::win32
