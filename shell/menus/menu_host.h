#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menus/menu_item.h"
#include "shell/menus/tray_icon.h"
#include "shell/platform/backend.h"

namespace perch {

// The menus and tray icons the shell shows: each window's menu bar, the menu
// every window gets, the last pop-up menu of each window and the notification-
// area icons. What is shown here stays alive while shown, whatever pages release.
// UI thread only.
class MenuHost {
public:
    explicit MenuHost(Backend& backend);
    ~MenuHost();
    MenuHost(const MenuHost&) = delete;
    MenuHost& operator=(const MenuHost&) = delete;

    Result<void> set_window_menu(WindowId window, std::shared_ptr<MenuItem> menu);
    // Makes `menu` the menu of every window in `windows`.
    Result<void> set_app_menu(std::shared_ptr<MenuItem> menu, const std::vector<WindowId>& windows);
    Result<void> popup(WindowId window, std::shared_ptr<MenuItem> menu, std::optional<Position> at);
    void window_destroyed(WindowId window);

    // Something in a menu changed: every shown menu is rebuilt once, soon.
    void changed();
    // Whether every shown menu can still be shown (not too deep, not too big).
    Result<void> check_shown() const;

    Result<void> add_tray(std::shared_ptr<TrayIcon> tray);
    // Shows the tray icon's new state.
    Result<void> update_tray(const TrayIcon& tray);
    std::shared_ptr<TrayIcon> tray(std::string_view id) const;
    bool remove_tray(std::string_view id);

    // The item behind a key a native menu reported, among the shown menus.
    std::shared_ptr<MenuItem> item_by_key(std::uint32_t key) const;
    std::shared_ptr<TrayIcon> tray_by_key(std::uint32_t key) const;
    std::uint32_t next_tray_key() { return next_tray_key_++; }

private:
    void refresh();
    std::vector<std::shared_ptr<MenuItem>> shown_menus() const;

    Backend& backend_;
    std::map<WindowId, std::shared_ptr<MenuItem>> window_menus_;
    std::map<WindowId, std::shared_ptr<MenuItem>> popups_;
    std::vector<std::shared_ptr<TrayIcon>> trays_;
    std::uint32_t next_tray_key_ = 1;
    bool refresh_pending_ = false;
    std::shared_ptr<MenuHost*> self_;  // lets a posted refresh find out that the host is gone
};

}  // namespace perch
