#include "shell/builder/builder.h"

namespace perch {

Builder& Builder::set_command_handler(CommandHandler handler) {
    handlers_.command = std::move(handler);
    return *this;
}

Builder& Builder::set_setup_hook(SetupHook hook) {
    handlers_.setup = std::move(hook);
    return *this;
}

Builder& Builder::set_page_load_listener(PageLoadListener listener) {
    handlers_.page_load = std::move(listener);
    return *this;
}

Builder& Builder::set_backend(std::unique_ptr<Backend> backend) {
    backend_ = std::move(backend);
    return *this;
}

Result<int> Builder::build_and_run(StartupContext context) && {
    std::unique_ptr<Backend> backend = backend_ ? std::move(backend_) : make_platform_backend();
    App app(std::move(context), std::move(backend), std::move(handlers_));
    return app.run();
}

}  // namespace perch
