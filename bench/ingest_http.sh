#!/usr/bin/env bash
# A CSV file taken in end to end through the running server, beside DuckDB loading the same file,
# in interleaved rounds, all in one run, for each way in WAYS (default "auto query"):
#   server: the built server in production, an administrator signed in over HTTP; per round the
#           file is uploaded (/datasource/upload_db_file), the file source saved with it
#           (/datasource/save_connection, which builds the source's query cache), and its table
#           made a dataset, the task followed through /api/task_status until it has completed
#           (the dataset is ready, its statistics profile included):
#             auto:  by the automatic dataset generation (/datasource/auto_generate_etl);
#             query: saved as a query (/query_builder/save_query, whose task builds the dataset);
#           (bench_ingest_csv --http drives the requests after the upload, so that curl's and the
#           parsing's own start-up are not taken for the server's);
#   duckdb: the file loaded as a user loads it into a database of its own: a new database file
#           opened with the store's threads and memory limit, CREATE TABLE AS SELECT * FROM
#           read_csv(...), CHECKPOINT, closed, in a process of its own, all of it timed
#           (bench_ingest_csv --duckdb).
# The file has ROWS rows (default 1,000,000; about 65 bytes a row, as bench_ingest_csv writes it).
# Each way has a server of its own: ROUNDS rounds (default 10) run quiet, then LOADED_ROUNDS
# (default 3) under a load the script makes itself (half the cores kept busy by shell loops while
# they run), on the same server.
# Prints each side per round, their ratio, the server's peak and current resident memory after the
# round (VmHWM and VmRSS of the server process), the median ratio per condition and the machine's
# load averages (the machine may be shared: only the ratios of one round compare); per way at the
# end the peak after the last quiet round against the peak after the third. SERVER_ENV
# (VAR=value words) goes to the server's environment, e.g. SERVER_ENV=VEXORANT_STORE_MEMORY_MB=256
# to see the store's block cache held at its memory limit.
# Usage: bench/ingest_http.sh [build-folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
command -v curl >/dev/null || { echo "ingest_http: curl is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"

build_with_server bench_ingest_csv median
bench_bin="$build/bench/bench_ingest_csv"
rounds="${ROUNDS:-10}"
loaded_rounds="${LOADED_ROUNDS:-3}"
rows="${ROWS:-1000000}"

csv="$tmp/siparisler.csv"
"$bench_bin" --write-csv "$csv" "$rows"
echo "ingest_http: $rows rows, $(( $(stat -c %s "$csv") / 1000000 )) MB of CSV; load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"

. "$root/bench/support/cpu_load.sh"
trap 'stop_cpu_load; cleanup' EXIT
status_mb() { awk -v k="$1:" '$1 == k {printf "%.0f", $2 / 1024}' "/proc/$server_pid/status"; }
# The benchmarks' one median (bench/support/median.h).
median_of() { "$build/bench/median" "$@"; }

for way in ${WAYS:-auto query}; do
  case "$way" in auto | query) ;; *) echo "ingest_http: unknown way $way (auto or query)" >&2; exit 1 ;; esac
  base="$tmp/base-$way"
  write_company_profile "$base"
  cat >"$base/config/subjects.json" <<'JSON'
{"subjects": [{"id": "bench", "name": "Bench", "queries": [], "etl": []}]}
JSON
  password="$(new_admin_password)"
  # shellcheck disable=SC2086 # SERVER_ENV is a list of words
  start_server "$base" "$password" "$tmp/server.out" ${SERVER_ENV:-}
  cookie="$(admin_session "$password")"
  ratios=()
  peaks=()
  condition=quiet
  for round in $(seq $(( rounds + loaded_rounds ))); do
    if [ "$round" -eq $(( rounds + 1 )) ]; then
      printf 'ingest_http %s quiet: median ratio %.2f over %d rounds; load average %s\n' "$way" "$(median_of "${ratios[@]}")" \
        "$rounds" "$(cut -d' ' -f1 /proc/loadavg)"
      ratios=()
      condition="under load"
      start_cpu_load
    fi
    # The upload through curl (its own time, without its start-up), the rest from bench_ingest_csv.
    upload="$(curl -sS -H "Cookie: session=$cookie" -F "file=@$csv;filename=siparisler.csv" -w '\n%{time_total}' \
      "http://127.0.0.1:$port/datasource/upload_db_file")"
    upload_s="${upload##*$'\n'}"
    path="$(/usr/bin/python3 -c 'import json,sys; print(json.loads(sys.stdin.read().strip().rsplit("\n", 1)[0]).get("path", ""))' <<<"$upload")"
    [ -n "$path" ] || { echo "ingest_http: the upload failed: $upload" >&2; exit 1; }
    read -r save_s dataset_s < <("$bench_bin" --http "$port" "$cookie" "$path" "$rows" "$round" "$base/config/subjects.json" "$way")
    [ -n "$dataset_s" ] || { echo "ingest_http: round $round failed" >&2; exit 1; }
    server_s="$(awk -v a="$upload_s" -v b="$save_s" -v c="$dataset_s" 'BEGIN {print a + b + c}')"
    peak_mb="$(status_mb VmHWM)"
    resident_mb="$(status_mb VmRSS)"
    duck_s="$("$bench_bin" --duckdb "$csv" "$tmp/duck")"
    ratio="$(awk -v s="$server_s" -v d="$duck_s" 'BEGIN {print s / d}')"
    ratios+=("$ratio")
    peaks+=("$peak_mb")
    printf 'round %d %s (%s): server %.2f s (upload %.2f s, connection saved %.2f s, dataset %.2f s), DuckDB load %.2f s, ratio %.2f; server peak %s MB, resident %s MB (load %s)\n' \
      "$round" "$way" "$condition" "$server_s" "$upload_s" "$save_s" "$dataset_s" "$duck_s" "$ratio" "$peak_mb" "$resident_mb" \
      "$(cut -d' ' -f1 /proc/loadavg)"
  done
  stop_cpu_load
  if [ "${#ratios[@]}" -gt 0 ]; then
    printf 'ingest_http %s %s: median ratio %.2f over %d rounds\n' "$way" "$condition" "$(median_of "${ratios[@]}")" "${#ratios[@]}"
  fi
  if [ "$rounds" -ge 3 ]; then
    # Peaks level off once the first ingests have warmed the caches: the last quiet ingest's peak
    # against the third's.
    printf 'ingest_http %s: server peak after ingest 3: %s MB, after ingest %d: %s MB (%s)\n' "$way" "${peaks[2]}" "$rounds" \
      "${peaks[$(( rounds - 1 ))]}" "$(awk -v a="${peaks[2]}" -v b="${peaks[$(( rounds - 1 ))]}" 'BEGIN {printf "%+.1f%%", (b - a) * 100 / a}')"
  fi
  stop_server
done
echo "ingest_http: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
