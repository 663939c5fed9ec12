#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/base/image.h"
#include "shell/base/menu_view.h"
#include "shell/base/ui_thread.h"
#include "shell/menus/menu_item.h"

namespace perch {

// A notification-area icon a page made. UI thread only.
class TrayIcon {
public:
    TrayIcon(std::string id, std::uint32_t key) : id_(std::move(id)), key_(key) {}

    const std::string& id() const { return id_; }
    // The number the backend knows the icon by.
    std::uint32_t key() const { return key_; }

    std::shared_ptr<const Image> icon;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    std::shared_ptr<MenuItem> menu;
    bool visible = true;
    bool menu_on_left_click = true;
    std::optional<std::string> temp_dir;
    bool removed = false;  // taken out of the notification area; its resource id may outlive it

    Result<TrayView> view() const {
        PERCH_ASSERT_UI_THREAD();
        TrayView view;
        if (icon) view.icon = *icon;
        view.tooltip = tooltip;
        view.title = title;
        if (menu) {
            view.menu = PERCH_TRY(menu->view());
        }
        view.visible = visible;
        view.menu_on_left_click = menu_on_left_click;
        view.temp_dir = temp_dir;
        return view;
    }

private:
    std::string id_;
    std::uint32_t key_;
};

}  // namespace perch
