#pragma once

#include <memory>
#include <string>

#include "shell/base/result.h"

namespace perch::os {

inline constexpr const char* kInterpreterNotFound = "program not found";

// Starts the system's command interpreter on one command and returns without
// waiting for it; nothing of the started process is kept.
class CommandInterpreter {
public:
    virtual ~CommandInterpreter() = default;
    // Fails as not found (kInterpreterNotFound) when there is no interpreter,
    // and as an OS error when it cannot be started.
    virtual Result<void> start(const std::string& command) = 0;
};

// cmd.exe on Windows (looked up in the program's directory, the system
// directory, the Windows directory, then PATH; never the current directory),
// started with the system directory as its current one; the POSIX shell elsewhere.
std::unique_ptr<CommandInterpreter> make_platform_command_interpreter();

}  // namespace perch::os
