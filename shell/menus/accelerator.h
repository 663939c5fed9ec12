#pragma once

#include <string_view>

#include "shell/base/menu_view.h"
#include "shell/base/result.h"

namespace perch {

// Reads an accelerator written as modifiers and one key joined by '+':
// "CmdOrCtrl+Shift+S", "Alt+F4", "Ctrl+Plus". Modifiers (any case):
// Ctrl/Control, CmdOrCtrl/CommandOrControl (Ctrl off macOS), Shift,
// Alt/Option, Super/Meta/Cmd/Command. The key is one that Accelerator names.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace perch
