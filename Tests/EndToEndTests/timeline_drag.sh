#!/usr/bin/env bash
# A new user on the timeline: a session of three mono tracks and one stereo track opens with a ten-second
# clip on the first track; the card's width in a screenshot gives the zoom; the card is dragged 100 px
# right in ten steps and then one row down, the first row's bottom grip is dragged 100 px down, Ctrl+S
# saves, and the document holds the moved clip on the second track and a row of 322. Three Ctrl+Z and a
# save bring the document back; then shuffle, the trim tool and one step out halve the card's width.
# Usage: timeline_drag.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Zeitleiste"
"$seed" "$folder" "Zeitleiste" >/dev/null || harness_fail "session-seed failed"
asset=$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')
sox -n -r 48000 -c 1 -b 32 -e floating-point -t raw "$folder/Media/$asset.f32" synth 10 sine 220 vol 0.3 ||
    harness_fail "sox failed"
python3 - "$folder" "$asset" <<'PY' || harness_fail "could not write the session"
import json, os, sys, uuid
folder, asset = sys.argv[1], sys.argv[2]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
path = os.path.join(folder, layout["document"])
doc = json.load(open(path))
mono = next(t for t in doc["tracks"] if t["channels"] == 1)
stereo = next(t for t in doc["tracks"] if t["channels"] == 2)
tracks = []
for n in range(3):
    t = json.loads(json.dumps(mono))
    t["id"] = str(uuid.uuid4()).upper()
    t["name"] = "Mono %d" % (n + 1)
    t["clips"] = []
    t["displayHeight"] = 222
    tracks.append(t)
stereo["clips"] = []
stereo["displayHeight"] = 222
tracks.append(stereo)
frames = 480000
doc["assets"] = [{"id": asset, "filename": asset + ".f32", "name": "Ton", "frames": frames, "channels": 1,
                  "waveform": [0.3] * 64}]
tracks[0]["clips"] = [{"id": str(uuid.uuid4()).upper(), "assetID": asset, "name": "Ton", "start": 0,
                       "offset": 0, "length": frames, "fadeIn": 0, "fadeOut": 0, "gainDB": 0}]
doc["tracks"] = tracks
json.dump(doc, open(path, "w"))
PY
document=$(python3 -c 'import json,os,sys; f=sys.argv[1]; print(os.path.join(f, json.load(open(os.path.join(f, ".zb-session-layout.json")))["document"]))' "$folder")
cp "$document" "$HARNESS_TMP/original.json"

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1.5
import -window "$main" "$HARNESS_ARTIFACTS/1-opened.png" 2>/dev/null || harness_fail "no screenshot"

# card_in SHOT: the widest run of the neutral clip colour; prints left top width height in window pixels.
card_in() {
    harness_python - "$1" <<'PY'
import sys
from screen_pixels import load
from timeline_screen import card_height, widest_card
image = load(sys.argv[1])
best = widest_card(image)
if best is None:
    sys.exit(1)
left, top, w = best
print(left, top, w, card_height(image, left + w // 2, top))
PY
}
card=$(card_in "$HARNESS_ARTIFACTS/1-opened.png") || harness_fail "no clip card in the screenshot"
read -r left top width cardHeight <<<"$card"
echo "card: left $left top $top width $width height $cardHeight"

# Grab the card's lower half away from its edges and drag it 100 px right in ten steps.
gx=$((left + width / 2)) gy=$((top + cardHeight * 11 / 20))
xdotool mousemove --window "$main" "$gx" "$gy" mousedown 1
for _ in $(seq 10); do
    sleep 0.05
    xdotool mousemove_relative -- 10 0
done
sleep 0.2
xdotool mouseup 1
sleep 0.5
harness_shot 2-moved-right
# Then one row down: the row's middle crosses into the next row, short of the body's bottom edge where the
# drag would scroll the rows.
gx=$((gx + 100)) gy=$((top + cardHeight * 11 / 20))
xdotool mousemove --window "$main" "$gx" "$gy" mousedown 1
for _ in $(seq 10); do
    sleep 0.05
    xdotool mousemove_relative -- 0 13
done
sleep 0.2
xdotool mouseup 1
sleep 0.5
harness_shot 3-moved-down
# The first header's bottom grip: the row starts one inset (9) above the card and is 222 high.
rowBottom=$((top - 9 + 222))
hx=$((left - 218 + 100))
xdotool mousemove --window "$main" "$hx" $((rowBottom - 2)) mousedown 1
for _ in $(seq 10); do
    sleep 0.05
    xdotool mousemove_relative -- 0 10
done
sleep 0.2
xdotool mouseup 1
sleep 0.5
harness_shot 4-taller

check=$(cat <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
zoom = float(sys.argv[2]) / 10
tracks = doc["tracks"]
if tracks[0]["clips"] or len(tracks[1]["clips"]) != 1:
    sys.exit(1)
start = tracks[1]["clips"][0]["start"]
want = round(100 / zoom * 48000)
if abs(start - want) > 480 or tracks[0].get("displayHeight") != 322:
    print("start", start, "want", want, "height", tracks[0].get("displayHeight"), file=sys.stderr)
    sys.exit(1)
print("start", start, "want", want, "zoom", zoom, "height", tracks[0]["displayHeight"])
PY
)
same=$(cat <<'PY'
import json, sys
a = json.load(open(sys.argv[1]))
b = json.load(open(sys.argv[2]))
def shape(d):
    return [(t["id"], t.get("displayHeight"), [(c["id"], c["start"], c["length"]) for c in t.get("clips", [])])
            for t in d["tracks"]]
sys.exit(0 if shape(a) == shape(b) else 1)
PY
)
saved=""
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
    harness_keys "$main" ctrl+s
    sleep 1
    if saved=$(python3 -c "$check" "$document" "$width" 2>"$HARNESS_ARTIFACTS/check.log"); then
        break
    fi
    saved=""
done
harness_shot 5-saved
[ -n "$saved" ] || harness_fail "the saved document does not hold the moved clip and the taller row: $(cat "$HARNESS_ARTIFACTS/check.log")"
echo "$saved"

harness_keys "$main" ctrl+z ctrl+z ctrl+z
sleep 0.5
restored=0
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
    harness_keys "$main" ctrl+s
    sleep 1
    if python3 -c "$same" "$document" "$HARNESS_TMP/original.json"; then
        restored=1
        break
    fi
done
harness_shot 6-undone
[ "$restored" = 1 ] || harness_fail "three undo steps did not bring the document back"

# F1 and F6 choose shuffle and the trim tool (the timeline's corner names both), r zooms out: the card is
# half as wide.
harness_keys "$main" F1 F6 r
sleep 1
import -window "$main" "$HARNESS_ARTIFACTS/7-zoomed-out.png" 2>/dev/null || harness_fail "no screenshot"
card=$(card_in "$HARNESS_ARTIFACTS/7-zoomed-out.png") || harness_fail "no clip card after zooming out"
read -r _ _ narrow _ <<<"$card"
echo "zoomed out: card width $narrow, was $width"
[ $((narrow * 2 - width)) -ge -4 ] && [ $((narrow * 2 - width)) -le 4 ] ||
    harness_fail "zooming out drew the card $narrow px wide, not half of $width"
echo "PASS"
