#pragma once

#include <string>
#include <string_view>

#include "os/utf16.h"

namespace perch::os {

// UTF-8 to and from the wide (UTF-16) text of the Win32 API.
inline std::wstring wide(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

inline std::string narrow(std::wstring_view text) {
    return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// The system's description of a Win32 error code, with the code; `unexplained`
// in place of the description when the system has none for the code.
inline constexpr std::string_view kUnexplainedWin32Error = "unknown error";
std::string win32_error_text(unsigned long code, std::string_view unexplained = kUnexplainedWin32Error);

}  // namespace perch::os
