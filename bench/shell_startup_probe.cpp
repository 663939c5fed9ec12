// Starts the Kestro POS shell on its packaged stand-by page and, when the page
// has finished loading, prints the CLOCK_MONOTONIC time in nanoseconds and its
// resident memory in KiB on the standard error stream and exits. The runner compares it with the spawn time.
#include <cstdio>
#include <ctime>

#include "bench/resident_memory.h"
#include "config/kestro_config.h"
#include "config/packaged_files.h"
#include "shell/builder/builder.h"
#include "src/lib/setup_hook.h"

int main() {
    perch::Result<perch::StartupContext> context = kestro::build_startup_context(kestro::packaged_files());
    if (!context) return 1;
    context.value().config.windows.front().url = perch::PackagedPath{"index.html"};

    perch::Builder builder;
    builder.set_setup_hook(&kestro::set_main_window_icon);
    builder.set_page_load_listener([](perch::App& app, const perch::PageLoad&) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "%lld %ld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                     resident_kib());
        app.exit(0);
    });
    const perch::Result<int> ran = std::move(builder).build_and_run(std::move(context).value());
    return ran ? ran.value() : 1;
}
