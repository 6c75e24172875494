#!/usr/bin/env bash
# Where a chart answer's time goes inside the server: the built server in production, signed in
# as the administrator, answering the chart of bench/chart_latency.sh (the sum of an amount by a
# hashed text column) while perf samples it; then the shares of the chart data endpoint, the
# store statement inside it, DuckDB's other threads and the endpoint's own work with its largest
# functions. For each case "ROWS:GROUPS" in CASES (default "1000000:1000 1000000:100000"),
# N requests (default 20) through bench_chart_latency's rounds (one round, quiet and loaded).
# Needs perf and sampling of one's own processes (kernel.perf_event_paranoid <= 2).
# Usage: bench/chart_profile.sh [build-folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cases="${CASES:-1000000:1000 1000000:100000}"
per_round="${N:-20}"

command -v curl >/dev/null || { echo "chart_profile: curl is missing" >&2; exit 1; }
command -v perf >/dev/null || { echo "chart_profile: perf is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"

build_with_server bench_chart_latency
helper="$build/bench/bench_chart_latency"

echo "chart_profile: load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for c in $cases; do
  rows="${c%%:*}" groups="${c##*:}"
  base="$tmp/base-$rows-$groups"
  "$helper" --prepare "$base" "$rows" "$groups" >/dev/null
  password="$(new_admin_password)"
  start_server "$base" "$password" "$tmp/server.out"
  cookie="$(admin_session "$password")"
  [ -n "$cookie" ] || { echo "chart_profile: sign-in failed" >&2; exit 1; }
  perf record -q -F 499 --call-graph dwarf,8192 -o "$tmp/perf.data" -p "$server_pid" >"$tmp/perf.log" 2>&1 &
  perf_pid=$!
  # perf writes its header once it is attached.
  for _ in $(seq 100); do [ -s "$tmp/perf.data" ] && break; sleep 0.1; done
  "$helper" --rounds "$port" "$cookie" "$base" 1 "$per_round" | sed "s/^/chart_profile: ${rows} rows, ${groups} groups: /"
  kill -INT "$perf_pid"
  wait "$perf_pid" || true
  stop_server
  echo "chart_profile: ${rows} rows, ${groups} groups, load $(cut -d' ' -f1-3 /proc/loadavg):"
  perf script -i "$tmp/perf.data" 2>/dev/null | /usr/bin/python3 "$root/bench/support/chart_profile_shares.py" |
    sed 's/^/chart_profile:   /'
  rm -rf "$base" "$tmp/perf.data"
done
echo "chart_profile: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
