#!/usr/bin/env bash
# Work an earlier run left unsaved, as a new user meets it: from an empty HOME the app starts with no
# argument, "Anlegen" creates a session and the app is killed (a crash). Its unsaved state is left in a work
# folder beside it; the next start, again with no argument, offers "Letzte Session wiederherstellen" on the
# start window (found and pressed through AT-SPI), and the studio opens that work with the status line
# "Arbeitsstand wiederhergestellt …" and no second offer in the inspector. python3 reads the recovered
# document back: the earlier title and the edited track name are in it, nothing lost.
# Usage: recovery_offer.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xdotool import python3
harness_start "$artifacts"

# ---- 1. a first session, then a crash ----
harness_app "$app"
harness_create_session
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
[ -d "$folder" ] || harness_fail "no session folder"
kill -KILL "$HARNESS_APP"
wait "$HARNESS_APP" 2>/dev/null || true

# The crashed run's unsaved state: its document with a title and a track name edited, left as the working
# copy of a work folder.
work="$HOME/.local/share/Korvel Brenhal Studio/Work"
python3 - "$folder" "$work" <<'PY' || harness_fail "could not leave the unsaved work"
import json, os, sys, uuid
folder, work = sys.argv[1], sys.argv[2]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
session["title"] = "Folge 128 – vor dem Absturz"
session["tracks"][0]["name"] = "Moderation (ungesichert)"
left = os.path.join(work, str(uuid.uuid4()).upper())
os.makedirs(os.path.join(left, "Media"))
with open(os.path.join(left, "session.json"), "w") as f:
    json.dump(session, f)
print(left)
PY

# ---- 2. the next start offers the work ----
harness_app "$app"
creation=$(harness_window BrisolettePro 853 710 30)
sleep 1
harness_shot 3-start-window-offers-recovery
harness_atspi button "Letzte Session wiederherstellen" centre >/dev/null ||
    harness_fail "the start window does not offer the earlier work"
harness_atspi button "Letzte Session wiederherstellen" press || harness_fail "the offer could not be pressed"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1.5
harness_shot 4-recovered-studio
status=$(ATSPI_WAIT=5 harness_atspi label "Arbeitsstand wiederhergestellt*" showing) ||
    harness_fail "the status line does not say the work was recovered"
echo "status: $status"
if ATSPI_WAIT=1 harness_atspi button "Letzte Session wiederherstellen" centre >/dev/null; then
    harness_fail "the opened work is offered again"
fi

# The recovered work as the app keeps it: the crashed run's title and track name, nothing lost.
python3 - "$work" <<'PY' || harness_fail "the recovered work lost its edits"
import glob, json, os, sys
found = []
for path in glob.glob(os.path.join(sys.argv[1], "*", "session.json")):
    with open(path) as f:
        s = json.load(f)
    found.append((s.get("title"), s["tracks"][0]["name"]))
print(found)
assert ("Folge 128 – vor dem Absturz", "Moderation (ungesichert)") in found, found
PY
echo "PASS"
