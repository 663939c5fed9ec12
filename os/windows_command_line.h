#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace perch::os {

// One argument quoted by the convention CommandLineToArgvW parses: wrapped in
// double quotes when empty or holding a blank or tab; an inner double quote is
// preceded by a backslash, and a run of backslashes before a double quote (or
// before the closing quote) is doubled.
std::string quote_windows_argument(std::string_view argument);

// `"program"` followed by each argument, quoted, after one blank.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace perch::os
