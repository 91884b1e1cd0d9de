#!/usr/bin/env bash
# Builds the benchmarks without sanitizers and prints the internal link's
# frames per second, allocations and (with valgrind) instructions per frame,
# beside the line rate. Usage: bench/run-internallink.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ORVANE_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_internallink -j "$(nproc)" >/dev/null
bench="$build/bench/bench_internallink"

# The program makes its own private device root; nothing outside it is touched.
"$bench"

if ! command -v valgrind >/dev/null; then
  echo "(valgrind not installed: no instruction counts)"
  exit 0
fi
echo
echo "Instructions per frame (callgrind, difference of two runs):"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
instructions() { # case frames
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$bench" --case "$1" --frames "$2" \
    --quiet >/dev/null 2>&1
  awk '/^(summary|totals):/ { print $2; exit }' "$work/out"
}
small=2000
large=6000
for case in receive receive-ack send round-trip; do
  a="$(instructions "$case" "$small")"
  b="$(instructions "$case" "$large")"
  echo "$case $(( (b - a) / (large - small) ))" | awk '{ printf "%-12s %8d instructions/frame\n", $1, $2 }'
done
