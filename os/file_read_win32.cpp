#include "os/file_read.h"

#include <windows.h>

#include "os/file_read_error.h"
#include "os/wide_text.h"

namespace perch::os {

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path, std::string_view what) {
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file_read_error("open", what, path, static_cast<long>(GetLastError()));
    std::vector<std::uint8_t> bytes;
    unsigned char chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            const DWORD code = GetLastError();
            CloseHandle(file);
            return file_read_error("read", what, path, static_cast<long>(code));
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    CloseHandle(file);
    return bytes;
}

}  // namespace perch::os
