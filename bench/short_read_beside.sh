#!/usr/bin/env bash
# A short read beside long ones, against the built server with its default settings (production):
# sixteen accounts send four long reads each at once over a three-million-row dataset whose text
# column gives every row its own category (count distinct, filter values, pivot and chart data of
# that column), first the same four for every account, then four of each account's own; another
# account reads the chart of a 1,000-row dataset again and again while they last. Prints the long
# answers by code, the short read's times beside them and their ratio to its time alone, with the
# machine's load averages.
# Usage: bench/short_read_beside.sh [build-folder]
# SHORT_READ_SERVER=<path> runs that server binary instead of the build's.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"

command -v curl >/dev/null || { echo "short_read_beside: curl is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"

build_with_server bench_account_burst
server_bin="${SHORT_READ_SERVER:-$server_bin}"
echo "short_read_beside: server $server_bin"
bench="$build/bench/bench_account_burst"

password="$(new_admin_password)"
base="$tmp/base"
"$bench" --store "$base"
start_server "$base" "$password" "$tmp/server.out"
admin="$(admin_session "$password")"
[ -n "$admin" ] || { echo "short_read_beside: sign-in failed" >&2; exit 1; }
for i in $(seq -w 0 16); do
  curl -s -o /dev/null -f -H "Cookie: session=$admin" --data-urlencode "customer_code=ayse$i" \
    --data-urlencode "customer_display_name=ayse$i" --data-urlencode "password=$password" --data-urlencode "role=user" \
    --data-urlencode "allowed_subjects=1" "http://127.0.0.1:$port/add_user" || { echo "short_read_beside: adding ayse$i failed" >&2; exit 1; }
done
# Past the configuration store's window for files written just now.
sleep 2.5
cookies=()
for i in $(seq -w 0 16); do
  c="$(user_session "ayse$i" "$password")"
  [ -n "$c" ] || { echo "short_read_beside: ayse$i could not sign in" >&2; exit 1; }
  cookies+=("$c")
done
echo "short_read_beside: $(nproc) cores; load averages before: $(cut -d' ' -f1-3 /proc/loadavg)"
# ayse00 reads the small chart; the sixteen others send the long reads.
"$bench" --beside "$port" "${cookies[@]}" | sed -u "s/^/short_read_beside: /"
echo "short_read_beside: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
