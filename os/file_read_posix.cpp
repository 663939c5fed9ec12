#include "os/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace perch::os {
namespace {

// "cannot <step> the <what> <path>", with the system's code: made once, for the rare failure.
[[gnu::cold, gnu::noinline]] Error file_error(const char* step, std::string_view what, const std::string& path,
                                              long code) {
    std::string message = "cannot ";
    message += step;
    message += " the ";
    message += what;
    message += ' ';
    message += path;
    return Error{ErrorKind::os, std::move(message), code};
}

}  // namespace

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path, std::string_view what) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return file_error("open", what, path, errno);
    std::vector<std::uint8_t> bytes;
    unsigned char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            const int code = errno;
            close(fd);
            return file_error("read", what, path, code);
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return bytes;
}

}  // namespace perch::os
