#!/usr/bin/env bash
# A new user on the track headers: a session of the mono tracks A, B, C and D opens; the ruler's unit
# picker is set to "Timecode" and the ruler clicked at 300 px; "I" on the first track switches its input
# monitor on; D's grip is dragged (a real XDND drag inside the app) onto the upper
# half of B's header; Ctrl+S saves; the document holds the order A, D, B, C with monitoring on track 1,
# and the settings' workflow record the timecode unit.
# The status line's "Spurreihenfolge geändert." stays in the screenshot 4-reordered.png (status.png is the
# status bar alone). Positions come from the screenshot: the header column is the run of the panel colour
# left of the lanes, each row 80 high.
# Usage: timeline_header.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Spuren"
"$seed" "$folder" "Spuren" >/dev/null || harness_fail "session-seed failed"
python3 - "$folder" <<'PY' || harness_fail "could not write the session"
import json, os, sys, uuid
folder = sys.argv[1]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
path = os.path.join(folder, layout["document"])
doc = json.load(open(path))
mono = next(t for t in doc["tracks"] if t["channels"] == 1)
tracks = []
for name in "ABCD":
    t = json.loads(json.dumps(mono))
    t["id"] = str(uuid.uuid4()).upper()
    t["name"] = name
    t["clips"] = []
    t["displayHeight"] = 80
    t["inputMonitoring"] = False
    tracks.append(t)
doc["tracks"] = tracks
json.dump(doc, open(path, "w"))
PY
document=$(python3 -c 'import json,os,sys; f=sys.argv[1]; print(os.path.join(f, json.load(open(os.path.join(f, ".zb-session-layout.json")))["document"]))' "$folder")

# Step 1: open the session.
harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1.5
import -window "$main" "$HARNESS_ARTIFACTS/1-opened.png" 2>/dev/null || harness_fail "no screenshot"

# Step 2: "Timecode" in the ruler's unit picker (left of the ruler, 10,334 170x22); it takes no keyboard
# focus, so its list is opened by a click and stepped by keys.
xdotool mousemove --window "$main" 95 345 click 1
sleep 0.5
xdotool key Down Return
sleep 0.5
harness_shot 1-timecode
# Step 3: the ruler at 300 px (it begins at x 218 right of the picker's box).
xdotool mousemove --window "$main" $((218 + 300)) 345 click 1
sleep 0.5
harness_shot 1-ruler-clicked

# The header column in window pixels (rows 80 high).
read -r columnLeft rowTop < <(harness_header_column "$HARNESS_ARTIFACTS/1-opened.png" 4) ||
    harness_fail "no header column in the screenshot"
echo "header column: left $columnLeft, first row top $rowTop (window at $(xdotool getwindowgeometry "$main" | awk '/Position/ {print $2}'))"
rowOf() { echo $((rowTop + 80 * $1)); }

# Step 4: "I" of track 1: the second switch of the second row (padding 7, first row 19, spacing 6).
ix=$((columnLeft + 11 + 19 + 4 + 9)) iy=$(($(rowOf 0) + 7 + 19 + 6 + 9))
echo "click I at $ix,$iy"
xdotool mousemove --window "$main" "$ix" "$iy" click 1
sleep 0.5
harness_shot 2-monitoring

# Step 5: D's grip (padding 11, 16 wide, in the first row) onto the upper half of B's header, in small
# steps so that the drag starts and the drop target sees it move.
gx=$((columnLeft + 11 + 8)) gy=$(($(rowOf 3) + 7 + 9))
tx=$((columnLeft + 100)) ty=$(($(rowOf 1) + 20))
echo "drag grip from $gx,$gy to $tx,$ty"
xdotool mousemove --window "$main" "$gx" "$gy" mousedown 1
sleep 0.2
xdotool mousemove --window "$main" $((gx + 4)) $((gy - 4))
sleep 0.2
steps=12
for i in $(seq $steps); do
    xdotool mousemove --window "$main" $((gx + 4 + (tx - gx - 4) * i / steps)) $((gy - 4 + (ty - gy + 4) * i / steps))
    sleep 0.05
done
sleep 0.3
xdotool mouseup 1
sleep 0.8
import -window "$main" "$HARNESS_ARTIFACTS/4-reordered.png" 2>/dev/null || true
convert "$HARNESS_ARTIFACTS/4-reordered.png" -gravity South -crop 1390x40+0+0 +repage "$HARNESS_ARTIFACTS/status.png" 2>/dev/null || true

# Steps 6 and 7: save and read the document.
check=$(cat <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
names = [t["name"] for t in doc["tracks"]]
monitoring = [t.get("inputMonitoring", False) for t in doc["tracks"]]
print("order", "".join(names), "monitoring", monitoring)
ok = names == ["A", "D", "B", "C"] and monitoring[0] and not any(monitoring[1:])
sys.exit(0 if ok else 1)
PY
)
saved=""
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
    harness_keys "$main" ctrl+s
    sleep 1
    if saved=$(python3 -c "$check" "$document" 2>&1); then
        break
    fi
    echo "$saved" >"$HARNESS_ARTIFACTS/check.log"
    saved=""
done
harness_shot 5-saved
[ -n "$saved" ] || harness_fail "the saved document does not hold the new order and the monitor: $(cat "$HARNESS_ARTIFACTS/check.log")"
echo "$saved"
# The workflow record in the settings holds the ruler's unit.
python3 - "$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini" <<'PY' || harness_fail "the stored workflow record has no timecode unit"
import sys
lines = [l for l in open(sys.argv[1], encoding="utf-8") if l.startswith("workflowPreferences.v1=")]
print(lines[0].strip() if lines else "no workflow record")
sys.exit(0 if lines and "timecode" in lines[0] else 1)
PY
echo "PASS"
