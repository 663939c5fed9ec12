#pragma once

// The way one window closes, whatever asked for it (its close button, the
// page's window.close(), the menu, an end of the program from outside): the
// page hears of the request first, and the window goes once the engine has
// run a marker script queued after the listeners' calls (scripts run in the
// order they were queued), or after a grace period if the page does not
// answer. A close asked for while the window's engine is still starting waits
// for the start to end, so that the page can hear of it.
//
// Every decision lives here; a backend carries out the actions below. All
// calls come on the UI thread.

#include <chrono>

#include "shell/base/ui_thread.h"

namespace perch {

// How long a page's close-requested listeners have before the window goes anyway.
inline constexpr std::chrono::milliseconds kCloseGrace{1000};

// What a backend does for one window's close sequence.
class CloseHost {
public:
    virtual ~CloseHost() = default;
    // Tells the shell that the window was asked to close (its page's listeners
    // hear of it). A failure of the shell's handler stays inside the host.
    virtual void report_close_requested() = 0;
    // Whether the window has a web engine whose page can hear of the close.
    virtual bool has_engine() const = 0;
    // Queues a script that does nothing behind everything queued before it;
    // the host calls `marker_ran` on a later turn of the loop once the engine
    // has run it or failed to. A marker the engine refuses outright is left to
    // the grace period.
    virtual void run_marker_script() = 0;
    // Arms or disarms the one grace timer; the host calls `grace_ended` when it fires.
    virtual void start_grace_timer(std::chrono::milliseconds delay) = 0;
    virtual void stop_grace_timer() = 0;
    // Asks for the window's close again on a later turn of the loop, as its
    // close button does.
    virtual void request_close_later() = 0;
    // Destroys the native window with its engine. The host may destroy the
    // sequence itself inside this call (or inside `report_close_requested`):
    // the sequence touches nothing of itself after either.
    virtual void destroy_window() = 0;
};

class CloseSequence {
public:
    explicit CloseSequence(CloseHost& host) : host_(host) {}
    ~CloseSequence();
    CloseSequence(const CloseSequence&) = delete;
    CloseSequence& operator=(const CloseSequence&) = delete;

    // The window was asked to close: its close button, the page, the menu, a
    // signal. A request while one is underway changes nothing.
    void request();
    // The program is ending (the end of the session): a window whose engine is
    // still starting has no page that waits to be stored, so it goes at once;
    // any other goes as `request` says.
    void end();

    // The window's engine starts (again); closes asked for meanwhile wait.
    void engine_starting();
    // The start ended, well or not. True when a close was asked for meanwhile:
    // it has been asked for again, and the window should start nothing more.
    bool engine_start_ended();

    // The engine ran the marker script, or failed to.
    void marker_ran();
    void grace_ended();

    // Whether the window may start its engine (again): not while it starts or closes.
    bool may_start_engine() const {
        PERCH_ASSERT_UI_THREAD();
        return state_ == State::open;
    }

private:
    enum class State { open, starting, starting_close_waits, closing };
    bool starting() const { return state_ == State::starting || state_ == State::starting_close_waits; }

    CloseHost& host_;
    State state_ = State::open;
    // Set while the shell's handler of a request runs; tells the request that
    // the window, and this sequence with it, went inside the handler.
    bool* destroyed_ = nullptr;
};

}  // namespace perch
