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

seeded=$(harness_python -m meter_screen seed "$seed" "$HARNESS_TMP/Fallen" 0) || harness_fail "could not seed the session"
document=${seeded%%$'\n'*} media=${seeded#*$'\n'}
# The tone's RMS by sox, the reference for the master bar's fill.
rms=$(sox -t raw -r 48000 -c 2 -b 32 -e floating-point "$media" -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}')
[ -n "$rms" ] || harness_fail "sox gave no RMS level"

harness_app "$app"
harness_open_session "$document"
harness_keys "$main" space
sleep 2
import -window "$main" "$HARNESS_ARTIFACTS/3-playing.png" 2>/dev/null || harness_fail "no screenshot"
harness_keys "$main" space
sleep 2.5 # the fall and a three-second hold's line need not be gone; the ramp's colours must be
import -window "$main" "$HARNESS_ARTIFACTS/4-stopped.png" 2>/dev/null || harness_fail "no screenshot"

harness_python - "$HARNESS_ARTIFACTS/3-playing.png" "$HARNESS_ARTIFACTS/4-stopped.png" "$rms" <<'PY' || harness_fail "the meters"
import sys
from meter_screen import master_bar, ramp
from screen_pixels import load, rgb
playing, stopped = load(sys.argv[1]), load(sys.argv[2])
rms = float(sys.argv[3])
_, width, height = playing
bar = master_bar(playing)
if bar is None:
    sys.exit("no ink in the master meter's bars while playing")
left, top, right = bar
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
