#!/usr/bin/env bash
# Load test of the HTTP server under CONNECTIONS (default 64) concurrent keep-alive connections
# driven by wrk from a second process, on 127.0.0.1 only, all in one run:
#   1. a real signed-in page: the built server in production with a completed company setup and
#      twelve system charts in its chart menu, /admin_dashboard for a signed-in administrator
#      (every request hook, the session re-check, the stores the page reads, the template, the
#      operations log), one connection thread per connection;
#   2. its reference: cpp-httplib alone answering every request with the bytes of that same page
#      (fetched once after sign-in), on a thread pool as large as the connection count, so that
#      both write as much per answer and serve every connection alike;
#   1 and 2 in ROUNDS interleaved rounds (default 5), both servers up throughout; each round once
#   on the machine as it is and once under a load the script makes (half the cores spinning).
# Once before the rounds, for the framework's own cost: a tiny JSON route served by cpp-httplib
# alone and the same route through the vx::web framework.
# Bounded in time: each run lasts DURATION seconds (default 10) after WARMUP seconds (default 2
# here) of the same load, from THREADS wrk threads (default 4), and each server stops afterwards.
# Prints requests per second and the p99 latency of each run, the page's share of its
# reference's rate per round with the machine's load average, their medians quiet and under load,
# and the load averages before and after (the machine may be shared: only the figures of one
# round compare).
# Usage: bench/web_load.sh [build-folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
command -v wrk >/dev/null || { echo "web_load: wrk is missing (scripts/install-deps)" >&2; exit 1; }
command -v curl >/dev/null || { echo "web_load: curl is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"
WARMUP="${WARMUP:-2}"
. "$root/bench/support/wrk.sh"
. "$root/bench/support/cpu_load.sh"

build_with_server bench_web_json_route median
bench_bin="$build/bench/bench_web_json_route"

rounds="${ROUNDS:-5}"

# Starts the bench's JSON route server (extra arguments as given); sets json_pid and json_port.
start_json_route() {
  "$bench_bin" --serve "$@" --port 0 --seconds "$(( (warmup + duration) * (4 * rounds + 2) + 60 ))" >"$tmp/json-server.out" 2>&1 &
  json_pid=$!
  json_port=""
  for _ in $(seq 100); do
    json_port="$(sed -n 's/^port \([0-9]*\)$/\1/p' "$tmp/json-server.out")"
    [ -n "$json_port" ] && break
    sleep 0.1
  done
  [ -n "$json_port" ] || { echo "web_load: the server did not start" >&2; cat "$tmp/json-server.out" >&2; exit 1; }
}
stop_json_route() {
  kill "$json_pid" 2>/dev/null || true
  wait "$json_pid" 2>/dev/null || true
}

echo "web_load: load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
start_json_route --plain --threads "$connections"
wrk_measure web_load "tiny JSON route, cpp-httplib alone, ${connections} pool threads" "http://127.0.0.1:$json_port/api/ping"
stop_json_route
start_json_route
wrk_measure web_load "tiny JSON route, vx::web framework" "http://127.0.0.1:$json_port/api/ping"
stop_json_route

base="$tmp/base"
write_company_profile "$base"
/usr/bin/python3 - "$base/config/charts_config.json" <<'PY'
import json, sys
families = ["bar", "line", "area", "pie", "treemap", "sunburst"]
charts = [{"id": i, "title": f"Ciro grafiği {i}", "subject_id": 1, "etl_id": "bench-sales", "chart_type": families[i % 6],
           "enabled": True, "order": i, "x_column": "region",
           "metric_spec": {"chart_family": families[i % 6], "x_dimension": "region",
                           "measures": [{"column": "amount", "aggregation": "sum"}]}} for i in range(1, 13)]
json.dump({"charts": charts}, open(sys.argv[1], "w"), ensure_ascii=False, indent=2)
PY
password="$(new_admin_password)"
start_server "$base" "$password" "$tmp/page-server.out"
cookie="$(admin_session "$password")"
status="$(curl -s -o "$tmp/page.html" -w '%{http_code}' -H "Cookie: session=$cookie" "http://127.0.0.1:$port/admin_dashboard")"
[ "$status" = 200 ] || { echo "web_load: /admin_dashboard answered $status after sign-in" >&2; exit 1; }
page_answered=1
echo "web_load: the signed-in page is $(wc -c <"$tmp/page.html") bytes; the reference answers the same bytes"
start_json_route --plain --threads "$connections" --body-file "$tmp/page.html"
shares=()
loaded_shares=()
for round in $(seq "$rounds"); do
  for side in quiet loaded; do
    if [ "$side" = loaded ]; then start_cpu_load; fi
    wrk_measure web_load "round $round, $side: reference, cpp-httplib alone, the page's bytes, ${connections} pool threads" \
      "http://127.0.0.1:$json_port/admin_dashboard"
    plain_rps="$last_rps"
    wrk_measure web_load "round $round, $side: signed-in /admin_dashboard (production)" "http://127.0.0.1:$port/admin_dashboard" \
      -H "Cookie: session=$cookie"
    machine_load="$(cut -d' ' -f1 /proc/loadavg)"
    stop_cpu_load
    page_answered=$((page_answered + answered))
    share="$(awk -v p="$last_rps" -v b="$plain_rps" 'BEGIN {printf "%.1f", 100 * p / b}')"
    if [ "$side" = quiet ]; then shares+=("$share"); else loaded_shares+=("$share"); fi
    echo "web_load: round $round, $side: the signed-in page $last_rps requests/s, its reference $plain_rps: ${share}% (load $machine_load)"
  done
done
stop_server
stop_json_route
# The benchmarks' one median (bench/support/median.h).
median_of() { printf '%.2f' "$("$build/bench/median" "$@")"; }
echo "web_load: the page's median share of its reference over $rounds rounds: quiet $(median_of "${shares[@]}")%, under load ($cpu_load_workers cores spinning) $(median_of "${loaded_shares[@]}")%"

# The server writes what its operations log still holds as it stops; whatever it had to drop on
# the way is named in its log.
dropped="$(sed -n 's/.*\[Telemetry\].* \([0-9]*\) dropped since start).*/\1/p' "$base/logs/app.log" | tail -n 1)"
rows="$(/usr/bin/python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute(
  "SELECT COUNT(*) FROM request_logs WHERE path = ?", ("/admin_dashboard",)).fetchone()[0])' "$base/config/ops_telemetry.db")"
# wrk does not count the requests still on their way when it stops; the server answers them.
echo "web_load: operations log of the page runs: $rows request rows, $page_answered requests counted by wrk and curl, ${dropped:-no} records dropped"
echo "web_load: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
