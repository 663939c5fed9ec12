#include "shell/gtk/backend_gtk.h"

namespace perch::gtk {
namespace {

WebKitWebView* webview_of(const std::map<WindowId, NativeWindow>& windows, WindowId id) {
    const auto found = windows.find(id);
    return found == windows.end() ? nullptr : found->second.webview;
}

const char* editing_command(EditCommand command) {
    switch (command) {
        case EditCommand::undo: return WEBKIT_EDITING_COMMAND_UNDO;
        case EditCommand::redo: return WEBKIT_EDITING_COMMAND_REDO;
        case EditCommand::cut: return WEBKIT_EDITING_COMMAND_CUT;
        case EditCommand::copy: return WEBKIT_EDITING_COMMAND_COPY;
        case EditCommand::paste: return WEBKIT_EDITING_COMMAND_PASTE;
        case EditCommand::select_all: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    }
    return WEBKIT_EDITING_COMMAND_SELECT_ALL;
}

}  // namespace

void GtkBackend::run_edit_command_on_ui_thread(WindowId window, EditCommand command) {
    if (WebKitWebView* webview = webview_of(windows_, window)) {
        webkit_web_view_execute_editing_command(webview, editing_command(command));
    }
}

void GtkBackend::minimize_on_ui_thread(WindowId window) {
    const auto found = windows_.find(window);
    if (found != windows_.end() && found->second.minimizable) gtk_window_iconify(found->second.window);
}

void GtkBackend::request_close_on_ui_thread(WindowId window) {
    const auto found = windows_.find(window);
    if (found != windows_.end()) gtk_window_close(found->second.window);
}

Result<void> GtkBackend::set_window_menu_on_ui_thread(WindowId, const MenuView*) {
    return Error{"window menus are not built on this backend yet"};
}

Result<void> GtkBackend::popup_menu_on_ui_thread(WindowId, const MenuView&, std::optional<Position>) {
    return Error{"pop-up menus are not built on this backend yet"};
}

Result<void> GtkBackend::show_tray_on_ui_thread(std::uint32_t, const TrayView&) {
    return Error{"notification-area icons are not built on this backend yet"};
}

void GtkBackend::remove_tray_on_ui_thread(std::uint32_t) {}

}  // namespace perch::gtk
