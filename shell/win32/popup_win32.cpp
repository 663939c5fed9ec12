// Pop-up menus of a window, opened where the page asks or at the pointer.
#include "shell/win32/popup_win32.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "shell/base/ui_thread.h"
#include "shell/win32/backend_win32.h"

namespace perch::win32 {

std::optional<std::uint32_t> track_popup_menu(HWND owner, const NativeMenu& menu, const ShortIds& ids, POINT at) {
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(owner);
    const UINT alignment = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const auto chosen = static_cast<UINT>(
        TrackPopupMenuEx(menu.handle(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | alignment, at.x, at.y, owner, nullptr));
    // The task switch the menu needs to close properly next time (documented with TrackPopupMenu).
    PostMessageW(owner, WM_NULL, 0, 0);
    if (chosen == 0) return std::nullopt;
    return ids.key_of(chosen);
}

std::uint32_t menu_icon_size(UINT dpi) { return static_cast<std::uint32_t>(GetSystemMetricsForDpi(SM_CXSMICON, dpi)); }

Result<void> Win32Backend::popup_menu_on_ui_thread(WindowId id, const MenuView& view, std::optional<Position> at) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found == windows_.end()) return Error{ErrorKind::not_found, "no such window"};
    struct Popup {
        ShortIds ids;
        NativeMenu menu;
    };
    auto popup = std::make_shared<Popup>();
    popup->menu = PERCH_TRY(
        build_native_menu(view, MenuForm::popup, popup->ids, menu_icon_size(GetDpiForWindow(found->second.window))));
    // The menu's own message loop must not run inside the engine's callback
    // that brought the page's call: it opens from the window's message loop.
    post_to_ui_thread([this, id, popup, at] {
        const auto window = windows_.find(id);
        if (window == windows_.end()) return;
        HWND owner = window->second.window;
        POINT point{};
        if (at) {
            // Any number a page sends stays a screen coordinate.
            const double scale = GetDpiForWindow(owner) / 96.0;
            const auto physical = [scale](double logical) {
                return static_cast<LONG>(std::lround(std::clamp(logical * scale, -1e6, 1e6)));
            };
            point = {physical(at->x), physical(at->y)};
            ClientToScreen(owner, &point);
        } else {
            GetCursorPos(&point);
        }
        if (const std::optional<std::uint32_t> key = track_popup_menu(owner, popup->menu, popup->ids, point)) {
            events_->on_menu_item_activated(id, *key);
        }
    });
    return {};
}

}  // namespace perch::win32
