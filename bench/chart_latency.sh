#!/usr/bin/env bash
# The latency of one chart answer, the sum of an amount by a text column, over HTTP on one
# keep-alive connection: the built server in production, signed in as the administrator, every
# request hook, the session re-check, the chart, subject and user files, the store query, the
# renderer and the JSON answer. Beside it, in interleaved rounds of the same run (each side's
# requests in blocks one after another, ordered A B B A), the very
# statement the chart's build sends, run on DuckDB directly through its C API (a copy of the
# store file, the store's threads and memory limit); each round once on the machine as it is and
# once under a load the helper makes (half the cores spinning). The groups are hashed texts spread
# over the rows (bench_chart_latency --prepare). For each of the cases "ROWS:GROUPS" in CASES (default
# "1000000:20 1000000:1000 1000000:100000 10000000:20"), ROUNDS rounds (default 5) of N requests (default 30);
# prints every round's medians and ratios, the median ratio quiet and under load, DuckDB's thread count (the store's
# VEXORANT_STORE_THREADS, default 2) and the machine's cores and load averages.
# Usage: bench/chart_latency.sh [build-folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cases="${CASES:-1000000:20 1000000:1000 1000000:100000 10000000:20}"
rounds="${ROUNDS:-5}"
per_round="${N:-30}"

command -v curl >/dev/null || { echo "chart_latency: curl is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"

build_with_server bench_chart_latency
helper="$build/bench/bench_chart_latency"

echo "chart_latency: load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for c in $cases; do
  rows="${c%%:*}" groups="${c##*:}"
  base="$tmp/base-$rows-$groups"
  "$helper" --prepare "$base" "$rows" "$groups" | sed 's/^/chart_latency: /'
  password="$(new_admin_password)"
  start_server "$base" "$password" "$tmp/server.out"
  cookie="$(admin_session "$password")"
  [ -n "$cookie" ] || { echo "chart_latency: sign-in failed" >&2; exit 1; }
  "$helper" --rounds "$port" "$cookie" "$base" "$rounds" "$per_round" | sed "s/^/chart_latency: ${rows} rows, ${groups} groups: /"
  stop_server
  rm -rf "$base"
done
echo "chart_latency: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
