#include "os/file_read.h"

#include <windows.h>

#include "os/wide_text.h"

namespace perch::os {

FileRead read_whole_file(const std::string& path) {
    FileRead read;
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        read.failure = FileReadFailure::cannot_open;
        return read;
    }
    unsigned char chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            read.failure = FileReadFailure::cannot_read;
            break;
        }
        if (got == 0) break;
        read.bytes.insert(read.bytes.end(), chunk, chunk + got);
    }
    CloseHandle(file);
    return read;
}

}  // namespace perch::os
