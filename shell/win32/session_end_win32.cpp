#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "os/standard_error.h"
#include "os/wide_text.h"
#include "shell/win32/backend_win32.h"
#include "shell/win32/shutdown_reason_win32.h"

namespace perch::win32 {

namespace {

// What the shutdown screen shows beside the program while it stores the
// pages' data (Windows shows it only when the end takes longer than it allows).
constexpr wchar_t kSavingReason[] = L"Saving the till's data\u2026";

}  // namespace

namespace {

std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
}

}  // namespace

// Once this returns, Windows may end the process at any moment, so everything
// the close button's way leaves to later happens in here: the notification-area
// icons go, the pages hear of the close and their windows go (each page gets
// the close button's grace), the engines close, so that their pages' pagehide
// runs, and their browser processes are given a bounded time to write what the
// pages stored.
// Windows lets a program take about 5 seconds before it offers to end it; the
// two waits together stay under that (kSessionEndCloseLimit + kBrowserExitLimit).
//
// Windows tells each top-level window of the program (the task window and
// every open window) and says only that the session may end once every
// program has answered, not how it counts a program's windows. So no window
// answers before the end is over: one told while another waits (its message
// comes inside that wait, on this thread) carries the same end through, to the
// same deadlines, and the one it interrupted then finds everything done.
void Win32Backend::end_session() {
    // A program without a visible window that holds up the end is ended
    // without a word; the reason keeps it on the shutdown screen, named, while
    // it saves. The first window told holds it until the end is over, however
    // the end leaves.
    std::optional<ShutdownReason> saving;
    if (!session_ended_) {
        saving.emplace(shutdown_reason_calls_, task_window_, kSavingReason);
        begin_session_end();
    }
    if (pump_until([this] { return windows_.empty(); }, time_left(windows_closed_by_), QuitRequest::waits) ==
        PumpOutcome::timed_out) {
        os::write_standard_error("[perch] a page did not let its window close before the session ended\n");
    }
    if (!stored_by_) stored_by_ = std::chrono::steady_clock::now() + kBrowserExitLimit;
    wait_for_browser_processes(time_left(*stored_by_));
}

void Win32Backend::begin_session_end() {
    session_ended_ = true;
    windows_closed_by_ = std::chrono::steady_clock::now() + kSessionEndCloseLimit;
    os::write_standard_error("[perch] Windows is ending the session: closing every window\n");

    // The icons go first: Windows may end the process during the waits,
    // and an icon whose program is gone stays in the notification area until
    // the pointer passes over it.
    trays_.reset();

    std::vector<HWND> open;
    for (const auto& [id, native] : windows_) open.push_back(native.window);
    for (HWND window : open) {
        // WM_CLOSE is the close button's way; a window that cannot be closed
        // by the cashier still goes with the session.
        const auto id = static_cast<WindowId>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto found = windows_.find(id);
        if (found == windows_.end()) continue;
        // A window whose engine is still starting has no page that waits to be
        // stored: it goes at once, and the start-up under way finds it gone
        // once its wait returns.
        found->second.close->sequence().end();
    }
}

void Win32Backend::register_for_restart() {
    if (std::exchange(registered_for_restart_, true)) return;
    // No arguments: the program starts as from its shortcut. Windows restarts
    // it only after it ran a minute, so a program that fails at once cannot loop.
    if (const HRESULT result = register_restart_(nullptr, 0); FAILED(result)) {
        os::write_standard_error("[perch] Windows will not start the program again after a crash or an update: " +
                                 os::win32_error_text(static_cast<unsigned long>(result)) + "\n");
    }
}

// Registered, the program comes back after a crash, a hang, an update's restart
// and an installer's Restart Manager; Windows' "restart apps after sign-in"
// brings back, too, what was registered when the session ended. A till the
// cashier closed (its last window) or that quit by itself has ended in the
// ordinary way and must stay closed, so that takes the registration back; the
// end of a session, which closes the windows too, keeps it.
void Win32Backend::withdraw_restart_registration() {
    if (!std::exchange(registered_for_restart_, false)) return;
    if (const HRESULT result = withdraw_restart_(); FAILED(result)) {
        os::write_standard_error("[perch] Windows may start the program again after it was closed: " +
                                 os::win32_error_text(static_cast<unsigned long>(result)) + "\n");
    }
}

}  // namespace perch::win32
