#!/usr/bin/env bash
# The studio walker's smaller form, as a new user at the real window: the app from an empty HOME with no
# argument, "Anlegen" makes a session, three WAVs are imported, then about 75 s of seeded random input through
# xdotool: keys, menus opened by Alt and walked by arrows and Return, clicks at random points of the studio
# window, Escape, Ctrl+Z and Ctrl+Shift+Z, Ctrl+S and save as (the panel answered by a typed path). F10 and
# Alt+letter are among the keys, as a user tries them; the menu titles have no mnemonics and Qt binds no F10.
# After every step the app must run, its output must name no deleted object, no QObject misuse and no
# sanitizer report, and the studio window must still be mapped; at the end a save must succeed (python3 reads
# the document it wrote) and a screenshot is kept. The seed is printed; BRISOLETTE_XWALK_SEED walks it again.
# "Datei" (close, quit) and "Fenster" (minimise) are left out: they end or hide the window the walk checks.
# Usage: random_walk.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3
harness_start "$artifacts"

seed=${BRISOLETTE_XWALK_SEED:-$(($(od -An -N4 -tu4 /dev/urandom) % 1000000 + 1))}
echo "xwalk: seed $seed (BRISOLETTE_XWALK_SEED=$seed walks it again)"
RANDOM=$seed
walk_seconds=75
steps_log=$artifacts/steps.txt
: >"$steps_log"

for i in 1 2 3; do
    sox -n -r 48000 -c 1 -b 24 "$HARNESS_TMP/Stimme$i.wav" synth $((3 + i)) sine $((180 + 90 * i)) vol 0.3
done
mkdir -p "$HOME/Ablage"

# pick N: a number below N from the seeded source, in REPLY. Never in a subshell: bash seeds RANDOM anew in
# each, and the seed would not walk the same steps again.
pick() { REPLY=$((RANDOM % $1)); }

# The app's own faults on its output: Qt's warnings of deleted objects and QObject misuse, the sanitizers.
faults() { grep -a -m 3 -E 'QObject::|deleted|destroyed while|AddressSanitizer|LeakSanitizer|runtime error:' "$HARNESS_ARTIFACTS/app.log"; }

# Visible windows of the app other than the studio window, as "ID X Y WIDTH HEIGHT".
others() {
    local w geometry position
    for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
        [ "$w" != "$main" ] || continue
        geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null) || continue
        position=$(awk '/Position/ {print $2}' <<<"$geometry" | tr ',' ' ')
        echo "$w $position $(awk '/Geometry/ {print $2}' <<<"$geometry" | tr 'x' ' ')"
    done
}

# check STEP: the invariants after a step.
check() {
    local fault
    kill -0 "$HARNESS_APP" 2>/dev/null || { harness_shot ended; harness_fail "the app ended after step $1 (see app.log and steps.txt)"; }
    if fault=$(faults); then
        harness_fail "the app reported after step $1: $fault"
    fi
    xdotool search --onlyvisible --class BrisolettePro 2>/dev/null | grep -qx "$main" ||
        harness_fail "the studio window is no longer mapped after step $1 ($(harness_display_state))"
}

# A menu of the menu bar opened at "Datei" or "Fenster" is closed before the walk goes on: both sit right
# under the bar (windows without a window manager come up at the top left corner, above it), "Datei" at its
# left end, "Fenster" right of "Schnitt". Escape closes the menu, a click on the status bar's empty middle
# takes the keys from the bar (after Escape alone the next Down opens the menu again).
leave_unwalked_menus() {
    local w x y width height
    while read -r w x y width height; do
        [ -n "$w" ] || continue
        if [ "$y" -ge 12 ] && [ "$y" -le 30 ] && { [ "$x" -lt 40 ] || { [ "$x" -ge 520 ] && [ "$x" -lt 590 ]; }; }; then
            echo "  left the menu at $x" >>"$steps_log"
            xdotool key Escape
            sleep 0.2
            xdotool mousemove --window "$main" 700 940 click 1
            sleep 0.2
        fi
    done <<<"$(others)"
}

# The window keys go to, in TARGET: now and then the newest other window (a sheet, a panel, a dialog), else the
# studio.
target() {
    local newest
    newest=$(others | awk '$4 > 300 {w = $1} END {print w}')
    pick 2
    if [ -n "$newest" ] && [ "$REPLY" = 0 ]; then TARGET=$newest; else TARGET=$main; fi
}

focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null || true; }

# answer_panel BEFORE NAME: a file panel that came up since BEFORE (the list of other windows) gets NAME typed
# into its name field and Return.
answer_panel() {
    local w
    sleep 1
    for w in $(others | awk '$4 >= 500 {print $1}'); do
        grep -q "^$w " <<<"$1" && continue
        focus "$w"
        xdotool key --clearmodifiers ctrl+a
        xdotool type --delay 5 "$2"
        xdotool key Return
        echo "  typed $2 into panel $w" >>"$steps_log"
        return 0
    done
}

keys=(space Delete BackSpace Left Right Up Down Home End Return Tab s b m c x v t i o 1 2 plus minus
    ctrl+a ctrl+c ctrl+x ctrl+v ctrl+d shift+Left shift+Right alt+Left ctrl+k ctrl+shift+j KP_Enter F10 alt+d alt+b)

