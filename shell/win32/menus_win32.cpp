/*
 * The menu and tray calls of the backend, none of which touches a window or the system. Those that
 * return a Result answer with an error the caller can pass on; those that return nothing do
 * nothing, so their callers hear nothing back.
 */
#include "shell/win32/backend_win32.h"

namespace perch::win32 {

void Win32Backend::run_edit_command_on_ui_thread(WindowId, EditCommand) {}

void Win32Backend::minimize_on_ui_thread(WindowId) {}

void Win32Backend::request_close_on_ui_thread(WindowId) {}

Result<void> Win32Backend::set_window_menu_on_ui_thread(WindowId, const MenuView*) {
    return Error{"window menus are not built on this backend yet"};
}

Result<void> Win32Backend::popup_menu_on_ui_thread(WindowId, const MenuView&, std::optional<Position>) {
    return Error{"pop-up menus are not built on this backend yet"};
}

Result<void> Win32Backend::show_tray_on_ui_thread(std::uint32_t, const TrayView&) {
    return Error{"notification-area icons are not built on this backend yet"};
}

void Win32Backend::remove_tray_on_ui_thread(std::uint32_t) {}

}  // namespace perch::win32
