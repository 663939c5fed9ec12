#!/bin/sh
# The long run of the fuzz target for a page's whole call path (bytes, request
# parsing, receiver, built-in commands and their argument readers, reply
# writing): first the generated 1 MB and deeply nested seeds once each, then
# 10 million executions (FUZZ_RUNS to change) of inputs up to 16 KiB from the
# committed corpus, on one core. Prints the executions, the coverage and any
# finding; the exit code is the fuzzer's (0: nothing found).
#
#   bench/fuzz_long.sh [build folder, default build/linux]
set -u
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build/linux}" && pwd)
fuzzer=$build/tests/fuzz/build/ipc_request_fuzzer
runs=${FUZZ_RUNS:-10000000}
[ -x "$fuzzer" ] || { echo "build the fuzz target first: cmake --build --preset linux --target ipc_request_fuzzer" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/findings"
start=$(date +%s)
export ASAN_OPTIONS=max_malloc_fill_size=0
"$fuzzer" -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$work/findings/" "$build/tests/fuzz/seeds/"* \
  >"$work/seeds.log" 2>&1
status=$?
if [ $status -eq 0 ]; then
  echo "large seeds: $(ls "$build/tests/fuzz/seeds" | wc -l) run clean"
  "$fuzzer" -runs="$runs" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" "$source_dir/tests/fuzz/corpus" >"$work/log" 2>&1
  status=$?
else
  cp "$work/seeds.log" "$work/log"
fi
end=$(date +%s)

grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/log"
grep -E '^#[0-9]+[[:space:]].*cov:' "$work/log" | tail -1
grep -E '^Done [0-9]+ runs' "$work/log"
echo "seconds: $((end - start))"
findings=$(ls "$work/findings" | wc -l)
echo "findings: $findings"
if [ "$findings" -gt 0 ]; then
  grep -E 'ERROR|SUMMARY|runtime error' "$work/log" | head -20
  mkdir -p "$build/fuzz-findings" && cp "$work/findings/"* "$build/fuzz-findings/"
  echo "inputs kept in $build/fuzz-findings"
fi
exit $status
