#!/usr/bin/env bash
# A new user colours a track and moves a chapter: a session of one mono track with a 12-second clip and a
# chapter at 10 s opens; the header's colour button opens its swatches and "Grün" is clicked; the chapter's
# flag is dragged 100 px right; Ctrl+S saves; the document holds colour 3 on the track and its clip and the
# chapter moved by round(100 / zoom × 48000) frames (the zoom read from the card's width in a screenshot).
# The status line after each step is kept as status-colour.png and status-marker.png. Then the same colour
# choice in a new user's first session, from an empty HOME through the new-session window.
# Usage: clip_colour_chapter.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox python3
harness_start "$artifacts"

# green_swatch ROOT_SHOT: the middle of the popover's "Grün" swatch (64,110,71) on the screen.
green_swatch() {
    harness_python - "$1" <<'PY'
import sys
from screen_pixels import SCREEN_WIDTH, load, matches
hits = matches(load(sys.argv[1], SCREEN_WIDTH), (64, 110, 71), 3)
if len(hits) < 100:
    sys.exit(1)
print(sum(x for x, _ in hits) // len(hits), sum(y for _, y in hits) // len(hits))
PY
}

folder="$HARNESS_TMP/Farben"
"$seed" "$folder" "Farben" >/dev/null || harness_fail "session-seed failed"
asset=$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')
sox -n -r 48000 -c 1 -b 32 -e floating-point -t raw "$folder/Media/$asset.f32" synth 12 sine 220 vol 0.3 ||
    harness_fail "sox failed"
python3 - "$folder" "$asset" <<'PY' || harness_fail "could not write the session"
import json, os, sys, uuid
folder, asset = sys.argv[1], sys.argv[2]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
path = os.path.join(folder, layout["document"])
doc = json.load(open(path))
track = json.loads(json.dumps(next(t for t in doc["tracks"] if t["channels"] == 1)))
track["id"] = str(uuid.uuid4()).upper()
track["name"] = "Sprecher"
track["color"] = 0
track["displayHeight"] = 222
frames = 576000
doc["assets"] = [{"id": asset, "filename": asset + ".f32", "name": "Ton", "frames": frames, "channels": 1,
                  "waveform": [0.3] * 64}]
track["clips"] = [{"id": str(uuid.uuid4()).upper(), "assetID": asset, "name": "Ton", "start": 0, "offset": 0,
                   "length": frames, "fadeIn": 0, "fadeOut": 0, "gainDB": 0}]
doc["tracks"] = [track]
doc["chapters"] = [{"id": str(uuid.uuid4()).upper(), "name": "Kapitel", "position": 480000}]
json.dump(doc, open(path, "w"))
PY
document=$(python3 -c 'import json,os,sys; f=sys.argv[1]; print(os.path.join(f, json.load(open(os.path.join(f, ".zb-session-layout.json")))["document"]))' "$folder")

# Step 1: open the session.
harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1.5
import -window "$main" "$HARNESS_ARTIFACTS/1-opened.png" 2>/dev/null || harness_fail "no screenshot"

# The card: the widest run of the neutral clip colour (left top width).
card=$(harness_python - "$HARNESS_ARTIFACTS/1-opened.png" <<'PY'
import sys
from screen_pixels import load
from timeline_screen import widest_card
best = widest_card(load(sys.argv[1]))
if best is None:
    sys.exit(1)
print(*best)
PY
) || harness_fail "no clip card in the screenshot"
read -r left top width <<<"$card"
echo "card: left $left top $top width $width"

# Step 2: the header's colour button, right of the name and left of the 24-px height menu; the brightest
# pixel near there is its white palette symbol.
read -r bx by < <(harness_python - "$HARNESS_ARTIFACTS/1-opened.png" "$left" "$top" <<'PY'
import sys
from screen_pixels import load, rgb
image = load(sys.argv[1])
left, top = int(sys.argv[2]), int(sys.argv[3])
gx, gy = left - 49, top - 9 + 19
best = None
for y in range(gy - 12, gy + 12):
    for x in range(gx - 14, gx + 14):
        v = sum(rgb(image, x, y))
        if best is None or v > best[0]:
            best = (v, x, y)
print(best[1], best[2])
PY
)
echo "colour button near $bx,$by"
xdotool mousemove --window "$main" "$bx" "$by" click 1
sleep 0.8
import -window root "$HARNESS_ARTIFACTS/2-swatches.png" 2>/dev/null || harness_fail "no screenshot"
read -r sx sy < <(green_swatch "$HARNESS_ARTIFACTS/2-swatches.png") || harness_fail "no green swatch in the popover"
echo "green swatch at $sx,$sy (screen)"
xdotool mousemove "$sx" "$sy" click 1
sleep 0.8
import -window "$main" "$HARNESS_ARTIFACTS/3-coloured.png" 2>/dev/null || true
convert "$HARNESS_ARTIFACTS/3-coloured.png" -gravity South -crop 1390x40+0+0 +repage "$HARNESS_ARTIFACTS/status-colour.png" 2>/dev/null || true

# Step 3: the chapter's flag at 10 s on the ruler above the lanes: its white (80 %) pole and pennant.
read -r fx fy < <(harness_python - "$HARNESS_ARTIFACTS/3-coloured.png" "$left" "$top" "$width" <<'PY'
import sys
from screen_pixels import load, rgb
image = load(sys.argv[1])
left, top, w = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
cx = left + w * 10 // 12
for y in range(top - 90, top):
    for x in range(cx - 3, cx + 16):
        if min(rgb(image, x, y)) >= 180:
            print(x + 3, y + 3)
            sys.exit(0)
sys.exit(1)
PY
) || harness_fail "no chapter flag on the ruler"
echo "flag at $fx,$fy"
xdotool mousemove --window "$main" "$fx" "$fy" mousedown 1
for _ in $(seq 10); do
    sleep 0.05
    xdotool mousemove_relative -- 10 0
done
sleep 0.2
xdotool mouseup 1
sleep 0.8
import -window "$main" "$HARNESS_ARTIFACTS/4-moved.png" 2>/dev/null || true
convert "$HARNESS_ARTIFACTS/4-moved.png" -gravity South -crop 1390x40+0+0 +repage "$HARNESS_ARTIFACTS/status-marker.png" 2>/dev/null || true

# Step 4: save and read the document.
check=$(cat <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
zoom = float(sys.argv[2]) / 12
track = doc["tracks"][0]
want = 480000 + round(100 / zoom * 48000)
got = doc["chapters"][0]["position"]
print("track colour", track.get("color"), "clip colour", track["clips"][0].get("color"), "chapter", got, "want", want)
ok = track.get("color") == 3 and track["clips"][0].get("color") == 3 and abs(got - want) <= 480
sys.exit(0 if ok else 1)
PY
)
saved=""
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
    harness_keys "$main" ctrl+s
    sleep 1
    if saved=$(python3 -c "$check" "$document" "$width" 2>&1); then
        break
    fi
    echo "$saved" >"$HARNESS_ARTIFACTS/check.log"
    saved=""
done
harness_shot 5-saved
[ -n "$saved" ] || harness_fail "the saved document does not hold the colours and the moved chapter: $(cat "$HARNESS_ARTIFACTS/check.log")"
echo "$saved"

# Part 2, as on a fresh desktop: an empty HOME, the app started without an argument, "Anlegen" in the
# new-session window, then "Grün" from the first track's colour button and Ctrl+S; the new session's document
# holds colour 3 on its first track.
kill -TERM "$HARNESS_APP" 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$HARNESS_APP" 2>/dev/null || break; sleep 0.1; done
export HOME=$HARNESS_TMP/home2 XDG_CONFIG_HOME=$HARNESS_TMP/home2/.config
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
harness_app "$app"
creation=$(harness_window BrisolettePro 853 710 30)
sleep 0.5
harness_shot 6-new-session-window
xdotool mousemove --window "$creation" 800 672 click 1
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1.5
import -window "$main" "$HARNESS_ARTIFACTS/7-studio.png" 2>/dev/null || harness_fail "no screenshot"
place="$HOME/Documents/Neue Session"
[ -d "$place" ] || harness_fail "no session folder in $HOME/Documents"
# The first header: the row whose left edge carries the 2-px bar (46 grey) under the ruler; its colour
# button's white symbol is the brightest pixel right of the name, left of the height menu.
read -r bx by < <(harness_python - "$HARNESS_ARTIFACTS/7-studio.png" <<'PY'
import sys
from screen_pixels import grey, load, rgb
image = load(sys.argv[1])
height = image[2]
for left in range(0, 40):
    rows = [y for y in range(300, height - 200) if grey(image, left, y, 46) and grey(image, left + 1, y, 46)]
    if len(rows) > 20:
        top = rows[0]
        best = None
        for y in range(top + 4, top + 32):
            for x in range(left + 150, left + 185):
                v = sum(rgb(image, x, y))
                if best is None or v > best[0]:
                    best = (v, x, y)
        print(best[1], best[2])
        sys.exit(0)
sys.exit(1)
PY
) || harness_fail "no track header in the studio"
echo "first colour button near $bx,$by"
xdotool mousemove --window "$main" "$bx" "$by" click 1
sleep 0.8
import -window root "$HARNESS_ARTIFACTS/8-swatches.png" 2>/dev/null || harness_fail "no screenshot"
read -r sx sy < <(green_swatch "$HARNESS_ARTIFACTS/8-swatches.png") || harness_fail "no green swatch in the new session's popover"
xdotool mousemove "$sx" "$sy" click 1
sleep 0.8
import -window "$main" "$HARNESS_ARTIFACTS/9-coloured.png" 2>/dev/null || true
first=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
doc = json.load(open(os.path.join(folder, layout["document"])))
colours = [t.get("color") for t in doc["tracks"]]
print("track colours", colours)
sys.exit(0 if colours and colours[0] == 3 and all(c in (0, None) for c in colours[1:]) else 1)
PY
)
saved=""
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
    harness_keys "$main" ctrl+s
    sleep 1
    if saved=$(python3 -c "$first" "$place" 2>&1); then
        break
    fi
    echo "$saved" >"$HARNESS_ARTIFACTS/check.log"
    saved=""
done
harness_shot 10-saved
[ -n "$saved" ] || harness_fail "the new session's first track is not green: $(cat "$HARNESS_ARTIFACTS/check.log")"
echo "$saved"
echo "PASS"
