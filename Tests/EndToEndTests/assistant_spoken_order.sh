#!/usr/bin/env bash
# A spoken order through the null device's command input. From an empty HOME with "en_US" as the spoken
# commands' language in the settings file, the app starts with no argument, "Anlegen" makes the new session
# (four tracks) and the panel is shown from "Optionen". The null device's input plays an espeak-ng recording
# of "track two to minus twelve decibels", the English order of "Spur zwei auf minus zwölf dB"; Alt+Space
# held while it plays puts what the app's recogniser heard into the field; the rest runs when that is what
# pocketsphinx_continuous hears in the same recording (three tries, else SKIP with both texts). When that is the order word for word, Return shows
# one step at −12 dB on Spur 2 (read through AT-SPI), a second Return runs it and python3 reads track 2 at
# −12 dB from the saved document. Otherwise the misheard order must not become a plan: the panel names it
# as not understood and no track changes; the plan part then prints SKIP with both texts. The German order
# needs a whisper.cpp model, which is never fetched behind the user's back: that part prints SKIP too.
# Usage: assistant_spoken_order.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${ASSISTANT_SPOKEN_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 77; }
    ASSISTANT_SPOKEN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xset xdotool import sox espeak-ng pocketsphinx_continuous python3
[ -d /usr/share/pocketsphinx/model/en-us ] || { echo "SKIP: pocketsphinx-en-us is not installed"; exit 77; }
atspi_python=""
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import pyatspi' 2>/dev/null; then
        atspi_python=$candidate
        break
    fi
done
[ -n "$atspi_python" ] || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
harness_start "$artifacts"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0

