#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/result.h"

namespace perch::os {

// Why a process did not start.
struct LaunchFailure {
    bool program_not_found = false;
    long os_code = 0;
    std::string system_message;  // the OS's text for os_code
};

// Starts a program without waiting for it and keeps nothing of it.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // `program` is a bare name ("cmd"); the launcher finds it in the program's
    // own directory, the system directories, then PATH, never the current directory.
    virtual std::optional<LaunchFailure> launch(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

std::unique_ptr<ProcessLauncher> make_platform_launcher();

}  // namespace perch::os
