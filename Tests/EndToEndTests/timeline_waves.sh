#!/usr/bin/env bash
# A new user splits a stereo take onto two mono tracks on the timeline: a session of two mono tracks and a
# stereo track with a ten-second stereo clip (left a sine, right noise) opens and its card shows the sine's
# ink; the card is dragged onto the first mono track and the split's new left card is awaited; its fade-in
# handle is dragged 20 px; a rubber band from the emptied stereo row up to the first row selects two
# seconds, Delete and Ctrl+S follow. python3 and sox read the result: two mono clips whose new media equal
# the channels bit for bit, the fade in `fadeIn`, and two seconds gone on both mono tracks.
# Usage: timeline_waves.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Wellen"
"$seed" "$folder" "Wellen" >/dev/null || harness_fail "session-seed failed"
asset=$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')
# Left channel a 440-Hz sine, right channel noise (reproducible).
sox -R -n -r 48000 -c 2 -b 32 -e floating-point -t raw "$folder/Media/$asset.f32" \
    synth 10 sine 440 whitenoise vol 0.3 || harness_fail "sox failed"
python3 - "$folder" "$asset" <<'PY' || harness_fail "could not write the session"
import json, os, sys, uuid
folder, asset = sys.argv[1], sys.argv[2]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
path = os.path.join(folder, layout["document"])
doc = json.load(open(path))
mono = next(t for t in doc["tracks"] if t["channels"] == 1)
stereo = next(t for t in doc["tracks"] if t["channels"] == 2)
tracks = []
for n in range(2):
    t = json.loads(json.dumps(mono))
    t["id"] = str(uuid.uuid4()).upper()
    t["name"] = "Mono %d" % (n + 1)
    t["clips"] = []
    t["displayHeight"] = 100
    tracks.append(t)
stereo["clips"] = []
stereo["displayHeight"] = 100
stereo["color"] = mono.get("color", 0) # one card colour for the screenshot search
tracks.append(stereo)
frames = 480000
doc["assets"] = [{"id": asset, "filename": asset + ".f32", "name": "Gespräch", "frames": frames,
                  "channels": 2, "waveform": [0.3] * 64}]
stereo["clips"] = [{"id": str(uuid.uuid4()).upper(), "assetID": asset, "name": "Gespräch", "start": 0,
                    "offset": 0, "length": frames, "fadeIn": 0, "fadeOut": 0, "gainDB": 0}]
doc["tracks"] = tracks
json.dump(doc, open(path, "w"))
PY
document=$(python3 -c 'import json,os,sys; f=sys.argv[1]; print(os.path.join(f, json.load(open(os.path.join(f, ".zb-session-layout.json")))["document"]))' "$folder")

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1.5
import -window "$main" "$HARNESS_ARTIFACTS/1-opened.png" 2>/dev/null || harness_fail "no screenshot"

