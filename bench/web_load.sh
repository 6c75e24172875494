#!/usr/bin/env bash
# Load test of the HTTP server: a tiny JSON route under 64 concurrent keep-alive connections
# driven by wrk from a second process, on 127.0.0.1 only; first the bare cpp-httplib baseline,
# then the framework. Bounded in time: each run lasts DURATION seconds (default 10) and each
# server stops itself shortly after.
# Usage: bench/web_load.sh [build-folder]; prints requests per second and the p99 latency.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
duration="${DURATION:-10}"
connections="${CONNECTIONS:-64}"
threads="${THREADS:-4}"

command -v wrk >/dev/null || { echo "web_load: wrk is missing (scripts/install-deps)" >&2; exit 1; }
tmp="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

cmake --build "$build" --target bench_web_json_route >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log" >&2; exit 1; }
bin="$build/bench/bench_web_json_route"

run() { # label, extra server arguments...
  local label="$1"; shift
  "$bin" --serve "$@" --port 0 --seconds "$((duration + 30))" >"$tmp/server.out" 2>&1 &
  server_pid=$!
  local port=""
  for _ in $(seq 100); do
    port="$(sed -n 's/^port \([0-9]*\)$/\1/p' "$tmp/server.out")"
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "web_load: the server did not start" >&2; cat "$tmp/server.out" >&2; exit 1; }
  wrk -t"$threads" -c"$connections" -d"${duration}s" --timeout 5s --latency "http://127.0.0.1:$port/api/ping" \
    >"$tmp/wrk.out"
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  local rps p99 errors
  rps="$(awk '/^Requests\/sec:/ {print $2}' "$tmp/wrk.out")"
  p99="$(awk '$1 == "99%" {print $2}' "$tmp/wrk.out")"
  errors="$(awk '/Non-2xx|Socket errors/ {printf "%s; ", $0}' "$tmp/wrk.out")"
  echo "web_load: ${label}: ${connections} keep-alive connections, ${duration}s: ${rps} requests/s, p99 latency ${p99}${errors:+ ($errors)}"
}

run "cpp-httplib alone" --plain
run "vx::web framework"
