/*
 * Parks a thread in read() on a pipe that is never written to; closing the write end makes that
 * read return 0 and the thread finish.
 */
#include "shell/gtk/signal_receiver_gtk.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "os/os_error.h"

namespace perch::gtk {

Result<std::unique_ptr<SignalReceiver>> SignalReceiver::start(const sigset_t& signals) {
    std::unique_ptr<SignalReceiver> receiver(new SignalReceiver());
    if (pipe2(receiver->stop_, O_CLOEXEC) != 0) return os::errno_error(errno, "no pipe");
    try {
        receiver->thread_ = std::thread([fd = receiver->stop_[0], signals] {
            pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
            char byte = 0;
            // A signal handler run on this thread can interrupt read(), which must not end the
            // wait.
            while (read(fd, &byte, 1) < 0 && errno == EINTR) {
            }
        });
    } catch (const std::system_error& refused) {
        return Error{ErrorKind::os, std::string("no thread: ") + refused.what(), refused.code().value()};
    }
    return receiver;
}

SignalReceiver::~SignalReceiver() {
    // This order is needed: join() would hang with the write end open, and the thread reads
    // stop_[0] until joined.
    if (stop_[1] >= 0) close(stop_[1]);
    if (thread_.joinable()) thread_.join();
    if (stop_[0] >= 0) close(stop_[0]);
}

}  // namespace perch::gtk
