# Sourced by the benchmark scripts: paired RUNS WARMUP TIMEOUT 'COMMAND B' -- COMMAND A ...
# Runs A and B in turn (A B A B ...). PAIRED_TIMER names a paired timer called as
# TIMER -n RUNS --warmup N --timeout S --vs B -- A; without one, /usr/bin/time times each run.
paired() {
    local runs=$1 warmup=$2 timeout=$3 other=$4
    shift 4
    [ "${1:-}" = -- ] && shift
    if [ -n "${PAIRED_TIMER:-}" ]; then
        $PAIRED_TIMER -n "$runs" --warmup "$warmup" --timeout "$timeout" --vs "$other" -- "$@"
        return
    fi
    local i
    for i in $(seq "$warmup"); do
        "$@" >/dev/null 2>&1 || true
        eval "$other" >/dev/null 2>&1 || true
    done
    for i in $(seq "$runs"); do
        /usr/bin/time -f "A wall %e s, cpu %U + %S s, peak %M KiB" "$@" >/dev/null
        eval "/usr/bin/time -f 'B wall %e s, cpu %U + %S s, peak %M KiB' $other" >/dev/null
    done
}