# Clip cards: runs of the neutral clip colour wider than 100 px; prints "left top width height" of the card
# whose top is nearest to the given y (any card when none is given).
cards=$(cat <<'PY'
import sys
from screen_pixels import load, rgb, runs
from timeline_screen import neutral
image = load(sys.argv[1])
_, width, height = image
found = []
y = 0
while y < height:
    best = None
    for start, end in runs(image, y, neutral):
        if end - start > 100 and (best is None or end - start > best[1]):
            best = (start, end - start)
    if best is None:
        y += 1
        continue
    left, w = best
    top = y
    bottom = top
    while bottom + 1 < height and neutral(rgb(image, left + w // 2, bottom + 1)):
        bottom += 1
    found.append((left, top, w, bottom - top + 1))
    y = bottom + 2
want = int(sys.argv[2]) if len(sys.argv) > 2 else None
if not found:
    sys.exit(1)
if want is not None:
    found = [c for c in found if abs(c[1] - want) < 30]
    if not found:
        sys.exit(1)
print(*found[0])
PY
)
card=$(harness_python -c "$cards" "$HARNESS_ARTIFACTS/1-opened.png") || harness_fail "no clip card in the screenshot"
read -r left top width _ <<<"$card"
# Rows of 100 give cards of 84 (the waveform's ink would cut a measured height short).
cardHeight=84
echo "stereo card: left $left top $top width $width height $cardHeight"
# Step 2: the sine's ink, near-white, in the card's upper (left-channel) half; the peaks load in the
# background, so screenshots are taken until it shows.
ink=0
for _ in $(seq 20); do
    import -window "$main" "$HARNESS_ARTIFACTS/2-ink.png" 2>/dev/null || harness_fail "no screenshot"
    ink=$(harness_python - "$HARNESS_ARTIFACTS/2-ink.png" "$left" "$top" "$cardHeight" <<'PY'
import sys
from screen_pixels import load, rgb
image = load(sys.argv[1])
left, top, h = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
x = left + 40
rows = sum(1 for y in range(top, top + h // 2) if min(rgb(image, x, y)) >= 200)
print(rows)
PY
)
    [ "$ink" -ge 5 ] && break
    sleep 0.5
done
echo "ink rows in the upper lane: $ink"
[ "$ink" -ge 5 ] || harness_fail "no waveform ink on the stereo card"
# Rows are 100 high with the card 8 below the row's top: the first row's card lies two rows higher.
firstTop=$((top - 200))

# Step 3: grab the card's lower half and drag it two rows up, onto the first mono track.
gx=$((left + width / 2)) gy=$((top + cardHeight * 3 / 4))
echo "drop drag: from $gx,$gy to $gx,$((gy - 200))"
xdotool mousemove --window "$main" "$gx" "$gy" mousedown 1
for _ in $(seq 10); do
    sleep 0.05
    xdotool mousemove_relative -- 0 -20
done
sleep 0.2
xdotool mouseup 1

# Step 4: the split ends with the status line and the new left card on the first row.
split=""
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
    sleep 0.5
    import -window "$main" "$HARNESS_ARTIFACTS/2-split.png" 2>/dev/null || continue
    if split=$(harness_python -c "$cards" "$HARNESS_ARTIFACTS/2-split.png" "$firstTop"); then
        break
    fi
    split=""
done
[ -n "$split" ] || harness_fail "no new left card on the first mono track"
read -r leftX leftTop leftWidth leftHeight <<<"$split"
echo "left card: left $leftX top $leftTop width $leftWidth height $leftHeight"

# Step 5: the fade-in handle sits 6 px in from the card's start, on the fade top (22 px below the top for
# this card height); dragged 20 px right.
fx=$((leftX + 6)) fy=$((leftTop + 22))
echo "fade drag: from $fx,$fy to $((fx + 20)),$fy"
xdotool mousemove --window "$main" "$fx" "$fy" mousedown 1
for _ in $(seq 10); do
    sleep 0.05
    xdotool mousemove_relative -- 2 0
done
sleep 0.2
xdotool mouseup 1
sleep 0.5
harness_shot 3-faded

# Step 6: a rubber band from the emptied stereo row at 3 s up into the first row at 5 s.
zoom10=$width # card width in px for ten seconds
bx0=$((left + zoom10 * 3 / 10)) bx1=$((left + zoom10 * 5 / 10))
by0=$((top + cardHeight / 2)) by1=$((firstTop + cardHeight / 2))
echo "rubber band: from $bx0,$by0 to $bx1,$by1"
xdotool mousemove --window "$main" "$bx0" "$by0" mousedown 1
for n in $(seq 10); do
    sleep 0.05
    xdotool mousemove --window "$main" $((bx0 + (bx1 - bx0) * n / 10)) $((by0 + (by1 - by0) * n / 10))
done
sleep 0.2
xdotool mouseup 1
sleep 0.3
harness_keys "$main" Delete
sleep 0.5
harness_shot 4-deleted

# Step 7: the saved document and the media.
check=$(cat <<'PY'
import json, os, subprocess, sys
folder, document, asset, width = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
doc = json.load(open(document))
zoom = width / 10
tolerance = round(1.5 / zoom * 48000)
tracks = doc["tracks"]
m1, m2, st = tracks[0], tracks[1], tracks[2]
def fail(*what):
    print(*what, file=sys.stderr)
    sys.exit(1)
if st.get("clips"):
    fail("the stereo clip is still on its track")
assets = {a["id"]: a for a in doc["assets"]}
media = os.path.join(folder, "Media")
for index, (track, channel) in enumerate(((m1, 1), (m2, 2))):
    clips = sorted(track.get("clips", []), key=lambda c: c["start"])
    if len(clips) != 2:
        fail("track", index + 1, "has", len(clips), "clips")
    ids = {c["assetID"] for c in clips}
    if len(ids) != 1 or asset in ids:
        fail("track", index + 1, "does not use one new medium")
    mono = assets[ids.pop()]
    if mono["channels"] != 1 or mono["frames"] != 480000:
        fail("the new medium is not a mono half", mono)
    # sox takes the channel out of the stereo source; the bytes must be the split's own.
    want = subprocess.run(["sox", "-t", "raw", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "2",
                           os.path.join(media, asset + ".f32"), "-t", "raw", "-", "remix", str(channel)],
                          capture_output=True, check=True).stdout
    have = open(os.path.join(media, mono["filename"]), "rb").read()
    if want != have:
        fail("channel", channel, "differs from", mono["filename"])
    first, second = clips
    if first["start"] != 0 or abs(first["start"] + first["length"] - 144000) > tolerance or \
            abs(second["start"] - 240000) > tolerance or second["start"] + second["length"] != 480000:
        fail("track", index + 1, "does not miss two seconds:", [(c["start"], c["length"]) for c in clips])
    removed = second["start"] - (first["start"] + first["length"])
    if abs(removed - 96000) > 2 * tolerance:
        fail("removed", removed)
fade = sorted(m1["clips"], key=lambda c: c["start"])[0]["fadeIn"]
want = round(20 / zoom * 48000)
if abs(fade - want) > tolerance:
    fail("fadeIn", fade, "want", want)
print("fadeIn", fade, "want", want, "zoom", zoom)
PY
)
saved=""
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
    harness_keys "$main" ctrl+s
    sleep 1
    if saved=$(python3 -c "$check" "$folder" "$document" "$asset" "$width" 2>"$HARNESS_ARTIFACTS/check.log"); then
        break
    fi
    saved=""
done
harness_shot 5-saved
[ -n "$saved" ] || harness_fail "the saved document is not as expected: $(cat "$HARNESS_ARTIFACTS/check.log")"
echo "$saved"
echo "PASS"
