#include <windows.h>

#include <algorithm>

#include "os/standard_error.h"

namespace perch::os {

// A GUI program has no console: the standard error handle is whatever the
// parent passed (a pipe, a file) or nothing. Writes go there only when it exists.
void prepare_standard_streams() {}

void write_standard_error(std::string_view text) {
    const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 20));
        if (!WriteFile(stream, text.data(), chunk, &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

}  // namespace perch::os
