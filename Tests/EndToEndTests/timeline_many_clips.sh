#!/usr/bin/env bash
# A new user on a long edited episode: a seeded session of eight mono tracks with 1,250 clips each (10,000
# clips of 4 s, one every 5 s) opens; 200 wheel steps scroll the timeline right, one card is dragged a
# little to the right within its gap (while the button is held the card shows whole at its new place),
# Ctrl+S saves, and the document differs from the seeded one in that one clip's start only. Screenshots
# before, during and after the drag are kept.
# Usage: timeline_many_clips.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Folge"
"$seed" "$folder" "Folge" >/dev/null || harness_fail "session-seed failed"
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
tracks = []
for n in range(8):
    t = json.loads(json.dumps(mono))
    t["id"] = str(uuid.uuid4()).upper()
    t["name"] = "Spur %d" % (n + 1)
    t["displayHeight"] = 96
    t["clips"] = [{"id": str(uuid.uuid4()).upper(), "assetID": asset, "name": "Clip %d" % (n * 1250 + i),
                   "start": i * 5 * 48000, "offset": 0, "length": 4 * 48000, "fadeIn": 0, "fadeOut": 0,
                   "gainDB": 0} for i in range(1250)]
    tracks.append(t)
doc["assets"] = [{"id": asset, "filename": asset + ".f32", "name": "Ton", "frames": 480000, "channels": 1,
                  "waveform": [0.3] * 64}]
doc["tracks"] = tracks
json.dump(doc, open(path, "w"))
PY
document=$(python3 -c 'import json,os,sys; f=sys.argv[1]; print(os.path.join(f, json.load(open(os.path.join(f, ".zb-session-layout.json")))["document"]))' "$folder")
cp "$document" "$HARNESS_TMP/original.json"

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 60)
sleep 2
import -window "$main" "$HARNESS_ARTIFACTS/1-opened.png" 2>/dev/null || harness_fail "no screenshot"

