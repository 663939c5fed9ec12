/*
 * Formats Win32 codes and HRESULTs through one shared path: both public functions go to
 * system_error, which puts the caller's prefix before the text from win32_error_text.
 */
#include <windows.h>

#include <string>

#include "os/os_error.h"
#include "os/wide_text.h"

namespace perch::os {

std::string win32_error_text(unsigned long code, std::string_view unexplained) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `buffer`, hence
    // the cast. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length != 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return (text.empty() ? std::string(unexplained) : narrow(text)) + " (os error " + std::to_string(code) + ")";
}

namespace {

Error system_error(ErrorKind kind, unsigned long code, long kept, std::string_view what, std::string_view unexplained) {
    std::string message = what.empty() ? std::string() : std::string(what) + ": ";
    return Error{kind, message + win32_error_text(code, unexplained), kept};
}

}  // namespace

Error win32_error(unsigned long code, std::string_view what, std::string_view unexplained) {
    return system_error(ErrorKind::os, code, static_cast<long>(code), what, unexplained);
}

Error hresult_error(long result, std::string_view what, ErrorKind kind) {
    // The cast prints a negative HRESULT as its unsigned value, -2147467259 as 2147500037, while
    // the kept code stays signed.
    return system_error(kind, static_cast<unsigned long>(result), result, what, kUnexplainedWin32Error);
}

}  // namespace perch::os
