#!/usr/bin/env bash
# The approval panel cannot be passed by timing. Through the official SDK client and the real Wendmoor the
# client proposes renames, and clicks and keys arrive 0.1–1.5 s after each plan appeared: on a reused panel
# (the last outcome still shown), on a new one 0.1–0.5 s after a click on "Schließen" at the place of
# "Ausführen", and on one that comes while the user clicks in the studio where it then appears; with the
# pointer where "Ausführen" will be. A plan runs only after a deliberate press once the panel has been in view
# for a second with no press (a click on "Ausführen", or Tab, Tab, Return); every other one still waits and
# Escape rejects it. The saved document, read by python3, holds the last deliberate name.
# Usage: approval_race.sh APP SESSION_SEED NODE ARTEFACT_FOLDER
# APPROVAL_RACE_TRIES=all runs every try of the table (48); the default is a representative part of it.
# APPROVAL_RACE_COUNT=1 goes on after a wrong try and fails at the end with the count (to measure a build).
app=$1 seed=$2 node=$3 artifacts=$4
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import python3
client=$(cd "$(dirname "$0")/../interop" && pwd)/app_client.mjs
if [ ! -d "$(dirname "$client")/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "SKIP: the MCP SDK is not installed (scripts/setup)"
    exit 77
fi
mcp="python3 $(dirname "$0")/external_access_mcp.py"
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

state() { $mcp "$wendmoor" job "$1" || harness_fail "jobs_status failed"; }
until_state() { # JOB STATE: polls for up to 10 s
    local s=""
    for _ in $(seq 50); do
        s=$(state "$1")
        [ "$s" = "$2" ] && return 0
        sleep 0.2
    done
    harness_fail "job $1 is $s, not $2"
}
# Proposes a rename through the SDK client and returns as soon as its answer is printed (the plan is in the
# panel then; the client's own ending comes later), setting `job` and `shown` (when, in µs).
propose() {
    local out=$HARNESS_TMP/propose.out ok code
    : >"$out"
    "$node" "$client" "$wendmoor" rename "$1" >"$out" &
    proposer=$!
    for _ in $(seq 2000); do
        [ -s "$out" ] && break
        kill -0 "$proposer" 2>/dev/null || break
        sleep 0.005
    done
    shown=${EPOCHREALTIME/./}
    read -r ok code job <"$out"
    [ "$ok" = true ] || harness_fail "rename not planned: $ok $code"
}
at() { # SECONDS: sleeps until that long after `shown`
    local left
    left=$((shown + $(awk -v s="$1" 'BEGIN { printf "%d", s * 1000000 }') - ${EPOCHREALTIME/./}))
    [ $left -gt 0 ] && sleep "$(awk -v u=$left 'BEGIN { printf "%.6f", u / 1e6 }')"
    return 0
}
place() { # the screen place of "Ausführen" (or "Schließen") in the panel as it stands
    xdotool getwindowgeometry "$panel" | awk -v x=$bx -v y=$by '/Position/ {split($2, p, ","); print p[1] + x, p[2] + y}'
}
panel_now() { harness_window BrisolettePro 560 520 10; }
# "Ausführen" (and "Schließen", at the same place) in panel coordinates.
bx=505 by=489

# Plan A, confirmed deliberately: the panel then shows its outcome with "Schließen" where "Ausführen" was.
propose "Erster Plan"
panel=$(panel_now)
sleep 0.2
harness_shot 1-panel-waits
sleep 1
xdotool mousemove --window "$panel" $bx $by click 1
until_state "$job" succeeded
wait "$proposer"
sleep 0.3
harness_shot 2-outcome
read -r spotx spoty < <(place) # where "Ausführen" of the centred panel lies on the screen

# The table: ROAD ACTIONS EXPECTED. Roads: reused (the outcome stays), closed@D (a click on "Schließen" at
# the place of "Ausführen", the plan D s later; the keys then go to the new panel), studio (clicks every
# 0.3 s in the studio at the spot, from 0.5 s before the plan until 1.9 s after). Actions at their second
# after the plan appeared: spot (a click where "Ausführen" was or will be), dbl (a double click there), hit
# (a click on this panel's "Ausführen"), a key (Return, KP_Enter, space) or tabs (a click into the panel's
# top, then Tab, Tab, Return). Tries marked ci run in every CI run. "waits" means the plan did not run:
# still waiting, or rejected by a Return that reached "Abbrechen".
tries=$(cat <<'TABLE'
ci reused hit@0.2 waits
ci reused hit@0.5,hit@1.2 waits
ci reused Return@0.3,Return@1.3 waits
ci reused KP_Enter@1.2 waits
reused space@0.1,space@1.5 waits
reused spot@0.33 waits
ci reused spot@1.2 waits
reused dbl@0.5 waits
reused hit@0.9,hit@1.5 waits
reused tabs@0.4 waits
reused hit@0.1,Return@0.6,hit@1.4 waits
ci reused hit@1.3 runs
reused tabs@1.2 runs
ci closed@0.1 spot@0.33 waits
closed@0.2 spot@0.5 waits
closed@0.3 spot@0.92 waits
closed@0.5 spot@0.6,spot@1.4 waits
ci closed@0.2 dbl@0.4 waits
closed@0.4 dbl@0.9 waits
ci closed@0.1 hit@0.33 waits
closed@0.3 hit@0.7,hit@1.5 waits
closed@0.5 hit@0.92 waits
closed@0.2 Return@0.5,KP_Enter@1.1 waits
closed@0.3 space@1.3 waits
closed@0.4 tabs@0.3 waits
ci closed@0.3 hit@1.3 runs
closed@0.1 tabs@1.3 runs
ci studio - waits
studio hit@0.33 waits
studio hit@1.1 waits
studio hit@1.5 waits
ci studio hit@3.2 runs
ci reused hit@0.4,spot@0.8,Return@1.2 waits
reused KP_Enter@0.1,KP_Enter@0.6,KP_Enter@1.1 waits
reused dbl@1.1 waits
reused hit@0.6,hit@1.1 waits
closed@0.1 spot@0.5,spot@0.9,spot@1.3 waits
closed@0.5 dbl@0.33 waits
closed@0.2 hit@0.5,tabs@1.0 waits
studio dbl@0.5 waits
reused space@0.7 waits
reused Return@0.1,hit@0.9 waits
closed@0.4 hit@0.25,hit@1.2 waits
closed@0.2 KP_Enter@0.2,space@0.7,Return@1.4 waits
reused Return@0.4,tabs@0.9 waits
studio hit@0.9,hit@1.4 waits
ci closed@0.1 hit@0.5,hit@0.9 waits
ci reused spot@0.2,spot@0.7 waits
TABLE
)
[ "${APPROVAL_RACE_TRIES:-}" = all ] || tries=$(grep '^ci ' <<<"$tries")

n=0 ran=0 held=0 last="" missed=0
miss() {
    [ -n "${APPROVAL_RACE_COUNT:-}" ] || harness_fail "$@"
    echo "WRONG: $*"
    missed=$((missed + 1))
}
while read -r line; do
    line=${line#ci }
    read -r road actions expected <<<"$line"
    n=$((n + 1))
    name="Gehackt $n"
    [ "$expected" = runs ] && name="Bestätigt $n"
    # The pointer rests where "Ausführen" will be.
    sx=$spotx sy=$spoty
    xdotool mousemove $sx $sy
    clicker=""
    case $road in
    closed@*)
        read -r sx sy < <(place)
        xdotool mousemove $sx $sy click 1 # "Schließen"
        sleep "${road#closed@}"
        ;;
    studio)
        harness_keys "$panel" Escape # the outcome closes; no panel is open
        sleep 0.3
        (for _ in $(seq 8); do xdotool mousemove $spotx $spoty click 1; sleep 0.3; done) &
        clicker=$!
        sleep 0.5
        ;;
    esac
    propose "$name"
    panel=$(panel_now)
    case $road in closed@*) xdotool windowfocus --sync "$panel" ;; esac
    if [ "$actions" != - ]; then
        for action in ${actions//,/ }; do
            what=${action%@*}
            at "${action#*@}"
            case $what in
            spot) xdotool mousemove $sx $sy click 1 ;;
            dbl) xdotool mousemove $sx $sy click --repeat 2 --delay 80 1 ;;
            hit) xdotool mousemove --window "$panel" $bx $by click 1 ;;
            tabs) xdotool mousemove --window "$panel" 280 40 click 1 key Tab Tab Return ;;
            # The keys go to the panel, as they do once the user has put it in front (a focus change, no press).
            *) xdotool windowfocus "$panel" key "$what" ;;
            esac
        done
    fi
    [ -n "$clicker" ] && wait "$clicker"
    [ $n = 2 ] && harness_shot 3-replaced-plan-waits
    sleep 0.4
    wait "$proposer"
    s=$(state "$job")
    echo "try $n: $road $actions -> $s (expected $expected)"
    if [ "$expected" = runs ]; then
        [ "$s" = succeeded ] || { sleep 1; s=$(state "$job"); }
        if [ "$s" = succeeded ]; then
            ran=$((ran + 1)) last=$name
        else
            miss "try $n ($road $actions): a deliberate press left the plan $s"
            [ "$s" = awaiting_confirmation ] && harness_keys "$panel" Escape && until_state "$job" rejected
        fi
    else
        case $s in
        awaiting_confirmation | rejected) held=$((held + 1)) ;;
        *) miss "try $n ($road $actions): the plan is $s"; last=$name ;;
        esac
        [ $n = 14 ] && harness_shot 4-new-panel-waits
        if [ "$s" = awaiting_confirmation ]; then
            harness_keys "$panel" Escape
            until_state "$job" rejected
        fi
    fi
    sleep 0.2
done <<<"$tries"
echo "$n tries: $ran ran after a deliberate press, $held waited, $missed wrong"
[ $missed = 0 ] || harness_fail "$missed of $n tries went wrong"
harness_shot 5-last-outcome

check=$(cat <<'PY'
import json, os, sys
folder, last = sys.argv[1], sys.argv[2]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    names = [t["name"] for t in json.load(f)["tracks"]]
if any(n.startswith("Gehackt") for n in names):
    sys.exit(f"an undecided rename ran: {names}")
if not names or names[0] != last:
    sys.exit(f"the first track is not {last}: {names}")
PY
)
# Clicks that missed the moved panel landed in the studio, where one can open the
# production sheet; it holds the studio's keys until it is left.
for w in $(xdotool search --onlyvisible --name "Produktion" 2>/dev/null); do harness_keys "$w" Escape; done
saved=no
for _ in $(seq 30); do
    harness_keys "$main" ctrl+s
    sleep 0.5
    if python3 -c "$check" "$folder" "$last"; then saved=yes; break; fi
done
[ $saved = yes ] || harness_fail "the saved document does not hold the last deliberate name ($last) only"
echo "PASS"
