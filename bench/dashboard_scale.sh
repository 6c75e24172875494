#!/usr/bin/env bash
# What a dashboard page, one chart's data, the chart list, one chart's page and the dashboard
# list (as a plain user), and the administrators' chart list, the designer's page of dashboards,
# a page of the chart catalogue and the task page (as the administrator) cost by what is stored: two
# bases served by the built server at once, in production with its defaults, signed in as a
# plain user restricted to one subject (every request through every hook, over real sockets):
# a small one (20 system charts, 20 user charts, 20 dashboards) and one of an installation that
# has grown (CHARTS system charts, default 3,000; as many user charts; DASHBOARDS dashboards,
# default 4,000; records of the size a working installation keeps). Each is asked in ROUNDS
# interleaved rounds (default 30), one at a time, then 16 at once; prints the medians and burst
# times of both bases and their ratios (all but the whole dashboard list should stay within
# 1.5x, the lists a page of fifty shows against the small base's twenty within 2.5x), each server's peak resident memory (VmHWM) after the bursts and its growth over
# its size when measuring began (should stay under 100 MiB).
# Usage: bench/dashboard_scale.sh [build-folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
rounds="${ROUNDS:-30}"
charts="${CHARTS:-3000}"
dashboards="${DASHBOARDS:-4000}"

command -v curl >/dev/null || { echo "dashboard_scale: curl is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"

build_with_server bench_dashboard_scale
helper="$build/bench/bench_dashboard_scale"

first_pid=""
stop_first() { if [ -n "$first_pid" ]; then kill "$first_pid" 2>/dev/null || true; wait "$first_pid" 2>/dev/null || true; fi; }
trap 'stop_first; cleanup' EXIT

password="$(new_admin_password)"
# Starts a server on a fresh base of NAME with the given store sizes; sets base_port, base_pid,
# base_cookie (the plain user's session) and base_admin (the administrator's).
serve_base() { # name, charts, user charts, dashboards
  local base="$tmp/$1"
  "$helper" --store "$base"
  start_server "$base" "$password" "$tmp/$1.out"
  local cookie
  cookie="$(admin_session "$password")"
  [ -n "$cookie" ] || { echo "dashboard_scale: sign-in failed" >&2; exit 1; }
  curl -s -o /dev/null -f -H "Cookie: session=$cookie" --data-urlencode "customer_code=bench" \
    --data-urlencode "customer_display_name=bench" --data-urlencode "password=$password" --data-urlencode "role=user" \
    --data-urlencode "allowed_subjects=1" "http://127.0.0.1:$port/add_user" ||
    { echo "dashboard_scale: adding the user failed" >&2; exit 1; }
  "$helper" --stores "$base" "$2" "$3" "$4" | sed 's/^/dashboard_scale: /'
  base_cookie="$(user_session bench "$password")"
  [ -n "$base_cookie" ] || { echo "dashboard_scale: the user's sign-in failed" >&2; exit 1; }
  base_admin="$cookie"
  base_port="$port"
  base_pid="$server_pid"
}

echo "dashboard_scale: load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
serve_base small 20 20 20
small=("$base_port" "$base_cookie" "$base_admin" "$base_pid")
first_pid="$server_pid"
server_pid=""
serve_base large "$charts" "$charts" "$dashboards"
large=("$base_port" "$base_cookie" "$base_admin" "$base_pid")
# Past the configuration store's window for files written just now, the parses are kept.
sleep 2.5
"$helper" --measure "$rounds" "${small[@]}" "${large[@]}" | sed 's/^/dashboard_scale: /'
echo "dashboard_scale: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
