#!/usr/bin/env bash
# A long run of the built server in production with its defaults while its stores grow: eight
# accounts (one restricted to subject 1, the others each to subject 1 and one more, so that
# several sets of rights are in use) read the chart list and pages, chart data, their own
# charts, favourites and dashboards, and save new personal charts and dashboards as they go,
# over real sockets. The base starts with CHARTS system charts (default 600), as many personal
# charts and DASHBOARDS dashboards (default 800) and a 100,000-row dataset. Prints the server's
# resident memory every 10 s and whether it grew less than 10 % over the run's last 10 minutes.
# Usage: bench/store_soak.sh [build-folder]   (SOAK_SECONDS, default 1800: the length of the run)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
seconds="${SOAK_SECONDS:-1800}"
charts="${CHARTS:-600}"
dashboards="${DASHBOARDS:-800}"

command -v curl >/dev/null || { echo "store_soak: curl is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"

build_with_server bench_store_soak bench_dashboard_scale
stores="$build/bench/bench_dashboard_scale"
soak="$build/bench/bench_store_soak"

password="$(new_admin_password)"
base="$tmp/base"
"$stores" --store "$base"
start_server "$base" "$password" "$tmp/server.out"
admin="$(admin_session "$password")"
[ -n "$admin" ] || { echo "store_soak: sign-in failed" >&2; exit 1; }
add_account() { # code, subject...
  local code="$1"; shift
  local subjects=()
  for s in "$@"; do subjects+=(--data-urlencode "allowed_subjects=$s"); done
  curl -s -o /dev/null -f -H "Cookie: session=$admin" --data-urlencode "customer_code=$code" \
    --data-urlencode "customer_display_name=$code" --data-urlencode "password=$password" --data-urlencode "role=user" \
    "${subjects[@]}" "http://127.0.0.1:$port/add_user" || { echo "store_soak: adding $code failed" >&2; exit 1; }
}
add_account bench 1
for a in 2 3 4 5 6 7 8; do add_account "soak$a" 1 "$a"; done
"$stores" --stores "$base" "$charts" "$charts" "$dashboards" | sed -u "s/^/store_soak: /"
# Past the configuration store's window for files written just now.
sleep 2.5
cookies=()
for code in bench soak2 soak3 soak4 soak5 soak6 soak7 soak8; do
  c="$(user_session "$code" "$password")"
  [ -n "$c" ] || { echo "store_soak: $code could not sign in" >&2; exit 1; }
  cookies+=("$c")
done
echo "store_soak: load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores); $seconds s"
"$soak" --run "$seconds" "$port" "$server_pid" "$charts" "${cookies[@]}" | sed -u "s/^/store_soak: /"
echo "store_soak: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "store_soak: stores at the end: $(du -k "$base/config/user_charts.json" "$base/config/dashboards.json" | awk '{printf "%s %s KiB; ", $2, $1}')"
