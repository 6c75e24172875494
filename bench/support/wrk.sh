# Sourced by the wrk load benchmarks: the run's settings and one measured run. Every run lasts
# DURATION seconds (default 10) after WARMUP seconds (default 3) of the same load, from
# CONNECTIONS keep-alive connections (default 64) on THREADS wrk threads (default 4).
# Uses and sets: duration, warmup, connections, threads, answered, last_rps. Needs tmp.
duration="${DURATION:-10}"
warmup="${WARMUP:-3}"
connections="${CONNECTIONS:-64}"
threads="${THREADS:-4}"

# wrk against URL for the warm-up and then the measured run; prints one result line, led by
# NAME and LABEL. Sets answered (the requests of both runs) and last_rps.
wrk_measure() { # name, label, url, extra wrk arguments...
  local name="$1" label="$2" url="$3"; shift 3
  wrk -t"$threads" -c"$connections" -d"${warmup}s" --timeout 5s "$@" "$url" >"$tmp/warmup.out"
  wrk -t"$threads" -c"$connections" -d"${duration}s" --timeout 5s --latency "$@" "$url" >"$tmp/wrk.out"
  answered="$(awk '/requests in/ {n += $1} END {print n}' "$tmp/warmup.out" "$tmp/wrk.out")"
  local rps p99 errors
  rps="$(awk '/^Requests\/sec:/ {print $2}' "$tmp/wrk.out")"
  p99="$(awk '$1 == "99%" {print $2}' "$tmp/wrk.out")"
  errors="$(awk '/Non-2xx|Socket errors/ {printf "%s; ", $0}' "$tmp/wrk.out")"
  # A refusal answers fast: a figure with refusals in it is no figure of the answers, so their
  # share is told apart.
  local refused total
  refused="$(awk '/Non-2xx or 3xx responses:/ {print $NF}' "$tmp/wrk.out")"
  total="$(awk '/requests in/ {print $1}' "$tmp/wrk.out")"
  if [ -n "$refused" ] && [ "${total:-0}" -gt 0 ]; then
    errors="${errors}NOT ANSWERED: $((refused * 100 / total)) % of the requests; "
  fi
  echo "${name}: ${label}: ${connections} keep-alive connections, ${duration}s: ${rps} requests/s, p99 latency ${p99}${errors:+ ($errors)}"
  last_rps="$rps"
}
