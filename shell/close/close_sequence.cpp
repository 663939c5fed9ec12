#include "shell/close/close_sequence.h"

namespace perch {

void CloseSequence::request() {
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
    host_.report_close_requested();
    if (!host_.has_engine()) {
        host_.destroy_window();
        return;
    }
    state_ = State::closing;
    host_.start_grace_timer(kCloseGrace);
    host_.run_marker_script();
}

void CloseSequence::end() {
    if (starting()) {
        host_.destroy_window();
        return;
    }
    request();
}

void CloseSequence::engine_starting() {
    if (state_ == State::open) state_ = State::starting;
}

bool CloseSequence::engine_start_ended() {
    if (!starting()) return false;
    const bool close_waits = state_ == State::starting_close_waits;
    state_ = State::open;
    if (close_waits) host_.request_close_later();
    return close_waits;
}

void CloseSequence::marker_ran() {
    if (state_ != State::closing) return;
    host_.stop_grace_timer();
    host_.destroy_window();
}

void CloseSequence::grace_ended() {
    if (state_ == State::closing) host_.destroy_window();
}

}  // namespace perch
