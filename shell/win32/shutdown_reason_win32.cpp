/*
 * Ties the shutdown reason to an object's lifetime, with shown_ carrying the outcome of the create
 * call to the destructor.
 */
#include "shell/win32/shutdown_reason_win32.h"

#include "os/standard_error.h"
#include "os/wide_text.h"

namespace perch::win32 {

ShutdownReason::ShutdownReason(const ShutdownReasonCalls& calls, HWND window, LPCWSTR reason)
    : calls_(calls),
      window_(window) {
    shown_ = calls_.create(window_, reason) != FALSE;
    // Failure is neither thrown nor returned, so the caller carries on without a reason.
    if (!shown_) {
        os::write_standard_error("[perch] the shutdown screen cannot say that the till is saving: " +
                                 os::win32_error_text(GetLastError()) + "\n");
    }
}

ShutdownReason::~ShutdownReason() {
    if (shown_) calls_.destroy(window_);
}

}  // namespace perch::win32
