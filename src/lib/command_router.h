#pragma once

#include <memory>

#include "bridge/invoke.h"
#include "os/command_interpreter.h"
#include "os/registry.h"

namespace kestro {

namespace os = perch::os;

// The program's one entry point for its own commands. Knows `uninstall_app`.
class CommandRouter {
public:
    CommandRouter(std::shared_ptr<os::Registry> registry, std::shared_ptr<os::CommandInterpreter> interpreter)
        : registry_(std::move(registry)), interpreter_(std::move(interpreter)) {}

    // Answers `uninstall_app` (its text as a JSON string: resolved on success,
    // rejected on error) and returns true; any other name: false, unanswered.
    bool dispatch(perch::Invoke& call) const;

private:
    std::shared_ptr<os::Registry> registry_;
    std::shared_ptr<os::CommandInterpreter> interpreter_;
};

}  // namespace kestro
