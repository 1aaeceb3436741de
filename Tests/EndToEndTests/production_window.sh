#!/usr/bin/env bash
# A new user groups two tracks and keeps a version: the app starts with no argument and an empty HOME, the
# new-session window is taken as it stands and Ctrl+O opens a session of two ten-second tracks. "Setup" →
# "Schnittgruppen …" shows the production window's groups tab: "Neue Gruppe" (the focused track "Host" is
# ticked with it), "Gast/Studio" ticked, "Gruppe speichern". Back in the studio the first track's header
# is clicked, then the ruler at 3 s, and "Schnitt" → "An Cursor / Auswahl trennen" cuts. "Datei" →
# "Sicherungsstände …" takes "Vor Schnitt" and "Stand anlegen"; "Setup" → "Diagnose …" exports the report;
# Ctrl+S saves. python3 reads the files: both tracks cut at 144000, the group in `editGroups`, a snapshot
# with the reason "Vor Schnitt", and the report's `architecture` equal to `uname -m`.
# Usage: production_window.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Gruppenprobe"
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" synth 10 sine 440 vol 0.1
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 10 pinknoise vol 0.1
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"
# Rows 80 high, so the header column can be found in the screenshot.
document=$(python3 - "$folder" <<'PY'
import json, os, sys
folder = sys.argv[1]
path = os.path.join(folder, json.load(open(os.path.join(folder, ".zb-session-layout.json")))["document"])
doc = json.load(open(path))
for t in doc["tracks"]:
    t["displayHeight"] = 80
json.dump(doc, open(path, "w"))
print(path)
PY
) || harness_fail "could not write the session"

# menu X DOWNS NAME: clicks the menu title at X in the menu bar ("Datei" 25, "Setup" 452, "Schnitt" 505),
# goes down DOWNS items (the first Down reaches the first item) and chooses the last one reached.
menu() {
    xdotool mousemove --window "$main" "$1" 12 click 1
    sleep 0.7
    local n
    for n in $(seq "$2"); do xdotool key Down; sleep 0.1; done
    harness_shot "$3"
    xdotool key Return
    sleep 1
}

harness_app "$app"
harness_open_session "$document"
sleep 1
import -window "$main" "$HARNESS_TMP/opened.png" 2>/dev/null || harness_fail "no screenshot"
read -r columnLeft rowTop < <(harness_header_column "$HARNESS_TMP/opened.png" 2) ||
    harness_fail "no header column in the screenshot"
echo "header column: left $columnLeft, first row top $rowTop"
clickHeader() { xdotool mousemove --window "$main" $((columnLeft + 70)) $((rowTop + 16)) click 1; sleep 0.5; }

# Step 2: the groups tab ("Schnittgruppen …", the second item of "Setup"). Space on "Neue Gruppe" (no track
# is selected yet, so none is ticked); four Tabs (name, "Aktiv", lock) reach "Host", one more "Gast/Studio";
# Space ticks each and Return saves.
menu 452 2 3-setup-menu
sheet=$(harness_new_window BrisolettePro "$main" 10)
sleep 0.5
harness_keys "$sheet" space
sleep 0.5
harness_keys "$sheet" Tab Tab Tab Tab space Tab space
sleep 0.3
harness_shot 4-groups
harness_keys "$sheet" Return
sleep 0.7
harness_shot 5-group-saved
harness_keys "$sheet" Escape
sleep 0.7

# Step 3: the first header, its clip (the cutting menu needs a clip or a range to act on; the smart tool
# selects in a card's upper half), the ruler at 3 s (60 points a second from x 218), "Schnitt" → split.
clickHeader
xdotool mousemove --window "$main" $((218 + 90)) $((rowTop + 25)) click 1
sleep 0.5
xdotool mousemove --window "$main" $((218 + 180)) 345 click 1
sleep 0.5
menu 505 1 6-cut-menu
harness_shot 7-split

# Step 4: "Sicherungsstände …" (the fifth item of "Datei"), the name typed, Return is "Stand anlegen".
menu 25 5 8-file-menu
sheet=$(harness_new_window BrisolettePro "$main" 10)
sleep 0.5
harness_type_into "$sheet" "Vor Schnitt"
sleep 2
harness_shot 9-versions
harness_keys "$sheet" Escape
sleep 0.7

# Step 5: "Diagnose …" (the first item of "Setup"); Return presses the focused export button.
report="$HARNESS_TMP/Diagnose.json"
menu 452 1 10-setup-menu
sheet=$(harness_new_window BrisolettePro "$main" 10)
sleep 0.5
harness_keys "$sheet" Return
panel=$(harness_other_window "$main" "$sheet" 10) || true
[ -n "$panel" ] || harness_fail "no save panel for the report"
sleep 0.5
harness_type_into "$panel" "$report"
sleep 1.5
harness_shot 11-diagnostics
harness_keys "$sheet" Escape
sleep 0.7

# Step 6: save until the document and the files hold what the steps made.
check=$(cat <<'PY'
import glob, json, os, subprocess, sys
folder, report, home = sys.argv[1:4]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
doc = json.load(open(os.path.join(folder, layout["document"])))
host, gast = doc["tracks"][0], doc["tracks"][1]
cuts = [sorted(c["start"] for c in t["clips"]) for t in (host, gast)]
groups = doc.get("editGroups", [])
reasons = []
for path in glob.glob(os.path.join(folder, "**", "*.json"), recursive=True) + \
        glob.glob(os.path.join(home, ".local", "share", "**", "*.json"), recursive=True):
    try:
        reasons.append(json.load(open(path)).get("reason"))
    except Exception:
        pass
architecture = json.load(open(report))["architecture"] if os.path.exists(report) else None
machine = subprocess.run(["uname", "-m"], capture_output=True, text=True).stdout.strip()
print("cuts", cuts, "groups", [(g["name"], len(g["audioTracks"])) for g in groups], "reasons", reasons,
      "architecture", architecture)
ok = (cuts == [[0, 144000], [0, 144000]] and len(groups) == 1
      and sorted(groups[0]["audioTracks"]) == sorted([host["id"], gast["id"]])
      and "Vor Schnitt" in reasons and architecture == machine)
sys.exit(0 if ok else 1)
PY
)
found=""
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
    harness_keys "$main" ctrl+s
    sleep 1
    if found=$(python3 -c "$check" "$folder" "$report" "$HOME" 2>&1); then
        echo "$found"
        harness_shot 12-saved
        exit 0
    fi
done
harness_fail "the saved files do not hold the group, the cut, the snapshot and the report: $found"
