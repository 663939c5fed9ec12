#pragma once

#include <signal.h>

#include <memory>
#include <thread>

#include "shell/base/result.h"

namespace perch::gtk {

// A thread that only waits, with `signals` unblocked: the kernel hands a
// signal sent to the process to a thread that does not block it, so while the
// other threads block them, the handlers of `signals` run here.
class SignalReceiver {
public:
    // The running thread, or why it could not start.
    static Result<std::unique_ptr<SignalReceiver>> start(const sigset_t& signals);
    ~SignalReceiver();
    SignalReceiver(const SignalReceiver&) = delete;
    SignalReceiver& operator=(const SignalReceiver&) = delete;

private:
    SignalReceiver() = default;

    int stop_[2] = {-1, -1};  // closing the write end ends the thread
    std::thread thread_;
};

}  // namespace perch::gtk
