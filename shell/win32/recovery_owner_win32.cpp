// The backend's part in its windows' recovery (shell/win32/recovery_win32.h):
// an engine made again in its window, and the events that reach every window.
#include "os/standard_error.h"
#include "shell/win32/backend_win32.h"

namespace perch::win32 {

void Win32Backend::remake_engine(WindowId id) {
    auto found = windows_.find(id);
    if (found == windows_.end() || !found->second.spec || !found->second.close->sequence().may_start_engine()) return;
    NativeWindow& native = found->second;
    native.recovery->engine_replaced();
    close_webview(id, native);
    native.environment = Com<ICoreWebView2Environment>();
    if (auto host = create_host(native); !host) {
        os::write_standard_error("[perch] the web engine could not be made again: " + host.error().message + "\n");
        native.recovery->engine_start_failed();
        return;
    }
    resize_webview(native);
    native.close->sequence().engine_starting();
    const WindowSpec spec = *native.spec;
    const std::vector<std::string> scripts = native.scripts;
    // Made showing nothing: the driver opens what the old engine showed once it has started.
    const Result<void> made = create_webview(id, native, spec, std::string(), scripts);
    found = windows_.find(id);  // the window may have been closed while the engine started
    if (found == windows_.end()) return;
    NativeWindow& after = found->second;
    // A close asked for meanwhile is asked for again: the window starts nothing more.
    const bool close_waits = after.close->sequence().engine_start_ended();
    if (!made) {
        os::write_standard_error("[perch] the web engine could not be made again: " + made.error().message + "\n");
        close_webview(id, after);
        after.environment = Com<ICoreWebView2Environment>();
        if (close_waits) return;
        after.recovery->engine_start_failed();
        return;
    }
    if (close_waits) return;
    after.recovery->engine_started();
    // The scanner types into the page again when the frame has the keyboard.
    if (GetActiveWindow() == after.window && !after.recovery->notice().shown()) focus_webview(after);
}

void Win32Backend::on_browser_process_exited(ICoreWebView2Environment* environment) {
    for (auto& [id, native] : windows_) {
        if (native.environment.get() == environment && native.recovery) native.recovery->browser_process_exited();
    }
}

void Win32Backend::on_network_changed(bool available) {
    for (auto& [id, native] : windows_) {
        if (native.recovery) native.recovery->network_changed(available);
    }
}

}  // namespace perch::win32
