#!/usr/bin/env bash
# Latency and period of the JSON push interface over WebSocket. Builds
# without sanitizers, then runs bench_jsonpush: WebSocket clients in its own
# process against the facade (bench_jsonpush_facade: the tests' fixture, the
# microcontroller simulator, the WebSocket transport alone) and against a bare
# QWebSocketServer broadcasting a text of the same size (bench_jsonpush_bare),
# each in a process of its own. Prints, for 1 and 50 clients (capped at the
# most the interface keeps), p50 and p99 of the time from Tag::setValue to
# receipt for both and their ratio; then the push period at the 500 and
# 2000 ms settings (mean and p99 deviation from the setting). About three
# minutes. Prints the load average before and after: the figures of a loaded
# machine are the figures of a loaded machine.
# It runs like a test: in its own network namespace with only loopback, its
# own device root and TMPDIR (tests/harness/run-isolated).
# Usage: bench/run-jsonpush.sh [--clients 1,50] [--rounds N] [--threads N]
#                              [--intervals 500,2000] [--period-seconds S]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ORVANE_BENCH_BUILD_DIR:-build/bench}"
# A build directory already made (RelWithDebInfo for perf, say) keeps its type.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DORVANE_BUILD_TESTS=ON >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$build" --target bench_jsonpush -j 4 >/dev/null
echo "run-jsonpush: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
ORVANE_SOURCE_DIR="$PWD" ORVANE_BINARY_DIR="$PWD/$build" \
  tests/harness/run-isolated "$PWD/$build/bench/bench_jsonpush" "$@"
echo "run-jsonpush: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
