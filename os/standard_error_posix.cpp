/*
 * Repairs closed standard descriptors and writes to standard error, continuing after partial
 * writes. The repair must come before other files are opened, or they could take descriptors 0 to
 * 2.
 */
#include "os/standard_error.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace perch::os {

void prepare_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            // open returns the lowest free descriptor, normally `fd` itself, and then there is
            // nothing to duplicate or close.
            if (null_fd >= 0 && null_fd != fd) {
                dup2(null_fd, fd);
                close(null_fd);
            }
        }
    }
    signal(SIGPIPE, SIG_IGN);
}

void write_standard_error(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // no usable standard error stream: the text is discarded
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace perch::os
