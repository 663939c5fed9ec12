#pragma once

#include <signal.h>

#include <optional>
#include <string>
#include <thread>

namespace perch::gtk {

// A thread that only waits, with `signals` unblocked: the kernel hands a
// signal sent to the process to a thread that does not block it, so while the
// other threads block them, the handlers of `signals` run here.
class SignalReceiver {
public:
    explicit SignalReceiver(const sigset_t& signals);
    ~SignalReceiver();
    SignalReceiver(const SignalReceiver&) = delete;
    SignalReceiver& operator=(const SignalReceiver&) = delete;

    // Why the thread could not start; nothing while it runs.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    std::optional<std::string> failure_;
    int stop_[2] = {-1, -1};  // closing the write end ends the thread
    std::thread thread_;
};

}  // namespace perch::gtk
