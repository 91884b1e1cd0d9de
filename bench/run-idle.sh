#!/usr/bin/env bash
# The idle cost of a program on the unit. Builds without sanitizers, then:
#   1. runs the demo (demo/run: the demo installation and the simulators in a
#      network namespace of their own when run as root) with bench_idle as the
#      control-system application: it holds the facade and prints nothing
#      while the periodic traffic flows (process data every 500 ms, the G-link
#      traffic, the address poll, the device handlers' polls);
#   2. beside it, runs bench_idle --floor: a bare Qt program with only the same
#      timers, each in the thread the facade runs it in (the floor of the
#      goal), and bench_idle --floor-one-thread: the polls' timers alone, all
#      in one thread (a lower floor, as timers of one thread share wake-ups).
# Each measures itself over the same time after a warm-up: CPU time per
# thread (user + system, from /proc), context switches per second per thread
# and resident memory. Prints both and the ratio of their CPU times. CPU time,
# not wall time, so a loaded machine changes the figures little.
# Usage: bench/run-idle.sh [--seconds N] (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    *) echo "bench/run-idle.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
build="${ORVANE_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j 4 --target bench_idle mcusim orvane-i2c-sim orvane-gpio-sim \
  networkmanager-sim baseunit-sim KRLauncher >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-idle.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# demo/run takes its programs from a build directory: one whose demo
# application is bench_idle.
shadow="$work/build"
for program in sim/mcu/mcusim sim/i2c/orvane-i2c-sim sim/gpio/orvane-gpio-sim \
  sim/networkmanager/networkmanager-sim sim/baseunit/baseunit-sim KRLauncher/KRLauncher; do
  mkdir -p "$shadow/$(dirname "$program")"
  ln -s "$PWD/$build/$program" "$shadow/$program"
done
mkdir -p "$shadow/demo"
ln -s "$PWD/$build/bench/bench_idle" "$shadow/demo/demoapp"

export ORVANE_IDLE_SECONDS="$seconds"
export ORVANE_IDLE_REPORT="$work/report"
: >"$ORVANE_IDLE_REPORT"
echo "run-idle: the facade under the demo's idle traffic and the floors (bare Qt programs with"
echo "run-idle: the same timers), side by side, $seconds s each after a 5 s warm-up"
"$build/bench/bench_idle" --floor &
floor=$!
"$build/bench/bench_idle" --floor-one-thread &
floorOneThread=$!
demo/run --direct --build-dir "$shadow" >"$work/demo.log" 2>&1 || { cat "$work/demo.log" >&2; exit 1; }
wait "$floor" "$floorOneThread"
cat "$ORVANE_IDLE_REPORT"
awk '
  $1 == "facade" && $2 == "cpu_seconds" { facade = $3 }
  $1 == "floor" && $2 == "cpu_seconds" { floor = $3 }
  $1 == "floor-one-thread" && $2 == "cpu_seconds" { oneThread = $3 }
  END {
    if (floor > 0) printf "run-idle: facade / floor CPU time: %.2f\n", facade / floor
    else printf "run-idle: floor used no measurable CPU time (facade %.2f s)\n", facade
    if (oneThread > 0)
      printf "run-idle: facade / one-thread floor CPU time: %.2f\n", facade / oneThread
  }' "$ORVANE_IDLE_REPORT"
