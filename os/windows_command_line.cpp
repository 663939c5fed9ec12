/*
 * Builds a `cmd /C` command line without escaping the command's quotes.
 */
#include "os/windows_command_line.h"

namespace perch::os {

std::string cmd_command_line(std::string_view command) { return "\"cmd\" /C \"" + std::string(command) + "\""; }

}  // namespace perch::os
