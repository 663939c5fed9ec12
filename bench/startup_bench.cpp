// Start-up benchmarks, each against a baseline measured in the same run:
//  - building the StartupContext (Google Benchmark; baseline: decompressing
//    the packaged files alone, the one real work inside it);
//  - process start to the first finished load of a packaged page, the Kestro
//    shell against a bare GTK + WebKitGTK program, alternating runs on one
//    private Xvfb, reported as medians and their ratio, and the shell's
//    resident memory over the bare program's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "config/kestro_config.h"
#include "config/packaged_files.h"
#include "tests/support/child_process.h"
#include "tests/support/x_server.h"

namespace {

using kestro::testing::ChildProcess;
using kestro::testing::LaunchOptions;

void BM_BuildStartupContext(benchmark::State& state) {
    for (auto _ : state) {
        auto context = kestro::build_startup_context(kestro::packaged_files());
        benchmark::DoNotOptimize(context);
    }
}
BENCHMARK(BM_BuildStartupContext);

void BM_Baseline_DecompressPackagedFiles(benchmark::State& state) {
    const perch::EmbeddedAssets assets = kestro::packaged_files();
    for (auto _ : state) {
        auto page = assets.get("/index.html");
        auto note = assets.get("/.placeholder");
        benchmark::DoNotOptimize(page);
        benchmark::DoNotOptimize(note);
    }
}
BENCHMARK(BM_Baseline_DecompressPackagedFiles);

long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct FirstLoad {
    double milliseconds = -1;  // from spawn to the probe's "load finished" stamp; negative on failure
    double resident_mib = -1;  // the UI process's resident memory at that moment
};

FirstLoad first_load(const std::string& probe, const LaunchOptions& options) {
    const long long spawned = monotonic_ns();
    ChildProcess child(kestro::testing::built_program(probe), options);
    const auto status = child.wait(std::chrono::seconds(60));
    if (!status.exited || status.code != 0) return {};
    // The stamp is the last line; the engine may have written notes before it.
    std::string report = child.standard_error();
    while (!report.empty() && report.back() == '\n') report.pop_back();
    long long finished = 0;
    long resident_kib = -1;
    if (std::sscanf(report.substr(report.rfind('\n') + 1).c_str(), "%lld %ld", &finished, &resident_kib) != 2 ||
        finished <= spawned || resident_kib < 0) {
        return {};
    }
    return {static_cast<double>(finished - spawned) / 1e6, static_cast<double>(resident_kib) / 1024};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int startup_to_first_load(int rounds) {
    kestro::testing::VirtualDisplay display;
    if (!display.ok()) {
        std::fprintf(stderr, "startup_bench: Xvfb did not start\n");
        return 1;
    }
    const auto home = std::filesystem::temp_directory_path() / "kestro-startup-bench";
    const LaunchOptions options = kestro::testing::isolated_shell(display.name(), home.string());

    std::vector<double> shell_ms, bare_ms, shell_mib, bare_mib;
    for (int round = 0; round < rounds; ++round) {
        const FirstLoad s = first_load("bench/shell_startup_probe", options);
        const FirstLoad b = first_load("bench/bare_webkit_probe", options);
        if (s.milliseconds < 0 || b.milliseconds < 0) {
            std::fprintf(stderr, "startup_bench: a probe failed (shell %.1f, bare %.1f)\n", s.milliseconds,
                         b.milliseconds);
            return 1;
        }
        shell_ms.push_back(s.milliseconds);
        bare_ms.push_back(b.milliseconds);
        shell_mib.push_back(s.resident_mib);
        bare_mib.push_back(b.resident_mib);
    }
    std::filesystem::remove_all(home);
    std::printf("\nstart-up to first finished load of a packaged page (median of %d)\n", rounds);
    std::printf("  kestro shell      %8.1f ms   %6.1f MiB resident (UI process)\n", median(shell_ms), median(shell_mib));
    std::printf("  bare WebKitGTK    %8.1f ms   %6.1f MiB resident (UI process)\n", median(bare_ms), median(bare_mib));
    std::printf("  ratio shell/bare  %8.2f      %6.2f\n", median(shell_ms) / median(bare_ms),
                median(shell_mib) / median(bare_mib));
    std::vector<double> over_bare_mib;
    for (std::size_t round = 0; round < shell_mib.size(); ++round) {
        over_bare_mib.push_back(shell_mib[round] - bare_mib[round]);
    }
    std::printf("  resident over bare           %6.2f MiB (median of the rounds' differences)\n",
                median(over_bare_mib));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return startup_to_first_load(11);
}
