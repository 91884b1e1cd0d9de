#!/usr/bin/env bash
# Cold start and memory of the dashboard beside a bare QML window, measured in
# the same run. bench_dashboard runs the dashboard's own start-up class in the
# demo installation (demo/layout, the program copied into
# Applications/kr_dashboard_gui) against the simulated microcontroller, I2C
# bus, stop-button GPIO and NetworkManager; with --minimal it shows only a
# QML window of the same size, started the same way. Both run on a private
# Xvfb (1024x768), alternately, several times each. Prints the median time
# from the program's start to its first swapped frame, the ratio, and the
# median CPU time up to that frame (little changed by a loaded machine), and
# the median resident memory (VmRSS, RssAnon) one second after that frame.
# Runs like a test: its own network namespace with only loopback, its own
# device root and TMPDIR (tests/harness/run-isolated).
# Usage: bench/run-dashboard.sh [--starts N] (default 7 of each)
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$0")/.."
build="${ORVANE_BENCH_BUILD_DIR:-build/release}"
if [ -z "${ORVANE_ISOLATED:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=ON >/dev/null
  cmake --build "$build" -j 4 --target bench_dashboard mcusim orvane-i2c-sim orvane-gpio-sim \
    networkmanager-sim >/dev/null
  ORVANE_SOURCE_DIR="$PWD" ORVANE_BINARY_DIR="$PWD/$build" \
    exec tests/harness/run-isolated --xvfb --screen 1024x768 "$self" "$@"
fi

starts=7
while [ $# -gt 0 ]; do
  case "$1" in
    --starts) starts="$2"; shift 2 ;;
    *) echo "usage: $0 [--starts N]" >&2; exit 2 ;;
  esac
done

bin="$ORVANE_BINARY_DIR"
root="$ORVANE_DEVICE_ROOT"
logs="$TMPDIR/logs"
mkdir -p "$logs"
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop EXIT

# wait_for <what> <seconds> <check...>
wait_for() {
  local what="$1" limit="$2"
  shift 2
  for _ in $(seq $((limit * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  echo "run-dashboard: $what did not come up; logs in $logs" >&2
  exit 1
}

# The demo installation, with the benchmark program as the dashboard: the
# facade finds the installation from the program's own directory.
"$ORVANE_SOURCE_DIR/demo/layout" "$root" "$bin/bench/bench_dashboard" >/dev/null
apps="$root/home/root/Applications"
mkdir -p "$apps/kr_dashboard_gui"
cp "$bin/bench/bench_dashboard" "$apps/kr_dashboard_gui/kr_dashboard_gui"

"$bin/sim/gpio/orvane-gpio-sim" --device-root "$root" layout >/dev/null
"$bin/sim/networkmanager/networkmanager-sim" --private-bus "$TMPDIR/bus" >"$logs/nm.log" 2>&1 &
pids+=($!)
wait_for "the NetworkManager simulator" 10 grep -q '^DBUS_SYSTEM_BUS_ADDRESS=' "$logs/nm.log"
address="$(grep -m1 '^DBUS_SYSTEM_BUS_ADDRESS=' "$logs/nm.log")"
export DBUS_SYSTEM_BUS_ADDRESS="${address#DBUS_SYSTEM_BUS_ADDRESS=}"
"$bin/sim/i2c/orvane-i2c-sim" --device-root "$root" >"$logs/i2c.log" 2>&1 &
pids+=($!)
wait_for "the I2C bus simulator" 10 test -e "$root/dev/i2c-2"
"$bin/sim/mcu/mcusim" --root "$root" --quiet --firmware "$apps" --image-period 500 \
  >"$logs/mcusim.log" 2>&1 &
pids+=($!)
wait_for "the microcontroller simulator" 10 test -e "$root/dev/ttymxc0"

# one <label> [--minimal]: one cold start; appends its figures to $TMPDIR/<label>.
one() {
  local label="$1"
  shift
  local out="$TMPDIR/$label.out"
  (cd "$apps/kr_dashboard_gui" && ORVANE_BENCH_T0="$(date +%s%N)" \
    exec ./kr_dashboard_gui "$@") >"$out" 2>"$logs/$label.log" || {
    echo "run-dashboard: a $label start failed; its log: $logs/$label.log" >&2
    tail -n 5 "$logs/$label.log" >&2
    exit 1
  }
  cat "$out" >>"$TMPDIR/$label"
}
: >"$TMPDIR/dashboard"
: >"$TMPDIR/minimal"
echo "run-dashboard: $starts cold starts each of the dashboard and of a bare QML window (1024x768, Xvfb)"
for _ in $(seq "$starts"); do
  one dashboard
  one minimal --minimal
done

median() { # median <label> <key>
  awk -v key="$2" '$1 == key { print $2 }' "$TMPDIR/$1" | sort -n \
    | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
for label in dashboard minimal; do
  printf 'run-dashboard: %-9s started %7.1f ms, first frame median %7.1f ms (all: %s), CPU %s ms; VmRSS %s kB, RssAnon %s kB\n' \
    "$label" "$(median "$label" started_ms)" "$(median "$label" first_frame_ms)" \
    "$(awk '$1 == "first_frame_ms" { printf "%s ", $2 }' "$TMPDIR/$label" | sed 's/ $//')" \
    "$(median "$label" cpu_ms)" "$(median "$label" vmrss_kb)" "$(median "$label" rssanon_kb)"
done
awk -v d="$(median dashboard first_frame_ms)" -v m="$(median minimal first_frame_ms)" \
  -v dc="$(median dashboard cpu_ms)" -v mc="$(median minimal cpu_ms)" \
  -v da="$(median dashboard rssanon_kb)" -v ma="$(median minimal rssanon_kb)" 'BEGIN {
    printf "run-dashboard: start-up ratio dashboard / bare window: %.2f (target within 3, dashboard under 1500 ms)\n", d / m
    printf "run-dashboard: CPU time to the first frame, dashboard / bare window: %.2f\n", dc / mc
    printf "run-dashboard: RssAnon ratio dashboard / bare window: %.2f (target within 3)\n", da / ma
  }'
echo "run-dashboard: load average $(cut -d' ' -f1-3 /proc/loadavg)"
