#!/usr/bin/env bash
# A new user puts an effect into a track's insert slot. The app starts from an empty HOME with no argument,
# the new-session window's "Anlegen" makes "Neue Session" and the app is quit; the first track is made high
# enough to show its insert slots and the session opened again, with the test effect bundle in the
# plug-in folder. A click on track 1's empty slot 1 opens the search window below the menu bar; Escape and
# Ctrl+W each close it; opened again, typing "gain" and Return
# inserts "Test Gain", whose editor window maps (found by its title); Ctrl+W closes it; an Alt-drag of slot
# 1 onto slot 2 duplicates the insert; Ctrl+S saves, and the document holds two inserts with different ids
# and equal component states.
# Usage: channel_inserts.sh APP TEST_PLUGIN_FOLDER ARTEFACT_FOLDER
app=$1 plugins=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert python3
harness_start "$artifacts"
cp -r "$plugins/BrisoletteTestFx.vst3" "$BRISOLETTE_PLUGIN_PATH/"

# Step 1: the first start, through the new-session window; the first track made tall.
harness_tall_first_track "$app"

# Step 2: the session again; find track 1's four empty slots in a screenshot.
harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 60)
sleep 2
import -window "$main" "$HARNESS_ARTIFACTS/2-opened.png" 2>/dev/null || harness_fail "no screenshot"
read -r sx sy < <(harness_insert_slot 2-opened) || harness_fail "no insert slots in the screenshot"
echo "slot 1 at $sx,$sy"

# Step 3: click the empty slot: the search opens over the studio below its menu bar (the window manager's
# place it has not, there is none) and closes by Escape, then by Ctrl+W; opened a third time, part of the
# name typed and Return.
top() { xdotool getwindowgeometry "$1" | awk '/Position/ {split($2, p, ","); print p[2]}'; }
search_from_slot() {
    xdotool mousemove --window "$main" "$sx" "$sy" click 1
    search=$(harness_new_window BrisolettePro "$main" 10)
    sleep 0.5
}
closed_by() {
    harness_keys "$search" "$1"
    for _ in $(seq 30); do
        xwininfo -id "$search" 2>/dev/null | grep -q "IsViewable" || { echo "search closed by $1"; return 0; }
        sleep 0.1
    done
    harness_shot "3-search-open-after-$1"
    harness_fail "the search window stays open after $1"
}
search_from_slot
harness_shot 3-search-placed
echo "search window at y $(top "$search"), studio at y $(top "$main")"
[ "$(top "$search")" -ge $(($(top "$main") + 20)) ] || harness_fail "the search window opens over the menu bar"
closed_by Escape
search_from_slot
closed_by ctrl+w
search_from_slot
harness_shot 3-search
xdotool windowfocus --sync "$search" 2>/dev/null || true
xdotool type --delay 20 "gain"
sleep 0.3
harness_shot 3-typed
xdotool key Return

# Step 4: the effect loads (its load test runs in the scanner) and its editor maps.
editor=""
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && [ -z "$editor" ]; do
    editor=$(xdotool search --onlyvisible --name '^Test Gain$' 2>/dev/null | head -1 || true)
    sleep 0.2
done
[ -n "$editor" ] || harness_fail "the editor window of Test Gain did not map"
sleep 0.5
# The effect asked for 500 x 320 while its view was attached.
geometry=$(xdotool getwindowgeometry "$editor" | awk '/Geometry/ {print $2}')
echo "editor window $geometry"
[ "$geometry" = "500x320" ] || harness_fail "the editor window is $geometry, not the 500x320 the effect asked for"
harness_shot 4-editor
import -window "$main" "$HARNESS_ARTIFACTS/4-main.png" 2>/dev/null || true
convert "$HARNESS_ARTIFACTS/4-main.png" -gravity South -crop 1390x40+0+0 +repage "$HARNESS_ARTIFACTS/status.png" 2>/dev/null || true
harness_keys "$editor" ctrl+w
end=$((SECONDS + 10))
while [ $SECONDS -lt $end ] && xdotool search --onlyvisible --name '^Test Gain$' >/dev/null 2>&1; do sleep 0.2; done
xdotool search --onlyvisible --name '^Test Gain$' >/dev/null 2>&1 && harness_fail "the editor did not close"

# Step 5: Alt-drag slot 1 onto slot 2, in small steps so the drag starts and the target sees it.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool mousemove --window "$main" "$sx" "$sy" keydown alt mousedown 1
sleep 0.2
steps=10
for i in $(seq $steps); do
    xdotool mousemove --window "$main" "$sx" $((sy + 20 * i / steps))
    sleep 0.05
done
sleep 0.3
xdotool mouseup 1 keyup alt
sleep 1
harness_shot 5-duplicated

# Step 6: save and read the document.
check=$(cat <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
inserts = [i for i in doc["tracks"][0].get("inserts", []) if i]
print("inserts", [(i.get("name"), i.get("id")) for i in inserts])
ok = len(inserts) == 2 and inserts[0]["id"] != inserts[1]["id"] and \
     inserts[0].get("componentState") == inserts[1].get("componentState") and inserts[0]["name"] == "Test Gain"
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
harness_shot 6-saved
[ -n "$saved" ] || harness_fail "the saved document does not hold two equal inserts: $(cat "$HARNESS_ARTIFACTS/check.log")"
echo "$saved"
echo "PASS"
