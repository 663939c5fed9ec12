#pragma once

#include <windows.h>

#include <chrono>
#include <memory>

#include "shell/close/close_sequence.h"
#include "shell/platform/backend.h"

namespace perch::win32 {

struct NativeWindow;

// One window's close sequence, carried out with Win32 and WebView2. It lives
// as long as its window's entry; the engine's callbacks reach it only while it does.
class WindowCloseWin32 final : public CloseHost, public std::enable_shared_from_this<WindowCloseWin32> {
public:
    // The grace period's timer on the window; it fires as WM_TIMER with this id.
    static constexpr UINT_PTR kGraceTimer = 1;

    WindowCloseWin32(Backend& backend, BackendEvents& events, WindowId id, NativeWindow& native);
    WindowCloseWin32(const WindowCloseWin32&) = delete;
    WindowCloseWin32& operator=(const WindowCloseWin32&) = delete;

    CloseSequence& sequence() { return sequence_; }

    void report_close_requested() override;
    bool has_engine() const override;
    void run_marker_script() override;
    void start_grace_timer(std::chrono::milliseconds delay) override;
    void stop_grace_timer() override;
    void request_close_later() override;
    void destroy_window() override;

private:
    Backend& backend_;
    BackendEvents& events_;
    WindowId id_;
    NativeWindow& native_;
    CloseSequence sequence_{*this};
};

}  // namespace perch::win32
