#!/usr/bin/env bash
# Builds the machine-stop benchmark without sanitizers and prints the latency
# from a machine stop reported by the simulated microcontroller to the M_STOP
# frame at the simulated base unit (median, mean, 90th and 99th percentiles,
# best and worst), over TCP and through the fallback tunnel. Over TCP three
# rows take turns in blocks: quiet, with wrk (at nice 19, standing for clients
# elsewhere) loading the REST API at 64 connections, and under that load with
# every debug line written to standard error, which goes to a file here as
# the launcher's output does on the unit. 300 stops a row by default.
# It runs like a test: in its own network namespace with only loopback, its
# own device root and TMPDIR (tests/harness/run-isolated).
# Usage: bench/run-machinestop.sh [--runs N] [--carrier tcp|tunnel|both]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ORVANE_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target bench_machinestop -j "$(nproc)" >/dev/null
log="$PWD/$build/machinestop-stderr.log"
status=0
ORVANE_SOURCE_DIR="$PWD" ORVANE_BINARY_DIR="$PWD/$build" \
  tests/harness/run-isolated "$PWD/$build/bench/bench_machinestop" "$@" 2>"$log" || status=$?
echo "standard error, with the debug lines of the tcp+web+log row: $log ($(wc -l <"$log") lines)"
if [ "$status" -ne 0 ]; then
  tail -n 20 "$log" >&2
fi
exit "$status"
