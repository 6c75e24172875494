#!/usr/bin/env bash
# Heavy requests of one account and of sixteen accounts at once against the built server with its
# default settings (production), over a three-million-row dataset whose text column gives every
# row its own category: for each family (favourites, count_distinct statistic, filter values,
# chart page, chart data, pivot, grid, raw-data JSON, data preview, playground SQL) one account's
# sixteen requests at once, then two from each of sixteen accounts at once, on one long-lived
# server. Prints per burst the status counts, the slowest answer, the server's peak growth over
# its size before the burst, and its size 30 s after the last burst.
# Usage: bench/account_burst.sh [build-folder]
# ACCOUNT_BURST_FAMILIES="favourites,playground SQL" runs only the families named;
# ACCOUNT_BURST_ONE_ACCOUNT=0 leaves out the one-account bursts;
# ACCOUNT_BURST_SERVER=<path> runs that server binary instead of the build's (another build's
# server beside this one, with the same bench helper).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"

command -v curl >/dev/null || { echo "account_burst: curl is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"

build_with_server bench_account_burst fake_model_server
server_bin="${ACCOUNT_BURST_SERVER:-$server_bin}"
echo "account_burst: server $server_bin"
bench="$build/bench/bench_account_burst"

# The playground's model answers every question with SQL that reads every row.
"$build/fake_model_server" --text '{"sql": "SELECT k, h, v FROM etl_1_big", "answer": "Tablo"}' >"$tmp/model.out" 2>&1 &
model_pid=$!
stop_model() { kill "$model_pid" 2>/dev/null || true; wait "$model_pid" 2>/dev/null || true; }
trap 'stop_model; cleanup' EXIT
for _ in $(seq 100); do grep -qs listening "$tmp/model.out" && break; sleep 0.1; done
model_port="$(sed -n 's/.*listening on \([0-9]*\).*/\1/p' "$tmp/model.out")"
[ -n "$model_port" ] || { echo "account_burst: the model server did not start" >&2; exit 1; }

password="$(new_admin_password)"
base="$tmp/base"
"$bench" --store "$base"
cat >"$base/config/ai_settings.json" <<JSON
{"default_provider": "ollama",
 "local_providers": {"ollama": {"host": "127.0.0.1", "port": "$model_port", "model": "m1", "enabled": true}}}
JSON
start_server "$base" "$password" "$tmp/server.out"
admin="$(admin_session "$password")"
[ -n "$admin" ] || { echo "account_burst: sign-in failed" >&2; exit 1; }
cookies=()
for i in $(seq -w 1 16); do
  curl -s -o /dev/null -f -H "Cookie: session=$admin" --data-urlencode "customer_code=ayse$i" \
    --data-urlencode "customer_display_name=ayse$i" --data-urlencode "password=$password" --data-urlencode "role=user" \
    --data-urlencode "allowed_subjects=1" "http://127.0.0.1:$port/add_user" || { echo "account_burst: adding ayse$i failed" >&2; exit 1; }
done
# Past the configuration store's window for files written just now.
sleep 2.5
for i in $(seq -w 1 16); do
  c="$(user_session "ayse$i" "$password")"
  [ -n "$c" ] || { echo "account_burst: ayse$i could not sign in" >&2; exit 1; }
  curl -s -o /dev/null -f -H "Cookie: session=$c" -H "Content-Type: application/json" --data '{"chart_id": "system_1"}' \
    "http://127.0.0.1:$port/api/toggle_favorite"
  cookies+=("$c")
done
echo "account_burst: load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
"$bench" --run "$port" "$server_pid" "${cookies[@]}" | sed -u "s/^/account_burst: /"
echo "account_burst: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
