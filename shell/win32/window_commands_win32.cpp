// What menu entries ask of a window: editing commands in its page, minimising and closing.
#include "shell/base/ui_thread.h"
#include "shell/win32/backend_win32.h"

namespace perch::win32 {
namespace {

const char* exec_command_name(EditCommand command) {
    switch (command) {
        case EditCommand::undo: return "undo";
        case EditCommand::redo: return "redo";
        case EditCommand::cut: return "cut";
        case EditCommand::copy: return "copy";
        case EditCommand::paste: return "paste";
        case EditCommand::select_all: return "selectAll";
    }
    return "selectAll";
}

// The engine has no editing-command call of its own: the command runs as the
// page's own execCommand, in the document of the focused frame where the page
// may reach it.
std::string edit_command_script(EditCommand command) {
    return std::string("(() => { let d = document; try { while (d.activeElement && d.activeElement.contentDocument) "
                       "d = d.activeElement.contentDocument; } catch (e) {} d.execCommand('") +
           exec_command_name(command) + "'); })();";
}

}  // namespace

void Win32Backend::run_edit_command_on_ui_thread(WindowId id, EditCommand command) {
    PERCH_ASSERT_UI_THREAD();
    evaluate_script_on_ui_thread(id, edit_command_script(command));
}

void Win32Backend::minimize_on_ui_thread(WindowId id) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found != windows_.end() && found->second.minimizable) ShowWindow(found->second.window, SW_MINIMIZE);
}

// Through the window's own close path: the page hears of it first, as with the close button.
void Win32Backend::request_close_on_ui_thread(WindowId id) {
    PERCH_ASSERT_UI_THREAD();
    const auto found = windows_.find(id);
    if (found != windows_.end()) PostMessageW(found->second.window, WM_CLOSE, 0, 0);
}

}  // namespace perch::win32