# One step: the step's line goes to steps.txt before it runs.
step() {
    local n=$1 roll what
    pick 100
    roll=$REPLY
    leave_unwalked_menus
    if [ "$roll" -lt 30 ]; then
        pick ${#keys[@]}
        what=${keys[$REPLY]}
        local into
        target
        into=$TARGET
        echo "$n key $what -> $into" >>"$steps_log"
        focus "$into"
        xdotool key --clearmodifiers "$what"
    elif [ "$roll" -lt 45 ]; then
        # The menu bar: Alt, then right to a menu (1 "Bearbeiten" … 8 "Schnitt"), down into it.
        local rights downs finish=Return
        pick 8
        rights=$((1 + REPLY))
        pick 7
        downs=$REPLY
        pick 4
        [ "$REPLY" = 0 ] && finish=Escape
        echo "$n menu right $rights down $downs $finish" >>"$steps_log"
        focus "$main"
        xdotool key alt
        sleep 0.3
        for _ in $(seq "$rights"); do xdotool key Right; done
        xdotool key Down
        sleep 0.3
        for _ in $(seq "$downs"); do xdotool key Down; done
        sleep 0.2
        xdotool key "$finish"
    elif [ "$roll" -lt 75 ]; then
        # A point of the studio window; on the menu bar only the titles from "Bearbeiten" to "Schnitt".
        local x y
        pick 1380
        x=$((5 + REPLY))
        pick 950
        y=$((2 + REPLY))
        if [ "$y" -lt 22 ]; then
            pick 470
            x=$((50 + REPLY))
        fi
        echo "$n click $x $y" >>"$steps_log"
        xdotool mousemove --window "$main" "$x" "$y" click 1
    elif [ "$roll" -lt 85 ]; then
        echo "$n escape" >>"$steps_log"
        target
        focus "$TARGET"
        xdotool key Escape
    elif [ "$roll" -lt 93 ]; then
        what=ctrl+z
        pick 2
        [ "$REPLY" = 0 ] && what=ctrl+shift+z
        echo "$n $what" >>"$steps_log"
        focus "$main"
        xdotool key --clearmodifiers "$what"
    else
        local before name
        before=$(others)
        what=ctrl+s
        pick 3
        [ "$REPLY" = 0 ] && what=ctrl+shift+s
        name="$HOME/Ablage/Folge-$n"
        echo "$n $what" >>"$steps_log"
        focus "$main"
        xdotool key --clearmodifiers "$what"
        answer_panel "$before" "$name"
    fi
    sleep 0.4
}

# ---- from an empty HOME, no argument: a session made in the app, three WAVs in it ----
harness_app "$app"
harness_create_session
harness_import_files 3-imported "\"$HARNESS_TMP/Stimme1.wav\" \"$HARNESS_TMP/Stimme2.wav\" \"$HARNESS_TMP/Stimme3.wav\""
check import

# ---- the walk ----
n=0
end=$((SECONDS + walk_seconds))
while [ $SECONDS -lt $end ]; do
    n=$((n + 1))
    step "$n"
    check "$n"
    [ $((n % 40)) = 0 ] && harness_shot "walk-$n"
done
echo "xwalk: $n steps in $walk_seconds s"

# ---- a save that succeeds: windows left, a chapter added, Ctrl+S until a document is written ----
# Without a window manager the windows the walk opened stay where they came up. Each one is left as a user
# leaves it: Escape, then the close key for the windows that keep Escape for themselves (settings, guide); a
# sheet whose job still runs refuses both until the job ends, so the loop gives jobs time to finish. A
# recording the walk started (an armed track and the record button) keeps "Sichern" off until it stops, so
# each try first clicks the transport's Stop, as a user ends a take before saving, then the timeline.
# named: the other windows with their titles, for the log and a failure's message.
named() { others | while read -r w rest; do [ -n "$w" ] && echo "$(xdotool getwindowname "$w" 2>/dev/null) ($rest)"; done; }
leave_windows() {
    local w key
    for key in Escape ctrl+w; do
        for w in $(others | awk '{print $1}' | tac); do
            focus "$w"
            xdotool key --clearmodifiers "$key"
            sleep 0.2
        done
    done
}
marker=$HARNESS_TMP/before-save
saved=""
tries=0
end=$((SECONDS + 90))
while [ $SECONDS -lt $end ] && [ -z "$saved" ]; do
    tries=$((tries + 1))
    { echo "save try $tries, open windows:"; named | sed 's/^/  /'; } >>"$steps_log"
    leave_windows
    xdotool windowraise "$main" 2>/dev/null || true
    xdotool mousemove --window "$main" 83 173 click 1 # Stop, left of Play in the transport row
    # Into the first lane: the chapter key is the timeline's, and Enter on a button the walk left focused
    # presses that button (the open panel of the header's "Öffnen", try after try).
    xdotool mousemove --window "$main" 700 400 click 1
    touch "$marker"
    sleep 1.1 # the file system's times may be coarse
    harness_keys "$main" KP_Enter
    sleep 0.7
    xdotool key Return # the chapter's name as offered
    sleep 0.5
    before=$(others)
    harness_keys "$main" ctrl+s
    answer_panel "$before" "$HOME/Ablage/Schluss"
    for _ in $(seq 10); do
        saved=$(find "$HOME" -name '*.brx' -newer "$marker" 2>/dev/null | head -n 1)
        [ -n "$saved" ] && break
        sleep 0.5
    done
done
echo "xwalk: saved after $tries tries"
check "the last save"
harness_shot 4-walked
[ -n "$saved" ] || harness_fail "no save succeeded after the walk; open windows: $(named | paste -sd ';'); last steps: $(tail -n 12 "$steps_log" | paste -sd ';'); app: $(tail -n 5 "$HARNESS_ARTIFACTS/app.log" | paste -sd ';')"
python3 - "$saved" <<'PY' || harness_fail "the saved document does not read back: $saved"
import json, sys
d = json.load(open(sys.argv[1]))
assert isinstance(d.get("tracks"), list), "no tracks"
print(f"xwalk: saved {sys.argv[1]}: {len(d['tracks'])} tracks, {sum(len(t.get('clips', [])) for t in d['tracks'])} clips")
PY
echo "PASS"
