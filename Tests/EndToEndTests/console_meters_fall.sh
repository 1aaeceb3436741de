#!/usr/bin/env bash
# A new user plays a tone and stops: from an empty home and an app started without argument, a session with
# one tall stereo track holding ten seconds of a -12 dBFS stereo sine is opened (Strg+O) and plays for two
# seconds. The master meter's L bar (combined mode: the fill is the RMS) ends where sox's RMS of the file
# lies on the 60-dB scale, within two pixels, and the track header's rail shows ink. After the stop the
# meters fall to silence: neither the master bars nor the rail keep any of the ramp's colours, so no bar
# drawn on an earlier tick is left on screen.
# Usage: console_meters_fall.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Fallen"
"$seed" "$folder" "Fallen" >/dev/null || harness_fail "session-seed failed"
asset=$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')
media="$folder/Media/$asset.f32"
sox -R -n -r 48000 -c 2 -b 32 -e floating-point -t raw "$media" synth 10 sine 440 vol 0.25 \
    || harness_fail "sox failed"
rms=$(sox -t raw -r 48000 -c 2 -b 32 -e floating-point "$media" -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}')
[ -n "$rms" ] || harness_fail "sox gave no RMS level"
python3 - "$folder" "$asset" <<'PY' || harness_fail "could not write the session"
import json, os, sys, uuid
folder, asset = sys.argv[1], sys.argv[2]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
path = os.path.join(folder, layout["document"])
doc = json.load(open(path))
stereo = next(t for t in doc["tracks"] if t["channels"] == 2)
stereo["displayHeight"] = 244
stereo["volumeDB"] = 0
frames = 480000
doc["assets"] = [{"id": asset, "filename": asset + ".f32", "name": "Ton", "frames": frames, "channels": 2,
                  "waveform": [0.25] * 64}]
stereo["clips"] = [{"id": str(uuid.uuid4()).upper(), "assetID": asset, "name": "Ton", "start": 0, "offset": 0,
                    "length": frames, "fadeIn": 0, "fadeOut": 0, "gainDB": 0}]
doc["tracks"] = [stereo]
json.dump(doc, open(path, "w"))
PY
document=$(python3 -c 'import json,os,sys; f=sys.argv[1]; print(os.path.join(f, json.load(open(os.path.join(f, ".zb-session-layout.json")))["document"]))' "$folder")

harness_app "$app"
harness_open_session "$document"
harness_keys "$main" space
sleep 2
import -window "$main" "$HARNESS_ARTIFACTS/3-playing.png" 2>/dev/null || harness_fail "no screenshot"
harness_keys "$main" space
sleep 2.5 # the fall and a three-second hold's line need not be gone; the ramp's colours must be
import -window "$main" "$HARNESS_ARTIFACTS/4-stopped.png" 2>/dev/null || harness_fail "no screenshot"

python3 - "$HARNESS_ARTIFACTS/3-playing.png" "$HARNESS_ARTIFACTS/4-stopped.png" "$rms" <<'PY' || harness_fail "the meters"
import subprocess, sys
def load(path, width=1390):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return raw, width, len(raw) // (3 * width)
def rgb(image, x, y):
    raw, width, _ = image
    i = 3 * (y * width + x)
    return raw[i], raw[i + 1], raw[i + 2]
def ramp(c):
    r, g, b = c
    return g > 120 and b < 160 and g > r - 20 and g - b > 40
playing, stopped = load(sys.argv[1]), load(sys.argv[2])
rms = float(sys.argv[3])
_, width, height = playing
# The master's L bar: the topmost run of ramp colours at least 100 px long in the upper half; its track (the
# faint capsule) ends to the right.
bar = None
for y in range(height // 2):
    x = 0
    while x < width and bar is None:
        if ramp(rgb(playing, x, y)):
            start = x
            while x < width and ramp(rgb(playing, x, y)):
                x += 1
            if x - start >= 100:
                bar = (start, y, x)
        x += 1
    if bar:
        break
if bar is None:
    sys.exit("no ink in the master meter's bars while playing")
left, top, end = bar
right = end
while right < width and max(rgb(playing, right, top + 4)) >= 14:
    right += 1
row = top + 3 # the middle of the 8-px bar
end = left
while end < right and ramp(rgb(playing, end, row)):
    end += 1
expected = left + (right - left) * (rms + 60) / 60
print("master L bar %d..%d, fill to %d, sox RMS %.2f dBFS at %.1f" % (left, right, end, rms, expected))
if abs(end - expected) > 2:
    sys.exit("the fill ends at %d, the RMS lies at %.1f" % (end, expected))
# The header's rail: a column of ramp colours at least 40 px high left of the lanes, below the meter panel.
rail = None
for x in range(0, 260):
    run = 0
    for y in range(top + 60, height - 40):
        run = run + 1 if ramp(rgb(playing, x, y)) else 0
        if run >= 40:
            rail = (x, y - run + 1, y)
            break
    if rail:
        break
if rail is None:
    sys.exit("no ink in the track header's rail while playing")
print("rail at x %d, rows %d..%d" % rail)
# After the stop, no ramp colour stays in the master bars' rows or anywhere in the rail's columns.
left_over = [(x, y) for y in range(top - 2, top + 24) for x in range(left, right) if ramp(rgb(stopped, x, y))]
left_over += [(x, y) for y in range(top + 60, height - 40) for x in range(max(0, rail[0] - 12), rail[0] + 12)
              if ramp(rgb(stopped, x, y))]
if left_over:
    sys.exit("%d pixels of the ramp left after the stop, first at %s" % (len(left_over), left_over[0]))
print("nothing left after the stop")
PY
echo "PASS"
