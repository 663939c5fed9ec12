// Cost of one access decision, against the bare map lookup it is built on.
#include <benchmark/benchmark.h>

#include "capabilities/access_table.h"

namespace {

const perch::AccessTable& table() {
    static const perch::AccessTable resolved = kestro::access_table();
    return resolved;
}

void BM_Decide_GrantedLocal(benchmark::State& state) {
    const perch::Caller caller{true, "perch://localhost/index.html", "main", "main"};
    for (auto _ : state) benchmark::DoNotOptimize(table().decide("plugin:window|title", caller));
}
BENCHMARK(BM_Decide_GrantedLocal);

void BM_Decide_RefusedRemote(benchmark::State& state) {
    const perch::Caller caller{false, "https://app.kestro.pk/store/login", "main", "main"};
    for (auto _ : state) benchmark::DoNotOptimize(table().decide("uninstall_app", caller));
}
BENCHMARK(BM_Decide_RefusedRemote);

void BM_Baseline_MapFind(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(table().allowed.find(std::string_view("plugin:window|title")));
}
BENCHMARK(BM_Baseline_MapFind);

}  // namespace

BENCHMARK_MAIN();
