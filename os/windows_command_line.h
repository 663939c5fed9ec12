#pragma once

#include <string>
#include <string_view>

namespace perch::os {

// The command line that has cmd.exe run `command` exactly as written:
//   "cmd" /S /C "<command>"
// cmd does not split its command by the CommandLineToArgvW convention: after
// /C it takes the rest of the line as it stands and, with /S, removes only the
// outer pair of quotes. Backslash-escaping inner quotes (the convention for
// ordinary arguments) would hand cmd a different command — a quoted program
// path such as "C:\Program Files\Kestro POS\uninstall.exe" would no longer run.
std::string cmd_command_line(std::string_view command);

}  // namespace perch::os
