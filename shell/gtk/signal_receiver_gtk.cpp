#include "shell/gtk/signal_receiver_gtk.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace perch::gtk {

SignalReceiver::SignalReceiver(const sigset_t& signals) {
    if (pipe2(stop_, O_CLOEXEC) != 0) {
        failure_ = std::string("no pipe: ") + std::strerror(errno);
        return;
    }
    try {
        thread_ = std::thread([fd = stop_[0], signals] {
            pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
            char byte = 0;
            while (read(fd, &byte, 1) < 0 && errno == EINTR) {
            }
        });
    } catch (const std::system_error& refused) {
        failure_ = std::string("no thread: ") + refused.what();
    }
}

SignalReceiver::~SignalReceiver() {
    if (stop_[1] >= 0) close(stop_[1]);
    if (thread_.joinable()) thread_.join();
    if (stop_[0] >= 0) close(stop_[0]);
}

}  // namespace perch::gtk
