#!/usr/bin/env bash
# The approval panel cannot be passed by timing: the user confirms a rename through the official SDK client
# and the real Wendmoor, the panel shows its outcome; then the client proposes another rename, and 0.2, 0.5
# or 0.9 s after it appeared a Return or a click at the place of "Schließen" arrives. None of them runs it
# (Escape rejects it); a Return 1.5 s after it appeared confirms. The saved document, read by python3,
# holds only the deliberate names.
# Usage: approval_race.sh APP SESSION_SEED NODE ARTEFACT_FOLDER
app=$1 seed=$2 node=$3 artifacts=$4
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import python3
client=$(cd "$(dirname "$0")/../interop" && pwd)/app_client.mjs
if [ ! -d "$(dirname "$client")/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "SKIP: the MCP SDK is not installed (scripts/setup)"
    exit 77
fi
harness_start "$artifacts"

wendmoor=$(dirname "$app")/Wendmoor
[ -x "$wendmoor" ] || harness_fail "no Wendmoor beside the app"
folder="$HARNESS_TMP/Folge mit Wettlauf"
"$seed" "$folder" >/dev/null || harness_fail "session-seed failed"
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"
mkdir -p "$(dirname "$ini")"
printf '[General]\nexternalAccess.enabled=true\nexternalAccess.permission=edit\n' >"$ini"

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
for _ in $(seq 100); do "$wendmoor" --check >/dev/null 2>&1 && break; sleep 0.2; done

state() { "$node" "$client" "$wendmoor" job "$1" || harness_fail "jobs_status failed"; }
until_state() { # JOB STATE: polls for up to 10 s
    local s=""
    for _ in $(seq 50); do
        s=$(state "$1")
        [ "$s" = "$2" ] && return 0
        sleep 0.2
    done
    harness_fail "job $1 is $s, not $2"
}
# Proposes a rename and returns as soon as its answer is printed (the plan is in the panel then; the
# client's own ending comes later), setting `job`.
propose() {
    local out=$HARNESS_TMP/propose.out ok code
    : >"$out"
    "$node" "$client" "$wendmoor" rename "$1" >"$out" &
    proposer=$!
    for _ in $(seq 1000); do
        [ -s "$out" ] && break
        kill -0 "$proposer" 2>/dev/null || break
        sleep 0.01
    done
    read -r ok code job <"$out"
    [ "$ok" = true ] || harness_fail "rename not planned: $ok $code"
}

# Plan A, confirmed deliberately: the panel then shows its outcome with "Schließen".
propose "Erster Plan"
wait "$proposer"
panel=$(harness_window BrisolettePro 560 520 10)
sleep 1.2
xdotool mousemove --window "$panel" 280 40 click 1
sleep 0.2
xdotool key Return
until_state "$job" succeeded
sleep 0.3
harness_shot 1-outcome

# "Schließen" and "Ausführen" both sit at the bottom right.
for delay in 0.2 0.5 0.9; do
    for act in key click; do
        propose "Gehackt $act $delay"
        sleep "$delay"
        if [ $act = key ]; then
            xdotool key Return
        else
            xdotool mousemove --window "$panel" 520 490 click 1
        fi
        sleep 0.3
        [ "$act $delay" = "click 0.2" ] && harness_shot 2-new-plan-waits
        wait "$proposer"
        s=$(state "$job")
        [ "$s" = awaiting_confirmation ] || harness_fail "a $act $delay s after the plan appeared made it $s"
        xdotool key Escape
        until_state "$job" rejected
    done
done

propose "Bestätigt"
sleep 1.5
xdotool mousemove --window "$panel" 280 40 click 1 # the panel in front, as a user confirming would have it
xdotool key Return
wait "$proposer"
until_state "$job" succeeded
harness_shot 3-deliberate

check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    names = [t["name"] for t in json.load(f)["tracks"]]
if any(n.startswith("Gehackt") for n in names):
    sys.exit(f"an undecided rename ran: {names}")
sys.exit(0 if "Bestätigt" in names else 1)
PY
)
saved=no
for _ in $(seq 30); do
    harness_keys "$main" ctrl+s
    sleep 0.5
    if python3 -c "$check" "$folder"; then saved=yes; break; fi
done
[ $saved = yes ] || harness_fail "the saved document does not hold the deliberate name only"
echo "PASS"
