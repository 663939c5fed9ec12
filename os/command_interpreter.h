#pragma once

#include <memory>
#include <optional>
#include <string>

namespace perch::os {

// Why a process did not start.
struct LaunchFailure {
    bool program_not_found = false;
    long os_code = 0;
    std::string system_message;  // the OS's text for os_code
};

// Starts the system's command interpreter on one command and returns without
// waiting for it; nothing of the started process is kept.
class CommandInterpreter {
public:
    virtual ~CommandInterpreter() = default;
    virtual std::optional<LaunchFailure> start(const std::string& command) = 0;
};

// cmd.exe on Windows (looked up in the program's directory, the system
// directory, the Windows directory, then PATH; never the current directory),
// started with the system directory as its current one; the POSIX shell elsewhere.
std::unique_ptr<CommandInterpreter> make_platform_command_interpreter();

}  // namespace perch::os
