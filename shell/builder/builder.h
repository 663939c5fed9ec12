#pragma once

#include <memory>

#include "shell/app/app.h"

namespace perch {

// Collects the program's handlers before the shell is built. Anything not set
// keeps the shell's default: a command handler that knows no command, a setup
// hook that does nothing, no listeners, the platform backend.
class Builder {
public:
    Builder& set_command_handler(CommandHandler handler);
    Builder& set_setup_hook(SetupHook hook);
    Builder& set_page_load_listener(PageLoadListener listener);
    Builder& set_backend(std::unique_ptr<Backend> backend);

    // Builds the application from `context` and runs its event loop on the
    // calling thread. Returns the loop's exit code once it ends, or the error
    // that stopped building or start-up.
    Result<int> build_and_run(StartupContext context) &&;

private:
    AppHandlers handlers_;
    std::unique_ptr<Backend> backend_;
};

}  // namespace perch
