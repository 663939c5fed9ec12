#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/base/result.h"

namespace perch::os {

// The whole contents of the file at `path` (UTF-8 on every platform), or an
// OS error "cannot open the <what> <path>" or "cannot read the <what> <path>"
// with the system's code. Plain OS calls: no iostreams, whose locale machinery
// the Windows program would otherwise carry linked in.
Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path, std::string_view what = "file");

}  // namespace perch::os
