#!/usr/bin/env bash
# A new user on the console's meters: a session with one tall stereo track at -12 dB holding ten seconds of a
# -12 dBFS stereo tone opens and plays for two seconds, and the master meter's bars show ink; the track
# header's fader cap is dragged 40 px up; "Anzeige" → "RMS 300 ms" is chosen in the meter settings menu;
# Ctrl+S saves. python3 reads the track's `volumeDB` (the fader law's value 40 px higher, within one pixel
# step) and the settings file's "korvel.masterMeter.settings" (mode "rms", the rest the defaults). After a
# restart the settings button shows the same title as before the restart ("RMS 300 ms ▾"), which differs
# from the first start's ("Peak + RMS ▾"). Positions come from the screenshots: the master bars are the
# only long horizontal runs of the meter ramp's colours, the fader cap the only bright run left of the lanes.
# Usage: console_meters.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Pegel"
# The track at -12 dB, its fader 180 px high.
seeded=$(harness_python -m meter_screen seed "$seed" "$folder" -12) || harness_fail "could not seed the session"
document=${seeded%%$'\n'*}
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"

# Step 1: open and play two seconds; the master bars show ink.
harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1.5
import -window "$main" "$HARNESS_ARTIFACTS/1-opened.png" 2>/dev/null || harness_fail "no screenshot"
harness_keys "$main" space
sleep 2
import -window "$main" "$HARNESS_ARTIFACTS/2-playing.png" 2>/dev/null || harness_fail "no screenshot"
harness_keys "$main" space
sleep 0.5
# "left top right" of the master's L bar: the topmost run of ramp colours at least 100 px long, and the end of
# its track (the faint capsule) to the right.
read -r barLeft barTop barRight < <(harness_python - "$HARNESS_ARTIFACTS/2-playing.png" <<'PY'
import sys
from meter_screen import master_bar
from screen_pixels import load
bar = master_bar(load(sys.argv[1]))
if bar is None:
    sys.exit(1)
print(*bar)
PY
) || harness_fail "no ink in the master meter's bars"
echo "master L bar: left $barLeft, top $barTop, track to $barRight"
# The settings button: the header row 11 px above the bar, its text ending 8 + 14 + 6 px left of the panel's
# right edge (the panel is the bar's width plus 102 px, from 29 px left of the bar).
panelRight=$((barRight + 5 + 43 + 5 + 12 + 8))
buttonX=$((panelRight - 8 - 14 - 6 - 25)) buttonY=$((barTop - 11))
crop() { convert "$1" -crop "110x14+$((panelRight - 8 - 14 - 6 - 110))+$((buttonY - 7))" +repage "$2"; }
crop "$HARNESS_ARTIFACTS/2-playing.png" "$HARNESS_ARTIFACTS/button-first.png"

