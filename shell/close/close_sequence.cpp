#include "shell/close/close_sequence.h"

namespace perch {

CloseSequence::~CloseSequence() {
    if (destroyed_ != nullptr) *destroyed_ = true;
}

void CloseSequence::request() {
    PERCH_ASSERT_UI_THREAD();
    switch (state_) {
        case State::closing:
        case State::starting_close_waits:
            return;
        case State::starting:
            // Destroying the window now would pull it from under the start-up.
            state_ = State::starting_close_waits;
            return;
        case State::open:
            break;
    }
    // Closing before the shell's handler runs: a request or an end it makes
    // (or one that comes in a loop it runs) finds the close underway. The
    // window may even go inside it, and with it this sequence.
    state_ = State::closing;
    bool destroyed = false;
    destroyed_ = &destroyed;
    host_.report_close_requested();
    if (destroyed) return;
    destroyed_ = nullptr;
    if (!host_.has_engine()) {
        host_.destroy_window();
        return;
    }
    host_.start_grace_timer(kCloseGrace);
    host_.run_marker_script();
}

void CloseSequence::end() {
    PERCH_ASSERT_UI_THREAD();
    if (starting()) {
        host_.destroy_window();
        return;
    }
    request();
}

void CloseSequence::engine_starting() {
    PERCH_ASSERT_UI_THREAD();
    if (state_ == State::open) state_ = State::starting;
}

bool CloseSequence::engine_start_ended() {
    PERCH_ASSERT_UI_THREAD();
    if (!starting()) return false;
    const bool close_waits = state_ == State::starting_close_waits;
    state_ = State::open;
    if (close_waits) host_.request_close_later();
    return close_waits;
}

void CloseSequence::marker_ran() {
    PERCH_ASSERT_UI_THREAD();
    if (state_ != State::closing) return;
    host_.stop_grace_timer();
    host_.destroy_window();
}

void CloseSequence::grace_ended() {
    PERCH_ASSERT_UI_THREAD();
    if (state_ == State::closing) host_.destroy_window();
}

}  // namespace perch