# The first card of the top row fully right of the headers: left top width height in window pixels.
find_card() {
    harness_python - "$1" <<'PY'
import sys
from screen_pixels import load, rgb
from timeline_screen import card_height, neutral
image = load(sys.argv[1])
_, width, height = image
def at(x, y):
    return neutral(rgb(image, x, y))
for y in range(height):
    x = 260
    while x < width - 40:
        if at(x, y) and not at(x - 1, y):
            start = x
            while x < width and at(x, y):
                x += 1
            if x - start >= 16 and x < width - 40:
                # The card's waveform belongs to the card too.
                cardHeight = card_height(image, start + (x - start) // 2, y)
                if cardHeight - 1 > 20:
                    print(start, y, x - start, cardHeight)
                    sys.exit(0)
        x += 1
sys.exit(1)
PY
}
card=$(find_card "$HARNESS_ARTIFACTS/1-opened.png") || harness_fail "no clip card in the first screenshot"
read -r left top width cardHeight <<<"$card"
echo "card before scrolling: left $left top $top width $width height $cardHeight"

# 200 wheel steps to the right over the lanes (button 7: the horizontal wheel).
xdotool mousemove --window "$main" $((left + width / 2)) $((top + cardHeight / 2))
start=$SECONDS
xdotool click --repeat 200 --delay 5 7
sleep 1
echo "200 wheel steps in $((SECONDS - start)) s"
harness_shot 2-scrolled
import -window "$main" "$HARNESS_ARTIFACTS/2-scrolled-window.png" 2>/dev/null || harness_fail "no screenshot"
cmp -s "$HARNESS_ARTIFACTS/1-opened.png" "$HARNESS_ARTIFACTS/2-scrolled-window.png" &&
    harness_fail "the wheel did not scroll the timeline"

card=$(find_card "$HARNESS_ARTIFACTS/2-scrolled-window.png") || harness_fail "no clip card after scrolling"
read -r left top width cardHeight <<<"$card"
echo "card after scrolling: left $left top $top width $width height $cardHeight"
# A card is 4 s and the gap 1 s: a move of an eighth of the card's width stays inside the gap.
dx=$((width / 8))
[ "$dx" -ge 2 ] || harness_fail "the cards are too narrow to drag ($width px)"
# The smart tool moves from the card's lower part.
gx=$((left + width / 2)) gy=$((top + cardHeight * 17 / 20))
xdotool mousemove --window "$main" "$gx" "$gy" mousedown 1
for _ in $(seq "$dx"); do
    sleep 0.02
    xdotool mousemove_relative -- 1 0
done
sleep 0.5
# While the button is held the card shows at its new place, whole, and nothing of it stays behind: the
# drag repaints only the columns the card left and entered.
import -window "$main" "$HARNESS_ARTIFACTS/3-dragging.png" 2>/dev/null || harness_fail "no screenshot"
harness_python - "$HARNESS_ARTIFACTS/3-dragging.png" "$left" "$top" "$width" "$dx" <<'PY' || harness_fail "the dragged card is not drawn where the pointer holds it"
import sys
from screen_pixels import load, rgb
from timeline_screen import neutral
image = load(sys.argv[1])
left, top, width, dx = map(int, sys.argv[2:])
x = left - 4
while x < left + dx + 8 and not neutral(rgb(image, x, top)):
    x += 1
start = x
while x < image[1] and neutral(rgb(image, x, top)):
    x += 1
print("card top row while dragging: from", start, "width", x - start, "; before", left, "width", width)
if abs(start - (left + dx)) > 1 or abs((x - start) - width) > 2:
    sys.exit(1)
PY
xdotool mouseup 1
sleep 0.5
import -window "$main" "$HARNESS_ARTIFACTS/3-dragged.png" 2>/dev/null || true

check=$(cat <<'PY'
import json, sys
a = json.load(open(sys.argv[1]))
b = json.load(open(sys.argv[2]))
zoom = float(sys.argv[3]) / 4
dx = float(sys.argv[4])
changed = []
if [t["id"] for t in a["tracks"]] != [t["id"] for t in b["tracks"]]:
    sys.exit(1)
for ta, tb in zip(a["tracks"], b["tracks"]):
    if len(ta["clips"]) != len(tb["clips"]):
        print("clip count changed on", ta["name"], file=sys.stderr)
        sys.exit(1)
    for ca, cb in zip(ta["clips"], tb["clips"]):
        if ca != cb:
            changed.append((ca, cb))
if len(changed) != 1:
    print(len(changed), "clips changed", file=sys.stderr)
    sys.exit(1)
ca, cb = changed[0]
rest = {k: v for k, v in cb.items() if k != "start"}
if rest != {k: v for k, v in ca.items() if k != "start"}:
    print("more than the start changed", ca, cb, file=sys.stderr)
    sys.exit(1)
# The dragged card is one the wheel brought into view, far from the session's start.
if int(ca["name"].split()[1]) % 1250 < 20:
    print("the dragged clip", ca["name"], "was in view before scrolling", file=sys.stderr)
    sys.exit(1)
moved = cb["start"] - ca["start"]
want = dx / zoom * 48000
if abs(moved - want) > max(480, want * 0.15):
    print("moved", moved, "want", want, file=sys.stderr)
    sys.exit(1)
print(ca["name"], "alone moved by", moved, "frames, want", round(want), "at", zoom, "points per second")
PY
)
saved=""
end=$((SECONDS + 40))
while [ $SECONDS -lt $end ]; do
    harness_keys "$main" ctrl+s
    sleep 1.5
    if saved=$(python3 -c "$check" "$HARNESS_TMP/original.json" "$document" "$width" "$dx" 2>"$HARNESS_ARTIFACTS/check.log"); then
        break
    fi
    saved=""
done
harness_shot 4-saved
[ -n "$saved" ] || harness_fail "the saved document does not hold the one drag: $(cat "$HARNESS_ARTIFACTS/check.log")"
echo "$saved"
echo "PASS"
