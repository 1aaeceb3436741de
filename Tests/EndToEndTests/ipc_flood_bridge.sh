#!/usr/bin/env bash
# By hand (a benchmark, not part of ctest): the app on two cores (taskset) with external access on, and 1, 5,
# 10 and 50 flooding processes of each kind (Tools/IPCTestTools/ipc_flood.py): "reconnect" connects for ever
# without a hello, "wendmoor" starts the real Wendmoor beside the app again and again and kills each one at
# its first socket. During each flood the real Wendmoor connects five times with --check; the script prints
# the slowest check, the checks over a second, the refusals, the app's CPU seconds over the window of the
# checks (about 5 s) and how the flood's own Wendmoor processes ended, and fails when a check is refused.
# Takes about a minute.
# Usage: ipc_flood_bridge.sh APP SESSION_SEED ARTEFACT_FOLDER [COUNT...]   (FLOOD_KINDS="reconnect wendmoor")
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
printf '%-10s %-7s %-14s %-8s %-8s %-13s %s\n' kind floods slowest-check over-1s refused app-cpu-s flood-ends
for kind in ${FLOOD_KINDS:-reconnect wendmoor}; do
  for n in "${counts[@]}"; do
    pids=() fifos=()
    for i in $(seq "$n"); do
        fifo=$HARNESS_TMP/flood-$kind-$n-$i
        mkfifo "$fifo"
        # The flood runs until its input ends: the held descriptor of the FIFO is that input.
        if [ "$kind" = wendmoor ]; then
            python3 "$flood" "$ipc/app.sock" wendmoor "$wendmoor" <"$fifo" >"$fifo.out" 2>&1 &
        else
            python3 "$flood" "$ipc/app.sock" reconnect <"$fifo" >"$fifo.out" 2>&1 &
        fi
        pids+=($!)
        exec {fd}>"$fifo"
        fifos+=("$fd")
    done
    for i in $(seq "$n"); do
        for _ in $(seq 100); do grep -q ready "$HARNESS_TMP/flood-$kind-$n-$i.out" 2>/dev/null && break; sleep 0.05; done
    done
    sleep 0.5
    before=$(cpu) began=$(date +%s.%N)
    slowest=0 refused=0 slow=0
    for _ in 1 2 3 4 5; do
        start=$(date +%s.%N)
        if ! out=$("$wendmoor" --check 2>&1); then
            refused=$((refused + 1))
            echo "refused with $n $kind floods: $out" >>"$HARNESS_ARTIFACTS/refusals.log"
        fi
        took=$(echo "$(date +%s.%N) - $start" | bc)
        slowest=$(echo "if ($took > $slowest) $took else $slowest" | bc)
        [ "$(echo "$took > 1" | bc)" -eq 1 ] && slow=$((slow + 1))
        sleep 0.8
    done
    after=$(cpu) window=$(echo "$(date +%s.%N) - $began" | bc)
    for fd in "${fifos[@]}"; do exec {fd}>&-; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    ends=-
    if [ "$kind" = wendmoor ]; then
        # Summed over the flood's processes: "killed=N exit0=N exit1=N".
        ends=$(cat "$HARNESS_TMP"/flood-$kind-$n-*.out | grep -v ready | tr ' ' '\n' |
            awk -F= 'NF == 2 {sum[$1] += $2} END {for (k in sum) printf "%s%s=%d", (n++ ? " " : ""), k, sum[k]}' ||
            true)
    fi
    printf '%-10s %-7s %-14.3f %-8s %-8s %-13s %s\n' "$kind" "$n" "$slowest" "$slow" "$refused" \
        "$(printf '%.2f/%.1fs' "$(echo "($after - $before) / $ticks" | bc -l)" "$window")" "$ends"
    refused_total=$((refused_total + refused))
  done
done
kill -TERM "$HARNESS_APP"
wait "$HARNESS_APP" || true
[ "$refused_total" -eq 0 ] || harness_fail "$refused_total checks refused (refusals.log)"
echo PASS
