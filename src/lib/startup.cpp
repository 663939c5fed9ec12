#include "src/lib/startup.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <optional>

#include "config/kestro_config.h"
#include "config/packaged_files.h"
#include "os/standard_error.h"
#include "os/thread.h"
#include "shell/builder/builder.h"
#include "src/lib/command_router.h"
#include "src/lib/fatal_report.h"
#include "src/lib/setup_hook.h"

namespace kestro {
namespace {

constexpr int kStartupFailureExitCode = 101;
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "kestro-context";

// Builds the context; any failure, thrown or returned, is reported on this
// thread and handed back as a failed result, never ends the process here,
// except an allocation failure, which stops the process at once.
perch::Result<perch::StartupContext> build_context_on_this_thread(perch::EmbeddedAssets assets) {
    std::optional<perch::Error> failure;
    try {
        perch::Result<perch::StartupContext> context = build_startup_context(std::move(assets));
        if (context) return context;
        failure = context.error();
    } catch (const std::bad_alloc&) {
        // Running out of memory is not a failed build: it takes the runtime's
        // standard stop (the terminate report, then abort).
        std::terminate();
    } catch (const std::exception& exception) {
        failure = perch::Error{perch::ErrorKind::internal, exception.what()};
    } catch (...) {
        failure = perch::Error{perch::ErrorKind::internal, "unknown exception"};
    }
    report_fatal(kContextThreadName, failure->message);
    return *failure;
}

[[noreturn]] void fail_startup() { std::exit(kStartupFailureExitCode); }

}  // namespace

void run_kestro_pos() {
    perch::os::prepare_standard_streams();

    perch::Builder builder;
    builder.set_command_handler([router = CommandRouter(perch::os::make_platform_registry(), perch::os::make_platform_command_interpreter())](
                                    perch::Invoke& call) { return router.dispatch(call); });
    builder.set_setup_hook(&set_main_window_icon);
    perch::EmbeddedAssets assets = packaged_files();

    std::optional<perch::Result<perch::StartupContext>> built;
    const perch::Result<void> thread = perch::os::run_on_own_thread(
        kContextThreadName, kContextThreadStack,
        [&built, assets = std::move(assets)]() mutable { built.emplace(build_context_on_this_thread(std::move(assets))); });
    if (!thread) {
        report_fatal("main", "unable to create thread with 8MiB stack: " + thread.error().message);
        fail_startup();
    }
    if (!built || !built->ok()) {
        perch::os::write_standard_error("kestro-pos: the compiled-in startup context failed while it was being created\n");
        fail_startup();
    }

    const perch::Result<int> ran = std::move(builder).build_and_run(std::move(*built).value());
    if (!ran) {
        report_fatal("main", "error while running the Kestro POS application: " + ran.error().message);
        fail_startup();
    }
    std::exit(ran.value());
}

}  // namespace kestro
