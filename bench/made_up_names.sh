#!/usr/bin/env bash
# Sign-ins of made-up names beside an existing account's, against the built server in production:
# alone, the existing account's right sign-in, a wrong password of it and a made-up name; then 120
# made-up names sent at once from 120 loopback addresses with the account's right sign-in right
# behind them, nine rounds. Prints the medians, first on a quiet machine, then beside a busy loop
# on half the cores.
# Usage: bench/made_up_names.sh [build-folder]
# MADE_UP_NAMES_SERVER=<path> runs that server binary instead of the build's;
# MADE_UP_NAMES_BASELINE=<path> runs that one too, after the build's, in each condition (another
# build's server beside this one).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"

command -v curl >/dev/null || { echo "made_up_names: curl is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"
. "$root/bench/support/cpu_load.sh"

build_with_server bench_made_up_names
servers=("${MADE_UP_NAMES_SERVER:-$server_bin}")
[ -z "${MADE_UP_NAMES_BASELINE:-}" ] || servers+=("$MADE_UP_NAMES_BASELINE")
bench="$build/bench/bench_made_up_names"

# One fresh server on a fresh base with the user ayse; the figures of one run of the bench.
measure() { # server, condition
  server_bin="$1"
  local base="$tmp/base-$RANDOM" password
  password="$(new_admin_password)"
  write_company_profile "$base"
  start_server "$base" "$password" "$tmp/server.out"
  admin="$(admin_session "$password")"
  [ -n "$admin" ] || { echo "made_up_names: sign-in failed" >&2; exit 1; }
  curl -s -o /dev/null -f -H "Cookie: session=$admin" --data-urlencode "customer_code=ayse" \
    --data-urlencode "customer_display_name=ayse" --data-urlencode "password=$password" --data-urlencode "role=user" \
    "http://127.0.0.1:$port/add_user" || { echo "made_up_names: adding ayse failed" >&2; exit 1; }
  # Past the configuration store's window for files written just now.
  sleep 2.5
  "$bench" --run "$port" ayse "$password" | sed -u "s|^|made_up_names: $2, $server_bin: |"
  stop_server
}

echo "made_up_names: $(nproc) cores; load averages before: $(cut -d' ' -f1-3 /proc/loadavg)"
for s in "${servers[@]}"; do measure "$s" quiet; done
start_cpu_load
for s in "${servers[@]}"; do measure "$s" "beside $cpu_load_workers busy loops"; done
stop_cpu_load
echo "made_up_names: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
