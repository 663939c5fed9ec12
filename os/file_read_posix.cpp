#include "os/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/file_read_error.h"

namespace perch::os {

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path, std::string_view what) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return file_read_error("open", what, path, errno);
    std::vector<std::uint8_t> bytes;
    unsigned char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            const int code = errno;
            close(fd);
            return file_read_error("read", what, path, code);
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return bytes;
}

}  // namespace perch::os
