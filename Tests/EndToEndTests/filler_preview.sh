#!/usr/bin/env bash
# A new user's filler preview: from an empty HOME the app starts with no argument, "Anlegen" creates a
# session, Ctrl+Shift+I imports two recordings (espeak-ng speech with two steady fillers made as the speech
# analysis signals make them, and a -50 dBFS noise bed), which land on "Host" and "Gast 1",
# and Podcast → "Füllwörter entfernen …" opens the assistant on that order. Once measured, python3 reads the
# screenshot: the filler marker colour lies over both fillers on "Host" and nowhere on "Gast 1", and no
# "korvel-fillers-" work folder is left. Ctrl+S saves, and the saved document still holds both clips whole:
# the preview changes nothing by itself.
# Usage: filler_preview.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox espeak-ng python3
harness_preview_start "$artifacts"
(
    cd "$work"
    harness_filler_speech .
    length=$(soxi -D host.wav)
    sox -n -r 48000 -c 1 -b 32 -e floating-point bed.wav synth "$length" whitenoise vol 0.00316
    sox bed.wav -b 24 Studio.wav
    # Where the two fillers lie, in seconds.
    python3 - <<'PY' >fillers.txt
import subprocess
def d(f): return float(subprocess.run(["soxi", "-D", f], capture_output=True, text=True).stdout)
t = 0.0
for part in ["lead", "a", "g1", "f1", "g2", "b", "g3", "f2"]:
    if part.startswith("f"):
        print(t, t + d(part + ".f.wav"))
    t += d(part + ".f.wav")
PY
) >/dev/null 2>&1 || harness_fail "cannot make the recording"

# "Podcast" in the menu bar, then its "Füllwörter entfernen …".
harness_preview_open "$app" 163

# The marker colour (the filler's opaque top bar) over both fillers on "Host", none on "Gast 1"; the ruler's
# ticks (two seconds apart) give the scale.
harness_python - "$HARNESS_TMP/preview.png" "$work/fillers.txt" <<'PY' || harness_fail "the filler marks are not where the fillers are"
import sys
from screen_pixels import SCREEN_WIDTH, load, rgb
from timeline_screen import ruler_scale
image = load(sys.argv[1], SCREEN_WIDTH)
fillers = [tuple(map(float, line.split())) for line in open(sys.argv[2]) if line.strip()]
def marker(p):
    return abs(p[0] - 255) <= 6 and abs(p[1] - 140) <= 10 and abs(p[2] - 51) <= 12
origin, perSecond = ruler_scale(image)
def runs(y0, y1):
    xs = sorted({x for y in range(y0, y1) for x in range(200, 1100) if marker(rgb(image, x, y))})
    out = []
    for x in xs:
        if out and x <= out[-1][1] + 1:
            out[-1][1] = x
        else:
            out.append([x, x])
    return out
host, gast = runs(360, 590), runs(595, 690)
print("host marks", host, "gast marks", gast, "fillers", fillers)
assert not gast, "marks on Gast 1"
assert len(host) == 2, "not two marks on Host"
for (a, b), (start, end) in zip(host, fillers):
    middle = ((a + b) / 2 - origin) / perSecond
    assert start - 0.1 <= middle <= end + 0.1, (middle, start, end)
PY
harness_preview_kept 'korvel-fillers-*'
echo "PASS"