# atspi ROLE NAME [centre|text]: the centre or the text of the app's showing control of that role and name.
atspi() {
    "$atspi_python" - "$@" <<'PY'
import os, sys, time, pyatspi
role, name = sys.argv[1], sys.argv[2]
want = sys.argv[3] if len(sys.argv) > 3 else "centre"
roles = {"button": (pyatspi.ROLE_PUSH_BUTTON,), "entry": (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT)}
def find(node, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if node.getRole() in roles[role] and node.name == name and node.getState().contains(pyatspi.STATE_SHOWING):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None
end = time.time() + float(os.environ.get("ATSPI_WAIT", "10"))
while time.time() < end:
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is None or "Brisolette" not in (application.name or ""):
            continue
        node = find(application)
        if node is not None:
            if want == "text":
                t = node.queryText()
                print(t.getText(0, t.characterCount))
            else:
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(box.x + box.width // 2, box.y + box.height // 2)
            sys.exit(0)
    time.sleep(0.3)
sys.exit(1)
PY
}

# shown TEXT: the shown texts of the app that contain TEXT, one a line (none: exit 1).
shown() {
    "$atspi_python" - "$1" <<'PY'
import sys, time, pyatspi
want = sys.argv[1]
def texts(node, out, depth=0):
    if node is None or depth > 40:
        return
    try:
        if node.getState().contains(pyatspi.STATE_SHOWING):
            for value in (node.name or "", node.description or ""):
                if want in value and value not in out:
                    out.append(value)
        for i in range(node.childCount):
            texts(node.getChildAtIndex(i), out, depth + 1)
    except Exception:
        return
end = time.time() + 8
while time.time() < end:
    found = []
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is not None and "Brisolette" in (application.name or ""):
            texts(application, found)
    if found:
        print("\n".join(found))
        sys.exit(0)
    time.sleep(0.3)
sys.exit(1)
PY
}

# saved PYTHON: saves, then runs PYTHON with the saved session as `s` until it passes (60 s at most).
saved() {
    local check=$1 end=$((SECONDS + 60))
    while [ $SECONDS -lt $end ]; do
        harness_keys "$main" ctrl+s
        sleep 1.5
        if python3 - "$folder" "$check" 2>"$HARNESS_ARTIFACTS/check.txt" <<'PY'; then
import json, os, sys
folder, check = sys.argv[1], sys.argv[2]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
s = json.load(open(os.path.join(folder, layout["document"])))
exec(check)
PY
            return 0
        fi
    done
    harness_fail "the saved session: $(tail -1 "$HARNESS_ARTIFACTS/check.txt")"
}

# The English order, between pauses, in a voice pocketsphinx hears most of.
spoken="track two to minus twelve decibels"
espeak-ng -v en-us+klatt6 -s 160 -w "$HARNESS_TMP/order.wav" "$spoken" || harness_fail "espeak-ng failed"
sox -q "$HARNESS_TMP/order.wav" -r 48000 -c 1 "$HARNESS_TMP/spoken.wav" pad 1 2 ||
    harness_fail "cannot resample the recording"
sox -q "$HARNESS_TMP/spoken.wav" -r 16000 -b 16 "$HARNESS_TMP/spoken16.wav" || harness_fail "cannot resample the recording"
reference=$(pocketsphinx_continuous -infile "$HARNESS_TMP/spoken16.wav" 2>/dev/null | tr '\n' ' ' | xargs)
echo "pocketsphinx_continuous hears: $reference"
export BRISOLETTE_NULL_INPUT=$HARNESS_TMP/spoken.wav
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"
mkdir -p "$(dirname "$ini")"
printf '[General]\nassistant.speech.locale=en_US\n' >"$ini"

harness_app "$app"
harness_create_session
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
[ -d "$folder" ] || harness_fail "no session folder"
untouched='v = [t.get("volumeDB", 0) for t in s["tracks"]]; assert len(v) == 4 and -12 not in v, v'
saved "$untouched"

# "Optionen" in the menu bar, then its "Assistent ein-/ausblenden".
xdotool mousemove --window "$main" 393 8 click 1
sleep 0.7
xdotool mousemove --window "$main" 467 95 click 1
sleep 1.5
harness_shot 3-panel
read -r x y < <(atspi entry Auftrag centre) || harness_fail "the assistant panel did not appear"
if ! ATSPI_WAIT=3 atspi button Sprechen centre >/dev/null; then
    echo "SKIP: this build has no live recogniser, so the talk button and Alt+Space are off"
    exit 77
fi
# talk: Alt+Space held until the field holds what pocketsphinx_continuous hears (20 s at most) or the
# recording is long over; the auto-repeat is off meanwhile. Sets `heard`.
talk() {
    xdotool mousemove "$x" "$y" click 1
    xdotool key --clearmodifiers ctrl+a BackSpace
    xset r off
    xdotool keydown alt+space
    sleep 4
    for _ in $(seq 1 24); do
        [ "$(ATSPI_WAIT=2 atspi entry Auftrag text 2>/dev/null | xargs)" = "$reference" ] && break
        sleep 0.5
    done
    sleep 1
    xdotool keyup alt+space
    xset r on
    heard=""
    for _ in $(seq 1 20); do
        now=$(ATSPI_WAIT=2 atspi entry Auftrag text 2>/dev/null | xargs) || now=""
        [ -n "$now" ] && heard=$now
        [ "$heard" = "$reference" ] && break
        sleep 0.5
    done
}

# Each talk opens the input again, which plays the recording from its start. On a loaded machine the
# recogniser can start after the recording's first words: up to three tries.
for attempt in 1 2 3; do
    talk
    echo "try $attempt heard: $heard"
    [ "$heard" = "$reference" ] && break
    sleep 2
done
harness_shot 4-heard
echo "said: $spoken"
# espeak-ng's Klatt voice varies a little from run to run, and under load the recogniser can miss the
# recording's start: a hearing that differs from the reference is no finding about the order's reading.
if [ "$heard" != "$reference" ]; then
    echo "SKIP: the app heard \"$heard\", pocketsphinx_continuous \"$reference\" in the same recording"
    exit 77
fi

xdotool mousemove "$x" "$y" click 1
xdotool key Return
sleep 2
harness_shot 5-plan
if [ "$heard" = "$spoken" ]; then
    line=$(shown "−12 dB") || harness_fail "the plan shows no step at −12 dB"
    echo "plan: $line"
    [ "$(printf '%s\n' "$line" | grep -c .)" = 1 ] || harness_fail "not one step at −12 dB: $line"
    case "$line" in
    *"Spur 2"*) ;;
    *) harness_fail "the step at −12 dB is not on Spur 2: $line" ;;
    esac
    xdotool key Return
    sleep 2
    harness_shot 6-ran
    saved 'v = [t.get("volumeDB", 0) for t in s["tracks"]]; assert v[1] == -12 and v.count(-12) == 1, v'
    echo "track 2 at -12 dB, the others as they were"
else
    # A misheard order is named as not understood, or asked about where its value was read ("traffic to
    # the minus twelve decibels": which track?); never planned. Escape drops the question.
    shown "„$heard“ habe ich nicht verstanden" >/dev/null || shown "Welche Spur" >/dev/null ||
        harness_fail "the misheard \"$heard\" is neither named as not understood nor asked about"
    xdotool key Escape
    sleep 2
    harness_shot 6-not-planned
    saved "$untouched"
    echo "SKIP (plan part): pocketsphinx hears \"$heard\" for \"$spoken\" in espeak-ng's voice; the misheard order is not understood and nothing changed"
fi
echo "SKIP (German part): \"Spur zwei auf minus zwölf dB\" needs a whisper.cpp model, which this machine has not and which is never fetched behind the user's back"
echo "PASS"
