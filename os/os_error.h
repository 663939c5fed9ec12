#pragma once

#include <string_view>

#include "shell/base/result.h"

#ifdef _WIN32
#include "os/wide_text.h"
#else
typedef struct _GError GError;
#endif

namespace perch::os {

// A failed call's error as an Error: "<what>: <the system's text> (os error
// <code>)", without "<what>: " when `what` is empty; the code is kept.
#ifdef _WIN32
// `unexplained` stands in for the system's text when it has none for the code.
Error win32_error(unsigned long code, std::string_view what = {},
                  std::string_view unexplained = kUnexplainedWin32Error);
// The same for an HRESULT, of `kind` (the web engine's calls fail as engine errors).
Error hresult_error(long result, std::string_view what = {}, ErrorKind kind = ErrorKind::os);
#else
Error errno_error(int code, std::string_view what = {});
// A GLib call's error, which this frees: "<what>: <its message>", or `unexplained`
// in place of the message when the call set none.
Error gerror_error(ErrorKind kind, std::string_view what, GError* error,
                   std::string_view unexplained = "unknown error");
#endif

}  // namespace perch::os
