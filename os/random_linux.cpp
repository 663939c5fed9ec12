#include "os/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace perch::os {

Result<void> fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            return Error{std::string("getrandom failed: ") + std::strerror(code), code};
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace perch::os
