/*
 * Carries out the single steps of closing one window: telling the program, running a marker script
 * in the engine, timing the grace period and destroying the window. Each method does one step on
 * the UI thread against the window's entry, and the close sequence held by the object is what they
 * serve. The marker's completion comes back to that sequence through a task posted to the UI
 * thread, while the timer and the later close request arrive as window messages.
 */
#include "shell/win32/window_close_win32.h"

#include "os/callback_guard.h"
#include "shell/base/ui_thread.h"
#include "shell/win32/backend_win32.h"

namespace perch::win32 {

WindowCloseWin32::WindowCloseWin32(Backend& backend, BackendEvents& events, WindowId id, NativeWindow& native)
    : backend_(backend),
      events_(events),
      id_(id),
      native_(native) {}

void WindowCloseWin32::report_close_requested() {
    PERCH_ASSERT_UI_THREAD();
    run_guarded("a window event", [&] { events_.on_window_event(id_, {WindowEvent::Kind::close_requested, {}, {}}); });
}

bool WindowCloseWin32::has_engine() const {
    PERCH_ASSERT_UI_THREAD();
    return static_cast<bool>(native_.webview);
}

void WindowCloseWin32::run_marker_script() {
    // Call this while has_engine() is true: the webview pointer is used without a check.
    PERCH_ASSERT_UI_THREAD();
    // The window (and with it the engine) goes after the completion has
    // returned: destroying it inside would close the engine under its own call.
    // A failed script ends the wait as well.
    native_.webview->ExecuteScript(L"void 0",
                                   Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
                                       IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                       [&backend = backend_, close = weak_from_this()](HRESULT, LPCWSTR) {
                                           // The weak pointer covers the time the script and the
                                           // posted task are pending: if the window's entry has
                                           // gone by then, lock() gives null and the task does
                                           // nothing.
                                           backend.post_to_ui_thread([close] {
                                               if (const auto alive = close.lock()) alive->sequence().marker_ran();
                                           });
                                           return S_OK;
                                       })
                                       .get());
}

void WindowCloseWin32::start_grace_timer(std::chrono::milliseconds delay) {
    PERCH_ASSERT_UI_THREAD();
    // Setting the timer again under the same id replaces the pending one, so the delay starts
    // over. It repeats until stop_grace_timer() kills it.
    SetTimer(native_.window, kGraceTimer, static_cast<UINT>(delay.count()), nullptr);
}

void WindowCloseWin32::stop_grace_timer() {
    PERCH_ASSERT_UI_THREAD();
    KillTimer(native_.window, kGraceTimer);
}

void WindowCloseWin32::request_close_later() {
    PERCH_ASSERT_UI_THREAD();
    // Posted rather than sent, so WM_CLOSE is handled from the message loop after the current call
    // has returned.
    PostMessageW(native_.window, WM_CLOSE, 0, 0);
}

void WindowCloseWin32::destroy_window() {
    PERCH_ASSERT_UI_THREAD();
    // DestroyWindow has WM_DESTROY handled before it returns, so no member is touched after it.
    DestroyWindow(native_.window);
}

}  // namespace perch::win32
