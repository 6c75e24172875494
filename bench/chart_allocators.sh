#!/usr/bin/env bash
# The allocator of the chart answer's process measured against the bare driver in the same
# process: bench_chart_statement_paths (a chart's statement the ways between DuckDB's C API and
# the store's whole answer, in one process, quiet and under a load it makes) run on the C
# library's allocator and with jemalloc preloaded (as the server is linked with it), the two
# runs alternating ROUNDS times (default 3), for each GROUPS count in GROUP_COUNTS (default
# "20 1000 100000") over ROWS rows (default 1,000,000). Prints each run's median ratios to the
# bare driver and median milliseconds, labelled with the allocator, and the machine's load.
# Usage: bench/chart_allocators.sh [build-folder]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
rows="${ROWS:-1000000}"
rounds="${ROUNDS:-3}"
jemalloc="$(ls /usr/lib/*/libjemalloc.so.2 2>/dev/null | head -1)"
[ -n "$jemalloc" ] || { echo "chart_allocators: libjemalloc.so.2 is missing (scripts/install-deps)" >&2; exit 1; }
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
cmake --build "$build" --target bench_chart_statement_paths >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
bin="$build/bench/bench_chart_statement_paths"

echo "chart_allocators: load averages before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for groups in ${GROUP_COUNTS:-20 1000 100000}; do
  for round in $(seq "$rounds"); do
    for allocator in libc jemalloc; do
      if [ "$allocator" = jemalloc ]; then preload="$jemalloc"; else preload=""; fi
      LD_PRELOAD="$preload" "$bin" "$rows" "$groups" 3 20 | grep '^median' |
        sed "s/^/chart_allocators: $groups groups, run $round: /"
    done
  done
done
echo "chart_allocators: load averages after: $(cut -d' ' -f1-3 /proc/loadavg)"
