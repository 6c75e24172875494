#!/usr/bin/env bash
# A dashboard of twelve charts over a ROWS-row dataset (default 1,000,000), opened as a browser
# opens it: the built server in production, signed in as the administrator, answers the
# dashboard page and then the twelve chart data requests the page makes, one after another, 4 at
# a time (the page's default) and 6 at a time (a browser's connections per host). Every request
# goes through every hook, the session re-check, the chart, subject and user files, the store
# query, the renderer and the JSON answer. Then, with the server stopped, the same twelve
# aggregations are asked of DuckDB directly on kept store connections, the same three ways
# (bench_dashboard_load). ROUNDS rounds each (default 20) after two warm-up rounds.
# Prints the median, p90 and best round of each, and the machine's load averages before and
# after (the machine may be shared).
# Usage: bench/dashboard_load.sh [build-folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
rows="${ROWS:-1000000}"
rounds="${ROUNDS:-20}"

command -v curl >/dev/null || { echo "dashboard_load: curl is missing" >&2; exit 1; }
tmp="$(mktemp -d)"
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
cleanup() {
  stop_server
  rm -rf "$tmp"
}
trap cleanup EXIT

cmake --build "$build" --target bench_dashboard_load vexorant >"$tmp/build.log" 2>&1 ||
  { cat "$tmp/build.log" >&2; exit 1; }
helper="$build/bench/bench_dashboard_load"
server_bin="$build/vexorant"

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

base="$tmp/base"
"$helper" --prepare "$base" "$rows"

echo "dashboard_load: load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"

port="$(free_port)"
password="bench-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
VEXORANT_ENV=production VEXORANT_BASE_DIR="$base" VEXORANT_RESOURCE_DIR="$root/resources" \
  VEXORANT_INITIAL_ADMIN_PASSWORD="$password" PORT="$port" "$server_bin" >"$tmp/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 300); do
  curl -s -o /dev/null "http://127.0.0.1:$port/login" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$tmp/server.out" >&2; exit 1; }
  sleep 0.1
done
curl -s -o /dev/null -c "$tmp/jar" --data-urlencode "user_code=admin" --data-urlencode "password=$password" \
  "http://127.0.0.1:$port/login"
cookie="$(awk '$6 == "session" {print $7}' "$tmp/jar")"
[ -n "$cookie" ] || { echo "dashboard_load: sign-in failed" >&2; exit 1; }
"$helper" --http "$port" "$cookie" "$rounds" | sed 's/^/dashboard_load: server, /'
stop_server
"$helper" --bare "$base" "$rounds" | sed 's/^/dashboard_load: in process, /'
echo "dashboard_load: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
