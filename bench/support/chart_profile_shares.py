#!/usr/bin/env python3
"""The shares of a chart server's CPU samples (perf script text on stdin): the chart data
endpoint, the store statement inside it, DuckDB's own threads, the endpoint's own work (all but
the statement) and its largest parts, then what is left (connections, allocator threads)."""
import collections
import re
import sys

samples, stack = [], None
for line in sys.stdin:
    if not line.strip():
        if stack is not None:
            samples.append(stack)
        stack = None
        continue
    if not line[0].isspace():
        stack = []
        continue
    if stack is not None:
        parts = line.strip().split(" ", 1)
        frame = re.sub(r"\+0x[0-9a-f]+", "", parts[1] if len(parts) > 1 else parts[0])
        frame = frame.replace("(anonymous namespace)", "{anon}")
        stack.append(re.sub(r"\(.*", "", frame).strip()[:110])
if stack is not None:
    samples.append(stack)

total = len(samples)
if total == 0:
    print("no samples")
    sys.exit(0)


def has(s, key):
    return any(key in f for f in s)


def pct(n):
    return f"{100.0 * n / total:6.2f} %"


endpoint = [s for s in samples if has(s, "get_chart_data_api")]
statement = [s for s in endpoint if has(s, "PreparedStatement::execute")]
own = [s for s in endpoint if not has(s, "PreparedStatement::execute")]
workers = [s for s in samples if not has(s, "get_chart_data_api") and has(s, "duckdb::")]
rest = [s for s in samples if not has(s, "get_chart_data_api") and not has(s, "duckdb::")]
print(f"{total} samples")
print(f"{pct(len(endpoint))}  chart data endpoint")
print(f"{pct(len(statement))}    the store statement inside it")
print(f"{pct(len(own))}    its own work (everything but the statement)")
print(f"{pct(len(workers))}  DuckDB's own threads (the statement's other workers)")
print(f"{pct(len(rest))}  the rest (connections, allocator threads)")
inclusive = collections.Counter()
for s in own:
    for f in set(s):
        if f.startswith("vx::") and "get_chart_data_api" not in f and "vx::web::" not in f and "{anon}::chart_data" not in f:
            inclusive[f] += 1
print("own work by function (inclusive):")
for name, n in inclusive.most_common(18):
    print(f"  {pct(n)}  {name}")
