#!/usr/bin/env bash
# Throughput and latency of the REST API beside nginx, measured in the same
# run: wrk on GET "/api/1.0/tags" of the tests' fixture (bench_restserver:
# the facade on the simulators, debug lines off), then on nginx serving a
# file of the same size from loopback, at 1, 8 and 64 connections. Prints
# requests/s, p50 and p99 for each, and the throughput ratio.
# Runs like a test: its own network namespace with only loopback, its own
# device root and TMPDIR (tests/harness/run-isolated).
# Usage: bench/run-rest.sh [--seconds N]
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$0")/.."
build="${ORVANE_BENCH_BUILD_DIR:-build/bench}"
if [ -z "${ORVANE_ISOLATED:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=ON >/dev/null
  cmake --build "$build" --target bench_restserver -j "$(nproc)" >/dev/null
  ORVANE_SOURCE_DIR="$PWD" ORVANE_BINARY_DIR="$PWD/$build" \
    exec tests/harness/run-isolated "$self" "$@"
fi

seconds=10
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    *) echo "usage: $0 [--seconds N]" >&2; exit 2 ;;
  esac
done
threads=4
connections=(1 8 64)
api_url="http://127.0.0.1:8080/api/1.0/tags"
nginx_port=8081

server_log="$TMPDIR/restserver.log"
"$ORVANE_BINARY_DIR/bench/bench_restserver" >"$server_log" 2>&1 &
server=$!
nginx_pid=""
stop() {
  kill "$server" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop EXIT
for _ in $(seq 1 300); do
  grep -q ready "$server_log" && curl -fsS -o /dev/null "$api_url" && break
  sleep 0.1
done
curl -fsS -o "$TMPDIR/tags.json" "$api_url" || { echo "bench: REST API not up" >&2; cat "$server_log" >&2; exit 1; }
size=$(stat -c %s "$TMPDIR/tags.json")

# nginx as a plain peer: its own configuration, pid and logs under TMPDIR;
# Debian's service is never involved.
www="$TMPDIR/www/api/1.0"
mkdir -p "$www" "$TMPDIR/nginx"
head -c "$size" /dev/zero | tr '\0' 'x' > "$www/tags"
chmod -R a+rX "$TMPDIR/www"
cat > "$TMPDIR/nginx/nginx.conf" <<CONF
daemon off;
master_process on;
worker_processes $threads;
user root root;
pid $TMPDIR/nginx/nginx.pid;
error_log $TMPDIR/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $TMPDIR/nginx/body;
  proxy_temp_path $TMPDIR/nginx/proxy;
  fastcgi_temp_path $TMPDIR/nginx/fastcgi;
  uwsgi_temp_path $TMPDIR/nginx/uwsgi;
  scgi_temp_path $TMPDIR/nginx/scgi;
  default_type application/json;
  server {
    listen 127.0.0.1:$nginx_port;
    root $TMPDIR/www;
  }
}
CONF
/usr/sbin/nginx -e "$TMPDIR/nginx/error.log" -c "$TMPDIR/nginx/nginx.conf" -p "$TMPDIR/nginx" &
nginx_pid=$!
for _ in $(seq 1 100); do
  curl -fsS -o /dev/null "http://127.0.0.1:$nginx_port/api/1.0/tags" && break
  sleep 0.1
done

# One wrk run: "requests/s p50 p99" (ms).
measure() {
  local url="$1" conns="$2" t="$threads"
  [ "$conns" -lt "$t" ] && t="$conns"
  wrk -t"$t" -c"$conns" -d"${seconds}s" --latency "$url" | awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /Requests\/sec:/ { rps = $2 }
    $1 == "50%" { p50 = ms($2) }
    $1 == "99%" { p99 = ms($2) }
    END { printf "%.0f %.3f %.3f\n", rps, p50, p99 }'
}

echo "REST API GET /api/1.0/tags ($size bytes) against nginx serving $size bytes, ${seconds}s per row, wrk -t<=$threads"
printf "%-6s %12s %9s %9s %12s %9s %9s %7s\n" conns "rest req/s" "p50 ms" "p99 ms" "nginx req/s" "p50 ms" "p99 ms" ratio
for c in "${connections[@]}"; do
  read -r rr rp50 rp99 < <(measure "$api_url" "$c")
  read -r nr np50 np99 < <(measure "http://127.0.0.1:$nginx_port/api/1.0/tags" "$c")
  ratio=$(awk -v a="$rr" -v b="$nr" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
  printf "%-6s %12s %9s %9s %12s %9s %9s %7s\n" "$c" "$rr" "$rp50" "$rp99" "$nr" "$np50" "$np99" "${ratio}x"
done
