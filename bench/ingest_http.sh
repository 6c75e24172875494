#!/usr/bin/env bash
# A CSV file taken in end to end through the running server, beside DuckDB reading the same file,
# in ROUNDS interleaved rounds (default 5), all in one run:
#   server: the built server in production, an administrator signed in over HTTP; per round the
#           file is uploaded (/datasource/upload_db_file), the file source saved with it
#           (/datasource/save_connection, which builds the source's query cache), its table saved
#           as a query (/query_builder/save_query, whose background task builds the dataset in
#           the store, its statistics profile included) and the task followed through
#           /api/task_status until it has completed: the dataset is ready;
#   duckdb: CREATE TABLE AS SELECT * FROM read_csv(...) into a store file with the store's
#           settings, in a process of its own (bench_ingest_csv --duckdb; only the statement is
#           timed).
# The file has ROWS rows (default 1,000,000; about 65 bytes a row, as bench_ingest_csv writes it).
# Prints each side per round, their ratio, the median ratio and the machine's load averages (the
# machine may be shared: only the ratios of one round compare).
# Usage: bench/ingest_http.sh [build-folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
command -v curl >/dev/null || { echo "ingest_http: curl is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"

build_with_server bench_ingest_csv
bench_bin="$build/bench/bench_ingest_csv"
rounds="${ROUNDS:-5}"
rows="${ROWS:-1000000}"

csv="$tmp/siparisler.csv"
"$bench_bin" --write-csv "$csv" "$rows"
echo "ingest_http: $rows rows, $(( $(stat -c %s "$csv") / 1000000 )) MB of CSV; load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"

base="$tmp/base"
write_company_profile "$base"
cat >"$base/config/subjects.json" <<'JSON'
{"subjects": [{"id": "bench", "name": "Bench", "queries": [], "etl": []}]}
JSON
password="$(new_admin_password)"
start_server "$base" "$password" "$tmp/server.out"
cookie="$(admin_session "$password")"
url="http://127.0.0.1:$port"
api() { curl -sS -H "Cookie: session=$cookie" "$@"; }
field() { /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin).get(sys.argv[1], ""))' "$1"; }
now() { date +%s.%N; }

server_round() { # round number; sets upload_s, save_s (the connection) and dataset_s
  local upload path saved connection table sql task status t0 t1 t2
  t0="$(now)"
  upload="$(api -F "file=@$csv;filename=siparisler.csv" "$url/datasource/upload_db_file")"
  path="$(field path <<<"$upload")"
  [ -n "$path" ] || { echo "ingest_http: the upload failed: $upload" >&2; return 1; }
  t1="$(now)"
  upload_s="$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')"
  saved="$(api --data-urlencode provider=excel --data-urlencode "name=Siparişler $1" --data-urlencode "database=$path" \
    "$url/datasource/save_connection")"
  connection="$(field connection_id <<<"$saved")"
  table="$(/usr/bin/python3 -c 'import json,sys; t=json.load(sys.stdin).get("tables") or [""]; print(t[0])' <<<"$saved")"
  [ -n "$connection" ] && [ -n "$table" ] || { echo "ingest_http: saving the connection failed: $saved" >&2; return 1; }
  t2="$(now)"
  save_s="$(awk -v a="$t1" -v b="$t2" 'BEGIN {print b - a}')"
  sql="$(/usr/bin/python3 -c 'import json,sys; print(json.dumps({"subject_id": "bench", "name": "Siparişler " + sys.argv[3],
    "sql": "SELECT * FROM \"" + sys.argv[2] + "\"", "diagram_data": {"connectionId": sys.argv[1], "nodes": [], "links": []}}))' \
    "$connection" "$table" "$1")"
  task="$(api -H 'Content-Type: application/json' --data "$sql" "$url/query_builder/save_query" | field task_id)"
  [ -n "$task" ] || { echo "ingest_http: save_query gave no task" >&2; return 1; }
  for _ in $(seq 30000); do
    status="$(api "$url/api/task_status/$task" | field status)"
    case "$status" in
      completed)
        # The dataset the task recorded holds every row of the file.
        local got
        got="$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["subjects"][0]["etl"][-1]["row_count"])' \
          "$base/config/subjects.json")"
        [ "$got" = "$rows" ] || { echo "ingest_http: the dataset holds $got rows, not $rows" >&2; return 1; }
        dataset_s="$(awk -v a="$t2" -v b="$(now)" 'BEGIN {print b - a}')"
        return 0 ;;
      failed) echo "ingest_http: the dataset task failed: $(api "$url/api/task_status/$task")" >&2; return 1 ;;
    esac
    sleep 0.02
  done
  echo "ingest_http: the dataset task did not end" >&2
  return 1
}

ratios=()
for round in $(seq "$rounds"); do
  a="$(now)"
  server_round "$round"
  server_s="$(awk -v a="$a" -v b="$(now)" 'BEGIN {print b - a}')"
  duck_s="$("$bench_bin" --duckdb "$csv" "$tmp/duck")"
  ratio="$(awk -v s="$server_s" -v d="$duck_s" 'BEGIN {print s / d}')"
  ratios+=("$ratio")
  printf 'round %d: server %.2f s (upload %.2f s, connection saved %.2f s, dataset %.2f s), DuckDB read_csv %.2f s, ratio %.2f (load %s)\n' \
    "$round" "$server_s" "$upload_s" "$save_s" "$dataset_s" "$duck_s" "$ratio" "$(cut -d' ' -f1 /proc/loadavg)"
done
median="$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')"
printf 'ingest_http: median ratio %.2f over %d rounds; load averages after: %s\n' "$median" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
