#!/usr/bin/env bash
# Runs a benchmark on CPUS beside LOOPS busy loops pinned to the same cores, the load a shared machine puts on
# threaded work (a loop per core is about the share a compile on every core leaves). Prints the load average
# before and after, so a series names its load. LOOPS 0 runs it on CPUS alone. Not a timed test.
# Usage: Benchmarks/under-load.sh LOOPS CPUS COMMAND [ARG ...]   e.g. under-load.sh 16 0-3 build/bin/X --flag
set -euo pipefail
loops=$1 cpus=$2
shift 2
pids=()
stop() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop EXIT
for _ in $(seq "$loops"); do
    taskset -c "$cpus" sh -c 'while :; do :; done' &
    pids+=($!)
done
[ "$loops" -eq 0 ] || sleep 2 # the loops take their cores before the benchmark starts
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $loops busy loops on cores $cpus" >&2
status=0
taskset -c "$cpus" "$@" || status=$?
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
exit "$status"
