#include "os/file_read.h"

#include <fcntl.h>
#include <unistd.h>

namespace perch::os {

FileRead read_whole_file(const std::string& path) {
    FileRead read;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        read.failure = FileReadFailure::cannot_open;
        return read;
    }
    unsigned char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            read.failure = FileReadFailure::cannot_read;
            break;
        }
        read.bytes.insert(read.bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return read;
}

}  // namespace perch::os
