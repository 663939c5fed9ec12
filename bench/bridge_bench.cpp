// Bridge throughput, the Kestro shell against a bare WebKitGTK baseline in the
// same run: round trips per second of a trivial granted call from a local page,
// and MiB per second of 1 MiB bytes payloads. Each side runs its page three
// times; medians and ratios are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/http_server.h"
#include "tests/support/x_server.h"

namespace {

using namespace std::chrono_literals;
using kestro::testing::ChildProcess;
using kestro::testing::LaunchOptions;

struct Figures {
    double round_trips = 0;
    double mib = 0;
};

std::optional<Figures> run(kestro::testing::LoopbackServer& reports, const std::string& program,
                           const std::vector<std::string>& arguments, const LaunchOptions& base) {
    LaunchOptions options = base;
    options.arguments = arguments;
    ChildProcess child(program, options);
    const std::optional<std::string> report = reports.wait_for_report(120s);
    child.wait(0ms);  // ends it
    if (!report) {
        std::fprintf(stderr, "bridge_bench: %s never reported:\n%s\n", program.c_str(), child.standard_error().c_str());
        return std::nullopt;
    }
    const nlohmann::json figures = nlohmann::json::parse(*report);
    return Figures{figures.at("roundTripsPerSecond").get<double>(), figures.at("mibPerSecond").get<double>()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    kestro::testing::VirtualDisplay display;
    kestro::testing::LoopbackServer reports(KESTRO_BENCH_PORT);
    if (!display.ok() || !reports.ok()) {
        std::fprintf(stderr, "bridge_bench: no Xvfb or no loopback port\n");
        return 1;
    }
    const auto home = std::filesystem::temp_directory_path() / "kestro-bridge-bench";
    const LaunchOptions options = kestro::testing::isolated_shell(display.name(), home.string());

    std::vector<double> shell_rounds, shell_mib, bare_rounds, bare_mib;
    for (int round = 0; round < 3; ++round) {
        const auto shell = run(reports, kestro::testing::built_program("kestro-pos-bench-bridge"), {}, options);
        const auto bare = run(reports, kestro::testing::built_program("bench/bare_webkit_ipc_probe"),
                              {KESTRO_BARE_PAGE}, options);
        if (!shell || !bare) return 1;
        shell_rounds.push_back(shell->round_trips);
        shell_mib.push_back(shell->mib);
        bare_rounds.push_back(bare->round_trips);
        bare_mib.push_back(bare->mib);
    }
    std::filesystem::remove_all(home);
    std::printf("bridge round trips from a local page (median of 3)\n");
    std::printf("  kestro invoke      %10.0f calls/s\n", median(shell_rounds));
    std::printf("  bare scheme fetch  %10.0f calls/s\n", median(bare_rounds));
    std::printf("  ratio kestro/bare  %10.2f\n", median(shell_rounds) / median(bare_rounds));
    std::printf("1 MiB bytes payloads (median of 3)\n");
    std::printf("  kestro invoke      %10.1f MiB/s\n", median(shell_mib));
    std::printf("  bare scheme fetch  %10.1f MiB/s\n", median(bare_mib));
    std::printf("  ratio kestro/bare  %10.2f\n", median(shell_mib) / median(bare_mib));
    return 0;
}
