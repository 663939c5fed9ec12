// The reason the shutdown screen shows beside the program while it holds up
// the end of the session, owned: whatever way the end leaves its scope, the
// reason goes with it.
#pragma once

#include <windows.h>

namespace perch::win32 {

// How the reason is given and taken back: ShutdownBlockReasonCreate and
// ShutdownBlockReasonDestroy, unless a test stands in (Wine has neither).
struct ShutdownReasonCalls {
    BOOL(WINAPI* create)(HWND window, LPCWSTR reason) = &ShutdownBlockReasonCreate;
    BOOL(WINAPI* destroy)(HWND window) = &ShutdownBlockReasonDestroy;
};

class ShutdownReason {
public:
    // Shows `reason` for `window`; a failure is written to standard error and
    // leaves nothing to take back.
    ShutdownReason(const ShutdownReasonCalls& calls, HWND window, LPCWSTR reason);
    ~ShutdownReason();
    ShutdownReason(const ShutdownReason&) = delete;
    ShutdownReason& operator=(const ShutdownReason&) = delete;

private:
    ShutdownReasonCalls calls_;
    HWND window_;
    bool shown_ = false;
};

}  // namespace perch::win32
