#pragma once

#include <string>
#include <string_view>

#include "shell/base/result.h"

namespace perch::os {

// A failed step of a file read as an OS error: "cannot <step> the <what> <path>",
// with the system's code. Out of line and cold: it is made only for the rare failure.
[[gnu::cold, gnu::noinline]] Error file_read_error(const char* step, std::string_view what, const std::string& path,
                                                   long code);

}  // namespace perch::os
