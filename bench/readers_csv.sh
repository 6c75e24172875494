#!/usr/bin/env bash
# CSV reading beside DuckDB's read_csv: every case of bench_readers_csv in a process of its
# own under /usr/bin/time -v, so that the peak memory belongs to one reader; then the table
# of wall time and peak resident memory per reader, once quiet and once under a load the script
# makes itself (half the cores kept busy by shell loops for the measurement's duration); per file
# the readers run one after the other, interleaved, in each condition, ROUNDS times (default 3),
# and the table shows each reader's median time and median peak. Both sides use the same threads
# (the frame reader's most, 8, at most the machine's cores); DuckDB with one thread too.
# Usage: [ROUNDS=n] bench/readers_csv.sh [build-folder] [case regex]  (default: every shape and size)
# The generated files go to VX_BENCH_DIR (default /tmp) and stay there for later runs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
only="${2:-.}"
tmp="$(mktemp -d)"
. "$root/bench/support/cpu_load.sh"
trap 'stop_cpu_load; rm -rf "$tmp"' EXIT

[ -x /usr/bin/time ] || { echo "readers_csv: /usr/bin/time is missing (package time)" >&2; exit 1; }
cmake --build "$build" --target bench_readers_csv median >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log" >&2; exit 1; }
bin="$build/bench/bench_readers_csv"

# The files first, outside the measured runs.
"$bin" --write-files
echo "readers_csv: $(nproc) cores; load averages before: $(cut -d' ' -f1-3 /proc/loadavg)"
for condition in quiet loaded; do
  [ "$condition" = loaded ] && start_cpu_load
  for shape in sales wide; do
    for rows in 1M 10M; do
      case_name="$shape/$rows"
      [[ "$case_name" =~ $only ]] || continue
      for round in $(seq "${ROUNDS:-3}"); do
        for reader in frame frame1 duckdb duckdb1; do
          /usr/bin/time -v -o "$tmp/time.txt" "$bin" --benchmark_filter="^$reader/$case_name/" \
            --benchmark_format=json --benchmark_out="$tmp/out.json" >/dev/null 2>&1
          peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time.txt")
          ms=$(/usr/bin/python3 -c 'import json,sys; b=json.load(open(sys.argv[1]))["benchmarks"][0]; print(round(b["real_time"]))' "$tmp/out.json")
          echo "$condition $case_name $reader $ms $peak_kb" >>"$tmp/results.txt"
        done
      done
    done
  done
  echo "readers_csv: $condition done; load average $(cut -d' ' -f1 /proc/loadavg)"
  stop_cpu_load
done

/usr/bin/python3 - "$tmp/results.txt" "$build/bench/median" <<'EOF'
import subprocess, sys
def median(values):
    """The benchmarks' one median (bench/support/median.h), through its command."""
    return float(subprocess.run([sys.argv[2], *map(repr, values)], check=True, capture_output=True, text=True).stdout)
runs = {}
for line in open(sys.argv[1]):
    condition, case, reader, ms, kb = line.split()
    runs.setdefault((condition, case), {}).setdefault(reader, []).append((int(ms), int(kb) / 1024))
rows = {key: {reader: (median([m for m, _ in r]), median([k for _, k in r])) for reader, r in readers.items()}
        for key, readers in runs.items()}
print("| condition | file | frame ms | frame 1 thread ms | DuckDB ms | DuckDB 1 thread ms | frame / DuckDB time | "
      "frame 1 / DuckDB 1 time | frame MiB | DuckDB MiB | frame / DuckDB memory |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for (condition, case), r in rows.items():
    f, f1, d, d1 = r["frame"], r["frame1"], r["duckdb"], r["duckdb1"]
    print(f"| {condition} | {case} | {f[0]:.0f} | {f1[0]:.0f} | {d[0]:.0f} | {d1[0]:.0f} | {f[0] / d[0]:.2f} | {f1[0] / d1[0]:.2f} | "
          f"{f[1]:.0f} | {d[1]:.0f} | {f[1] / d[1]:.2f} |")
EOF
