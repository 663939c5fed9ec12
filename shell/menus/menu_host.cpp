/*
 * Shows menus and tray icons through the backend and remembers what is shown. A call that shows
 * something builds a view from the item first, passes it to the backend and records the item only
 * if both succeed, so the records match what the backend accepted. These records keep the items
 * alive, and they are what check_shown and the lookups by key go through. Changes to items are
 * gathered into one refresh posted to the UI thread.
 */
#include "shell/menus/menu_host.h"
#include "shell/base/ui_thread.h"

#include <algorithm>

namespace perch {

MenuHost::MenuHost(Backend& backend) : backend_(backend), self_(std::make_shared<MenuHost*>(this)) {}

MenuHost::~MenuHost() {
    PERCH_ASSERT_UI_THREAD();
    // The backend is held by reference and is called here, so it has to outlive the host.
    for (const std::shared_ptr<TrayIcon>& tray : trays_) backend_.remove_tray_on_ui_thread(tray->key());
}

Result<void> MenuHost::set_window_menu(WindowId window, std::shared_ptr<MenuItem> menu) {
    PERCH_ASSERT_UI_THREAD();
    // PERCH_TRY returns on an error, so a menu that cannot be built leaves the window's earlier
    // menu recorded.
    const MenuView view = PERCH_TRY(menu->view());
    PERCH_TRY(backend_.set_window_menu_on_ui_thread(window, &view));
    window_menus_[window] = std::move(menu);
    return {};
}

Result<void> MenuHost::set_app_menu(std::shared_ptr<MenuItem> menu, const std::vector<WindowId>& windows) {
    PERCH_ASSERT_UI_THREAD();
    const MenuView view = PERCH_TRY(menu->view());
    // The first failure ends the loop without undoing anything: if the second of three windows
    // fails, the first has the new menu and the other two keep their records. The pointer is
    // copied, since the windows share one menu.
    for (const WindowId window : windows) {
        PERCH_TRY(backend_.set_window_menu_on_ui_thread(window, &view));
        window_menus_[window] = menu;
    }
    return {};
}

Result<void> MenuHost::popup(WindowId window, std::shared_ptr<MenuItem> menu, std::optional<Position> at) {
    PERCH_ASSERT_UI_THREAD();
    const MenuView view = PERCH_TRY(menu->view());
    PERCH_TRY(backend_.popup_menu_on_ui_thread(window, view, at));
    // Kept after the call so that item_by_key can find the chosen item, until the window's next
    // pop-up menu replaces it.
    popups_[window] = std::move(menu);
    return {};
}

void MenuHost::window_destroyed(WindowId window) {
    PERCH_ASSERT_UI_THREAD();
    window_menus_.erase(window);
    popups_.erase(window);
}

void MenuHost::changed() {
    PERCH_ASSERT_UI_THREAD();
    // Ten changes before the posted task runs lead to one refresh.
    if (refresh_pending_) return;
    refresh_pending_ = true;
    // The task holds a weak pointer instead of the host. self_ is released with the host, so a
    // task that runs later gets null from lock() and does nothing.
    backend_.post_to_ui_thread([host = std::weak_ptr<MenuHost*>(self_)] {
        if (const std::shared_ptr<MenuHost*> alive = host.lock()) (*alive)->refresh();
    });
}

// A menu that cannot be shown any more keeps what the window shows now;
// check_shown keeps changes that would get there from being made.
void MenuHost::refresh() {
    PERCH_ASSERT_UI_THREAD();
    // Cleared before the work, so that a change made during the rebuild posts another refresh
    // instead of being lost.
    refresh_pending_ = false;
    for (const auto& [window, menu] : window_menus_) {
        // Errors are dropped for each menu separately, so one that fails does not keep the rest
        // from being updated.
        if (const Result<MenuView> view = menu->view()) (void)backend_.set_window_menu_on_ui_thread(window, &view.value());
    }
    for (const std::shared_ptr<TrayIcon>& tray : trays_) {
        if (tray->menu) (void)update_tray(*tray);
    }
}

Result<void> MenuHost::check_shown() const {
    PERCH_ASSERT_UI_THREAD();
    // Views are built only to see whether that works and are then thrown away; the first error is
    // returned.
    for (const std::shared_ptr<MenuItem>& menu : shown_menus()) {
        PERCH_TRY(menu->view());
    }
    return {};
}

// A menu shared by three windows is listed three times, which costs time but does not change what
// a search finds. The list owns its entries, so they stay alive while a caller goes through it.
std::vector<std::shared_ptr<MenuItem>> MenuHost::shown_menus() const {
    std::vector<std::shared_ptr<MenuItem>> menus;
    for (const auto& [window, menu] : window_menus_) menus.push_back(menu);
    for (const auto& [window, menu] : popups_) menus.push_back(menu);
    for (const std::shared_ptr<TrayIcon>& tray : trays_) {
        if (tray->menu) menus.push_back(tray->menu);
    }
    return menus;
}

Result<void> MenuHost::add_tray(std::shared_ptr<TrayIcon> tray) {
    PERCH_ASSERT_UI_THREAD();
    // The parameter hides the method of the same name, hence this->. An id has to be unique
    // because tray() and remove_tray() take the first match.
    if (this->tray(tray->id()))
        return Error{ErrorKind::invalid_argument, "a tray icon with id `" + tray->id() + "` already exists"};
    const TrayView view = PERCH_TRY(tray->view());
    PERCH_TRY(backend_.show_tray_on_ui_thread(tray->key(), view));
    trays_.push_back(std::move(tray));
    return {};
}

Result<void> MenuHost::update_tray(const TrayIcon& tray) {
    PERCH_ASSERT_UI_THREAD();
    // Callers may still hold an icon after remove_tray. The backend call below also serves to show
    // new icons, so without this test an update could bring a removed one back.
    if (tray.removed) return Error{ErrorKind::not_found, "the tray icon `" + tray.id() + "` was removed"};
    const TrayView view = PERCH_TRY(tray.view());
    return backend_.show_tray_on_ui_thread(tray.key(), view);
}

std::shared_ptr<TrayIcon> MenuHost::tray(std::string_view id) const {
    PERCH_ASSERT_UI_THREAD();
    const auto found = std::find_if(trays_.begin(), trays_.end(),
                                    [&](const std::shared_ptr<TrayIcon>& tray) { return tray->id() == id; });
    return found == trays_.end() ? nullptr : *found;
}

bool MenuHost::remove_tray(std::string_view id) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = std::find_if(trays_.begin(), trays_.end(),
                                    [&](const std::shared_ptr<TrayIcon>& tray) { return tray->id() == id; });
    if (found == trays_.end()) return false;
    // The icon is taken down and marked as removed while the list still owns it; erasing the entry
    // may release the last reference.
    backend_.remove_tray_on_ui_thread((*found)->key());
    (*found)->removed = true;
    trays_.erase(found);
    return true;
}

std::shared_ptr<MenuItem> MenuHost::item_by_key(std::uint32_t key) const {
    PERCH_ASSERT_UI_THREAD();
    // Only menus in the records are searched, so a key from a menu that has since been replaced
    // gives null. The returned pointer keeps the item alive for the caller.
    for (const std::shared_ptr<MenuItem>& menu : shown_menus()) {
        if (std::shared_ptr<MenuItem> item = menu->find_if([&](const MenuItem& candidate) { return candidate.key() == key; })) {
            return item;
        }
    }
    return nullptr;
}

std::shared_ptr<TrayIcon> MenuHost::tray_by_key(std::uint32_t key) const {
    PERCH_ASSERT_UI_THREAD();
    const auto found = std::find_if(trays_.begin(), trays_.end(),
                                    [&](const std::shared_ptr<TrayIcon>& tray) { return tray->key() == key; });
    return found == trays_.end() ? nullptr : *found;
}

}  // namespace perch
