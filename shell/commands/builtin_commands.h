#pragma once

#include <string_view>

#include "bridge/invoke.h"

namespace perch {

class CommandHost;

inline constexpr std::string_view kPerchVersion = "0.1.0";

// Runs the built-in command `command` of `area` ("plugin:AREA|COMMAND") on the
// UI thread. Returns false, leaving the call unanswered, when the area or the
// command does not exist.
bool run_builtin_command(CommandHost& app, std::string_view area, std::string_view command, Invoke& call);

}  // namespace perch
