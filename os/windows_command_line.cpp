#include "os/windows_command_line.h"

namespace perch::os {

std::string quote_windows_argument(std::string_view argument) {
    const bool needs_quotes = argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
    std::string quoted;
    if (needs_quotes) quoted += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(needs_quotes ? backslashes * 2 : backslashes, '\\');
    if (needs_quotes) quoted += '"';
    return quoted;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line = "\"" + std::string(program) + "\"";
    for (const std::string& argument : arguments) line += " " + quote_windows_argument(argument);
    return line;
}

}  // namespace perch::os
