#!/usr/bin/env bash
# Load test of the chart data endpoint: CONNECTIONS (default 64) concurrent keep-alive clients
# driven by wrk over loopback ask /api/get_chart_data for a bar chart (the sum of an amount by
# region, the 15 largest) of a ROWS-row dataset (default 1,000,000), served by the built server in
# production for ACCOUNTS signed-in administrators (default 8): every request hook, the session re-check, the chart,
# subject and user files, the store query, the renderer, the payload cap, the JSON answer, the
# log lines and the operations log. Then, with the server stopped, the same number of threads in
# one process ask the store the bare query of that chart, two ways (bench_chart_data_load):
#   sql:   the identical statement on each thread's store connection, result rows fetched;
#   store: the store read the chart's build calls (column metadata, statement, result frame).
# Every run lasts DURATION seconds (default 10) after WARMUP seconds (default 3) of the same load.
# Prints requests per second and the p99 latency of each, and the machine's load averages before
# and after (the machine may be shared).
# Usage: bench/chart_data_load.sh [build-folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
rows="${ROWS:-1000000}"

command -v wrk >/dev/null || { echo "chart_data_load: wrk is missing (scripts/install-deps)" >&2; exit 1; }
command -v curl >/dev/null || { echo "chart_data_load: curl is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"
. "$root/bench/support/wrk.sh"

build_with_server bench_chart_data_load
helper="$build/bench/bench_chart_data_load"

base="$tmp/base"
write_company_profile "$base"
cat >"$base/config/subjects.json" <<'JSON'
{"subjects": [{"id": 1, "name": "Satış", "enabled": true,
  "etl": [{"id": "bench-sales", "name": "Siparişler", "duckdb_table": "bench_sales"}]}]}
JSON
cat >"$base/config/charts_config.json" <<'JSON'
{"charts": [{"id": 1, "title": "Sales by region", "subject_id": 1, "etl_id": "bench-sales", "x_column": "region",
  "metric_spec": {"chart_family": "bar", "x_dimension": "region",
                  "measures": [{"column": "amount", "aggregation": "sum"}]}}]}
JSON
"$helper" --prepare "$base" "$rows" >/dev/null

echo "chart_data_load: load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"

password="$(new_admin_password)"
start_server "$base" "$password" "$tmp/server.out"
cookie="$(admin_session "$password")"
url="http://127.0.0.1:$port/api/get_chart_data/system_1"
curl -s -H "Cookie: session=$cookie" "$url" >"$tmp/answer.json"
bars="$(/usr/bin/python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["data"][0]["x"]))' "$tmp/answer.json")" ||
  { echo "chart_data_load: the chart was not answered:" >&2; head -c 500 "$tmp/answer.json" >&2; exit 1; }
[ "$bars" = 15 ] || { echo "chart_data_load: the chart has $bars bars, not 15" >&2; exit 1; }
echo "chart_data_load: one answer is $(wc -c <"$tmp/answer.json") bytes of JSON"

# One account gets a share of the heavy slots and of the queue (two running, 32 waiting): 64
# connections of one account would have most requests refused at once, and the figure would be
# one of refusals. The connections are spread over ACCOUNTS administrators (default 8), one wrk
# thread each, as a team's browsers would ask.
accounts="${ACCOUNTS:-8}"
cookies="$cookie"
for i in $(seq 2 "$accounts"); do
  add_admin "$cookie" "bench$i" "$password" || { echo "chart_data_load: adding an administrator failed" >&2; exit 1; }
  cookies="$cookies,$(user_session "bench$i" "$password")"
done
cat >"$tmp/accounts.lua" <<'LUA'
local cookies = {}
for c in string.gmatch(os.getenv("VX_BENCH_COOKIES"), "[^,]+") do cookies[#cookies + 1] = c end
local made = 0
function setup(thread)
  made = made + 1
  thread:set("cookie", cookies[(made - 1) % #cookies + 1])
end
function init(args)
  wrk.headers["Cookie"] = "session=" .. cookie
end
LUA
threads="$accounts"
VX_BENCH_COOKIES="$cookies" wrk_measure chart_data_load "/api/get_chart_data over HTTP, ${rows} rows, ${accounts} accounts" "$url" \
  -s "$tmp/accounts.lua"
stop_server

for mode in sql store; do
  echo "chart_data_load: bare store query in process, $("$helper" --bare "$base" "$connections" "$duration" "$warmup" "$mode" | head -n 1)"
done
echo "chart_data_load: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
