# Sourced by the shell benchmarks: a parallel load they make themselves, one busy loop per core of
# half the machine, from start_cpu_load until stop_cpu_load (or the end of the script, when
# sourced after server.sh). Sets cpu_load_workers.
cpu_load_pids=()
cpu_load_workers=$(( $(nproc) / 2 ))
[ "$cpu_load_workers" -ge 1 ] || cpu_load_workers=1
start_cpu_load() {
  local i
  for i in $(seq "$cpu_load_workers"); do
    (while :; do :; done) &
    cpu_load_pids+=($!)
  done
  sleep 0.1
}
stop_cpu_load() {
  local p
  for p in "${cpu_load_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${cpu_load_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  cpu_load_pids=()
}
