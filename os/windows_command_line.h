#pragma once

#include <string>
#include <string_view>

namespace perch::os {

// The command line that has cmd.exe run `command` as written:
//   "cmd" /C "<command>"
// cmd does not split its command by the CommandLineToArgvW convention. After
// /C it takes the rest of the line and, when that holds more than one pair of
// quotes (a quoted program path with quoted arguments), removes only the outer
// pair; a single pair around an unquoted program path with blanks is kept, so
// that path still runs. Backslash-escaping inner quotes, as the convention
// does for ordinary arguments, would hand cmd a different command: a quoted
// path such as "C:\Program Files\Kestro POS\uninstall.exe" would never run.
std::string cmd_command_line(std::string_view command);

}  // namespace perch::os