# Step 2: the header's fader cap 40 px up.
read -r capX capY < <(harness_python - "$HARNESS_ARTIFACTS/2-playing.png" "$barTop" <<'PY'
import sys
from screen_pixels import load, rgb
image = load(sys.argv[1])
_, width, height = image
rows = []
top = int(sys.argv[2]) + 120 # below the meter panel and the ruler
for y in range(top, height - 150):
    run = best = 0
    for x in range(0, 200):
        r, g, b = rgb(image, x, y)
        run = run + 1 if min(r, g, b) >= 200 and max(r, g, b) - min(r, g, b) <= 6 else 0
        if run >= 18:
            rows.append((y, x - run // 2))
            break
if not rows:
    sys.exit(1)
first = [rows[0]]
for row in rows[1:]:
    if row[0] - first[-1][0] > 8:
        break
    first.append(row)
print(first[0][1], (first[0][0] + first[-1][0]) // 2)
PY
) || harness_fail "no fader cap in the header"
echo "fader cap at $capX,$capY"
xdotool mousemove --window "$main" "$capX" "$capY" mousedown 1
sleep 0.2
for i in $(seq 10); do
    xdotool mousemove --window "$main" "$capX" $((capY - 4 * i))
    sleep 0.05
done
xdotool mouseup 1
sleep 0.5
harness_shot 3-fader-moved

# Step 3: the meter settings menu, "Anzeige" → "RMS 300 ms".
echo "settings button at $buttonX,$buttonY"
xdotool mousemove --window "$main" "$buttonX" "$buttonY" click 1
sleep 0.7
harness_shot 4-menu
xdotool key Down Right
sleep 0.4
xdotool key Down Return
sleep 0.3
xdotool mousemove --window "$main" 700 940 # off the button, so that it is drawn without the hover
sleep 0.5
import -window "$main" "$HARNESS_ARTIFACTS/5-rms.png" 2>/dev/null || harness_fail "no screenshot"
crop "$HARNESS_ARTIFACTS/5-rms.png" "$HARNESS_ARTIFACTS/button-rms.png"

# Steps 4 and 5: save; the document holds the fader's level, the settings file the mode.
check=$(cat <<'PY'
import json, re, sys
doc = json.load(open(sys.argv[1]))
anchors = [(-60, 0.0), (-40, 0.12), (-30, 0.22), (-20, 0.36), (-10, 0.56), (0, 0.82), (6, 1.0)]
def position(db):
    db = max(-60, min(6, db))
    for (d0, p0), (d1, p1) in zip(anchors, anchors[1:]):
        if d1 >= db:
            return p0 + (p1 - p0) * (db - d0) / (d1 - d0)
def decibels(p):
    p = max(0, min(1, p))
    for (d0, p0), (d1, p1) in zip(anchors, anchors[1:]):
        if p1 >= p:
            return d0 + (d1 - d0) * (p - p0) / (p1 - p0)
travel = 180 - 2 * (44 / 2 + 1) # the 180-point fader's travel
expected = decibels(position(-12) + 40 / travel)
step = abs(decibels(position(expected) + 1 / travel) - expected) + 1e-9
level = doc["tracks"][0]["volumeDB"]
if abs(level - expected) > step:
    sys.exit("volumeDB %f, expected %f within %f" % (level, expected, step))
text = open(sys.argv[2], encoding="utf-8").read()
m = re.search(r'^korvel\.masterMeter\.settings=(.*)$', text, re.M)
if not m:
    sys.exit("no meter settings in the settings file")
value = m.group(1).strip()
if value.startswith('"'):
    value = value[1:-1].replace('\\"', '"').replace('\\\\', '\\')
settings = json.loads(value)
if settings != {"mode": "rms", "hold": "threeSeconds", "decay": "normal", "range": "sixty"}:
    sys.exit("settings %r" % settings)
print("volumeDB %.3f (expected %.3f ± %.3f), settings %s" % (level, expected, step, value))
PY
)
harness_save_until "$check" 6-saved "the fader's level and the meter mode" "$document" "$ini"
echo "$saved"

# Step 6: restart; the button shows what it showed before, not the first start's title.
harness_quit
harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
xdotool mousemove --window "$main" 700 940
sleep 1.5
import -window "$main" "$HARNESS_ARTIFACTS/7-restarted.png" 2>/dev/null || harness_fail "no screenshot"
crop "$HARNESS_ARTIFACTS/7-restarted.png" "$HARNESS_ARTIFACTS/button-restarted.png"
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }
same "$HARNESS_ARTIFACTS/button-rms.png" "$HARNESS_ARTIFACTS/button-restarted.png" \
    || harness_fail "the settings button reads otherwise after the restart"
same "$HARNESS_ARTIFACTS/button-first.png" "$HARNESS_ARTIFACTS/button-restarted.png" \
    && harness_fail "the settings button still reads as at the first start"
python3 -c "$check" "$document" "$ini" >/dev/null || harness_fail "the restart changed the saved values"
echo "PASS"
