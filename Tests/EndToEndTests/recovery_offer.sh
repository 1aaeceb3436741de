#!/usr/bin/env bash
# Work a crash left unsaved, as a new user meets it: from an empty HOME the app starts with no argument,
# "Anlegen" creates a session, the first track's fader goes to −9 dB (through its value interface on the
# accessibility bus) and the app is killed with SIGKILL once the app's own working copy holds the change:
# only what the app wrote is left, the test writes no file. A second start creates a second session, its
# fader at −3 dB, killed the same way. The next start, again with no argument, offers both: "Letzte Session
# wiederherstellen" (the newer) and the older by its name below it (found and pressed through AT-SPI); the
# studio opens the older work with the status line "Arbeitsstand wiederhergestellt …" and no second offer in
# the inspector. Ctrl+S then saves it into its own document, where python3 reads the −9 dB back.
# Usage: recovery_offer.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xdotool import python3
harness_start "$artifacts"
# The private HOME lies in /tmp, and the app remembers no session inside the system temporary folder: a
# temporary folder of its own, as a user's HOME is never inside it.
mkdir -p "$HARNESS_TMP/tmp"
export TMPDIR=$HARNESS_TMP/tmp

# ---- 1. a first session, an edit, then a crash ----
harness_app "$app"
harness_create_session
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
[ -d "$folder" ] || harness_fail "no session folder"
# crash_after_fader FOLDER DB SHOT: the first track's fader of the open session at DB, then SIGKILL once the
# session's working copy holds it; its document does not.
crash_after_fader() {
    local folder=$1 db=$2 working="$1/Session File Backups/work-session.json"
    harness_atspi_python - "$db" <<'PY' || harness_fail "the first track's fader is not on the accessibility bus"
import sys
from atspi_app import first
fader = first("Lautstärke Spur 1 ")
if fader is None:
    sys.exit(1)
fader.queryValue().currentValue = float(sys.argv[1])
PY
    sleep 0.5
    harness_shot "$3"
    # The app's working copy of the session (written about a second after an edit) holds the change: only read.
    for _ in $(seq 100); do
        python3 - "$working" "$db" 2>/dev/null <<'PY' && break
import json, sys
assert abs(json.load(open(sys.argv[1]))["tracks"][0]["volumeDB"] - float(sys.argv[2])) < 1e-9
PY
        sleep 0.1
    done
    python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["tracks"][0]["volumeDB"])' "$working" ||
        harness_fail "the app wrote no working copy of the edit"
    kill -KILL "$HARNESS_APP"
    wait "$HARNESS_APP" 2>/dev/null || true
    python3 - "$folder" <<'PY' || harness_fail "the crashed run's document already holds the edit"
import json, os, sys
layout = json.load(open(os.path.join(sys.argv[1], ".zb-session-layout.json")))
s = json.load(open(os.path.join(sys.argv[1], layout["document"])))
assert s["tracks"][0]["volumeDB"] == 0, s["tracks"][0]["volumeDB"]
PY
}
crash_after_fader "$folder" -9 3-fader-at-minus-9

# ---- 1b. a second session, another edit, another crash ----
harness_app "$app"
creation=$(harness_window BrisolettePro 853 710 30)
sleep 0.5
# "Neue Session" exists now: the name field (the first line of the form) takes another name.
xdotool mousemove --window "$creation" 400 60 click 1 key ctrl+a
xdotool type --delay 5 "Zweite Folge"
harness_create_session
second="$(dirname "$folder")/Zweite Folge"
[ -d "$second" ] || harness_fail "the second start made no session folder \"Zweite Folge\""
echo "sessions: $(basename "$folder"), $(basename "$second")"
crash_after_fader "$second" -3 3b-second-fader-at-minus-3

# ---- 2. the next start offers the work ----
harness_app "$app"
creation=$(harness_window BrisolettePro 853 710 30)
sleep 1
harness_shot 4-start-window-offers-recovery
harness_atspi button "Letzte Session wiederherstellen" centre >/dev/null ||
    harness_fail "the start window does not offer the newer work"
older="Wiederherstellen: $(basename "$folder"), *"
harness_atspi button "$older" centre >/dev/null || harness_fail "the start window does not offer the older work"
harness_atspi button "$older" press || harness_fail "the older offer could not be pressed"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1.5
harness_shot 5-recovered-studio
status=$(ATSPI_WAIT=5 harness_atspi label "Arbeitsstand wiederhergestellt*" showing) ||
    harness_fail "the status line does not say the work was recovered"
echo "status: $status"
if ATSPI_WAIT=1 harness_atspi button "Letzte Session wiederherstellen" centre >/dev/null; then
    harness_fail "the opened work is offered again"
fi

# ---- 3. the recovered work saves into its own document ----
harness_saved '
track = s["tracks"][0]
print(track["name"], track["volumeDB"])
assert abs(track["volumeDB"] - -9.0) < 1e-9, track["volumeDB"]
'
harness_shot 6-saved
echo "PASS"
