#pragma once

#include <gtk/gtk.h>

#include <chrono>

#include "shell/close/close_sequence.h"
#include "shell/platform/backend.h"

namespace perch::gtk {

struct NativeWindow;

// Tells the shell of a window's event; a failure of its handler stays here.
void report_window_event(BackendEvents& events, WindowId id, WindowEvent event);

// One window's close sequence, carried out with GTK and WebKitGTK. It lives
// as long as its window's entry; the engine's and the main loop's callbacks
// find it through its window, and find nothing once it has gone.
class WindowCloseGtk final : public CloseHost {
public:
    WindowCloseGtk(BackendEvents& events, WindowId id, NativeWindow& native);
    ~WindowCloseGtk() override;
    WindowCloseGtk(const WindowCloseGtk&) = delete;
    WindowCloseGtk& operator=(const WindowCloseGtk&) = delete;

    CloseSequence& sequence() { return sequence_; }

    void report_close_requested() override;
    bool has_engine() const override;
    void run_marker_script() override;
    void start_grace_timer(std::chrono::milliseconds delay) override;
    void stop_grace_timer() override;
    void request_close_later() override;
    void destroy_window() override;

private:
    BackendEvents& events_;
    WindowId id_;
    NativeWindow& native_;
    guint grace_timer_ = 0;
    CloseSequence sequence_{*this};
};

}  // namespace perch::gtk
