/*
 * Fills the buffer with getrandom, looping because a call can be interrupted by a signal or return
 * fewer bytes than asked; each pass resumes after those already filled.
 */
#include "os/random.h"

#include <sys/random.h>

#include <cerrno>

#include "os/os_error.h"

namespace perch::os {

Result<void> fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            return errno_error(code, "getrandom failed");
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace perch::os
