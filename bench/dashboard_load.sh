#!/usr/bin/env bash
# A dashboard of twelve charts over a ROWS-row dataset (default 1,000,000; order dates kept as
# text, as a file upload keeps them), opened as a browser opens it: the built server in
# production, signed in as the administrator, answers the dashboard page and then the twelve
# chart data requests the page makes, one after another, 4 at a time (the page's default) and 6
# at a time (a browser's connections per host). Every request goes through every hook, the
# session re-check, the chart, subject and user files, the store query, the renderer and the
# JSON answer. Beside it, in ROUNDS interleaved rounds (default 20), the very statements the
# server's chart builds send (captured from the builds) are asked of DuckDB directly through its
# C API on a copy of the store file (the store's threads and memory limit), as many at a time as
# the server runs data requests of one signed-in user (2: the page asks 4, the others wait for a
# slot). For 4 at a time the server side is 4 requests the server may run at once, as when two
# people open the dashboard together: a second administrator is added and the twelve charts are
# asked over 4 connections, 2 signed in as each (the per-user slot rule and its defaults stay as
# they are: one user's own page never runs more than 2 at once), beside the statements 4 at a
# time. Each round runs once on the machine as it is and once under a load the helper makes (half
# the cores spinning), and the ratios are printed per round and as medians of each; then, with
# the server stopped, the same statements on kept store connections the three ways.
# Prints the median, p90 and best round of each, and the machine's load averages before and
# after (the machine may be shared: only the ratios of one round compare).
# Usage: bench/dashboard_load.sh [build-folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
rows="${ROWS:-1000000}"
rounds="${ROUNDS:-20}"

command -v curl >/dev/null || { echo "dashboard_load: curl is missing" >&2; exit 1; }
. "$root/bench/support/server.sh"

build_with_server bench_dashboard_load
helper="$build/bench/bench_dashboard_load"

base="$tmp/base"
"$helper" --prepare "$base" "$rows"

echo "dashboard_load: load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"

password="$(new_admin_password)"
start_server "$base" "$password" "$tmp/server.out" VEXORANT_RESOURCE_DIR="$root/resources"
cookie="$(admin_session "$password")"
[ -n "$cookie" ] || { echo "dashboard_load: sign-in failed" >&2; exit 1; }
add_admin "$cookie" bench2 "$password" || { echo "dashboard_load: adding the second user failed" >&2; exit 1; }
cookie2="$(user_session bench2 "$password")"
[ -n "$cookie2" ] || { echo "dashboard_load: the second user's sign-in failed" >&2; exit 1; }
"$helper" --interleaved "$port" "$cookie" "$cookie2" "$base" "$rounds" | sed 's/^/dashboard_load: interleaved, /'
"$helper" --http "$port" "$cookie" "$rounds" | sed 's/^/dashboard_load: server, /'
stop_server
"$helper" --bare "$base" "$rounds" | sed 's/^/dashboard_load: in process, /'
echo "dashboard_load: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
