#!/usr/bin/env bash
# Load test of the HTTP server under CONNECTIONS (default 64) concurrent keep-alive connections
# driven by wrk from a second process, on 127.0.0.1 only, all in one run:
#   1. a tiny JSON route served by cpp-httplib alone (the transport's baseline, on a thread pool
#      as large as the connection count, so that every connection is served),
#   2. the same route through the vx::web framework,
#   3. a real signed-in page: the built server in production with a completed company setup,
#      /admin_dashboard for a signed-in administrator (every request hook, the session re-check,
#      the stores the page reads, the template, the operations log).
# Bounded in time: each run lasts DURATION seconds (default 10) after a short warm-up, and each
# server stops afterwards. Prints requests per second and the p99 latency of each, the page's
# share of the bare route's rate, and the machine's load averages before and after (the machine
# may be shared).
# Usage: bench/web_load.sh [build-folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
command -v wrk >/dev/null || { echo "web_load: wrk is missing (scripts/install-deps)" >&2; exit 1; }
command -v curl >/dev/null || { echo "web_load: curl is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"
. "$root/bench/support/wrk.sh"

build_with_server bench_web_json_route
bench_bin="$build/bench/bench_web_json_route"

json_route() { # label, extra server arguments...
  local label="$1"; shift
  "$bench_bin" --serve "$@" --port 0 --seconds "$((warmup + duration + 30))" >"$tmp/server.out" 2>&1 &
  server_pid=$!
  local port=""
  for _ in $(seq 100); do
    port="$(sed -n 's/^port \([0-9]*\)$/\1/p' "$tmp/server.out")"
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "web_load: the server did not start" >&2; cat "$tmp/server.out" >&2; exit 1; }
  wrk_measure web_load "$label" "http://127.0.0.1:$port/api/ping"
  stop_server
}

signed_in_page() {
  local base="$tmp/base" password cookie status
  write_company_profile "$base"
  password="$(new_admin_password)"
  start_server "$base" "$password" "$tmp/page-server.out"
  cookie="$(admin_session "$password")"
  status="$(curl -s -o /dev/null -w '%{http_code}' -H "Cookie: session=$cookie" "http://127.0.0.1:$port/admin_dashboard")"
  [ "$status" = 200 ] || { echo "web_load: /admin_dashboard answered $status after sign-in" >&2; exit 1; }
  wrk_measure web_load "signed-in /admin_dashboard (production)" "http://127.0.0.1:$port/admin_dashboard" \
    -H "Cookie: session=$cookie"
  stop_server
  # The server writes what its operations log still holds as it stops; whatever it had to drop
  # on the way is named in its log.
  local dropped rows
  dropped="$(sed -n 's/.*\[Telemetry\].* \([0-9]*\) dropped since start).*/\1/p' "$base/logs/app.log" | tail -n 1)"
  rows="$(/usr/bin/python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute(
    "SELECT COUNT(*) FROM request_logs WHERE path = ?", ("/admin_dashboard",)).fetchone()[0])' "$base/config/ops_telemetry.db")"
  # wrk does not count the requests still on their way when it stops; the server answers them.
  echo "web_load: operations log of the page run: $rows request rows, $((answered + 1)) requests counted by wrk and curl, ${dropped:-no} records dropped"
}

echo "web_load: load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
json_route "cpp-httplib alone, ${connections} pool threads" --plain --threads "$connections"
json_route "vx::web framework, bare JSON route"
bare_rps="$last_rps"
signed_in_page
page_rps="$last_rps"
echo "web_load: the signed-in page serves $(awk -v p="$page_rps" -v b="$bare_rps" 'BEGIN {printf "%.0f", 100 * p / b}')% of the bare JSON route's requests per second"
echo "web_load: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
