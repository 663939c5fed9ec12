/*
 * Carries out editing commands, minimising and closing for a window given by id, on the UI thread.
 * Each call looks the id up in windows_, and an id that is not there is silently ignored, so a
 * request may come after its window has gone.
 */
#include "shell/base/ui_thread.h"
#include "shell/gtk/backend_gtk.h"

namespace perch::gtk {
namespace {

// The pointer is borrowed from the window's entry; null when the id is unknown.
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
    // Reached only by a value outside the enumeration, as the switch returns for every command it
    // names.
    return WEBKIT_EDITING_COMMAND_SELECT_ALL;
}

}  // namespace

void GtkBackend::run_edit_command_on_ui_thread(WindowId window, EditCommand command) {
    PERCH_ASSERT_UI_THREAD();
    if (WebKitWebView* webview = webview_of(windows_, window)) {
        webkit_web_view_execute_editing_command(webview, editing_command(command));
    }
}

void GtkBackend::minimize_on_ui_thread(WindowId window) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(window);
    if (found != windows_.end() && found->second.minimizable) gtk_window_iconify(found->second.window);
}

void GtkBackend::request_close_on_ui_thread(WindowId window) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(window);
    // Asks as the close button does, through the window's delete-event, so a handler of that
    // signal still has its say.
    if (found != windows_.end()) gtk_window_close(found->second.window);
}

}  // namespace perch::gtk
