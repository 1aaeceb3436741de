#!/usr/bin/env bash
# By hand (a benchmark, not part of ctest): the app on two cores (taskset) with external access on, and 1, 5,
# 10 and 50 processes that reconnect to its socket for ever without a hello (Tools/IPCTestTools/ipc_flood.py).
# During each flood the real Wendmoor connects five times with --check; the script prints the slowest
# check, the refusals and the app's CPU seconds over a 5-second window of the flood, and fails when a check
# is refused.
# Usage: ipc_flood_bridge.sh APP SESSION_SEED ARTEFACT_FOLDER [COUNT...]
app=$1 seed=$2 artifacts=$3
shift 3
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(1 5 10 50)
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool python3 taskset
harness_start "$artifacts"

wendmoor=$(dirname "$app")/Wendmoor
flood=$(cd "$(dirname "$0")/../../Tools/IPCTestTools" && pwd)/ipc_flood.py
[ -x "$wendmoor" ] || harness_fail "no Wendmoor beside the app"
folder="$HARNESS_TMP/Folge unter Last"
"$seed" "$folder" >/dev/null || harness_fail "session-seed failed"
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"
ipc="${XDG_DATA_HOME:-$HOME/.local/share}/Korvel Brenhal Studio/MCP"
mkdir -p "$(dirname "$ini")"
printf '[General]\nexternalAccess.enabled=true\nexternalAccess.permission=read\n' >"$ini"

harness_app taskset -c 0,1 "$app" "$folder"
harness_window BrisolettePro 1390 960 30 >/dev/null
for _ in $(seq 100); do [ -S "$ipc/app.sock" ] && break; sleep 0.2; done
[ -S "$ipc/app.sock" ] || harness_fail "no socket in $ipc"
"$wendmoor" --check >/dev/null 2>&1 || harness_fail "Wendmoor --check failed without a flood"

cpu() { awk '{print $14 + $15}' "/proc/$HARNESS_APP/stat"; }
ticks=$(getconf CLK_TCK)
refused_total=0
printf '%-10s %-14s %-10s %s\n' floods slowest-check refused app-cpu-s/5s
for n in "${counts[@]}"; do
    pids=() fifos=()
    for i in $(seq "$n"); do
        fifo=$HARNESS_TMP/flood-$n-$i
        mkfifo "$fifo"
        # The flood runs until its input ends: the held descriptor of the FIFO is that input.
        python3 "$flood" "$ipc/app.sock" reconnect <"$fifo" >"$fifo.out" 2>&1 &
        pids+=($!)
        exec {fd}>"$fifo"
        fifos+=("$fd")
    done
    for i in $(seq "$n"); do
        for _ in $(seq 100); do grep -q ready "$HARNESS_TMP/flood-$n-$i.out" 2>/dev/null && break; sleep 0.05; done
    done
    sleep 0.5
    before=$(cpu)
    slowest=0 refused=0
    for _ in 1 2 3 4 5; do
        start=$(date +%s.%N)
        if ! out=$("$wendmoor" --check 2>&1); then
            refused=$((refused + 1))
            echo "refused with $n floods: $out" >>"$HARNESS_ARTIFACTS/refusals.log"
        fi
        took=$(echo "$(date +%s.%N) - $start" | bc)
        slowest=$(echo "if ($took > $slowest) $took else $slowest" | bc)
        sleep 0.8
    done
    after=$(cpu)
    printf '%-10s %-14.3f %-10s %.2f\n' "$n" "$slowest" "$refused" "$(echo "($after - $before) / $ticks" | bc -l)"
    refused_total=$((refused_total + refused))
    for fd in "${fifos[@]}"; do exec {fd}>&-; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
done
kill -TERM "$HARNESS_APP"
wait "$HARNESS_APP" || true
[ "$refused_total" -eq 0 ] || harness_fail "$refused_total checks refused (refusals.log)"
echo PASS
