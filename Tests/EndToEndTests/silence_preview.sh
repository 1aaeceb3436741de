#!/usr/bin/env bash
# A new user's silence preview: from an empty HOME the app starts with no argument, "Anlegen" creates a
# session, Ctrl+Shift+I imports two recordings (four espeak-ng phrases of "Host" joined by three 3-s gaps,
# and a -50 dBFS noise bed with a second voice over Host's first phrase), which land on "Host" and
# "Gast 1", and Podcast → "Stille entfernen …" opens the assistant on that order. Once measured, python3
# reads the screenshot: the silence marker colour covers Host's three gaps and most of "Gast 1", and none
# of Host's phrases; no "korvel-*" work folder is left. Ctrl+S saves, and the saved document still holds
# both clips whole: the preview changes nothing by itself.
# Usage: silence_preview.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox espeak-ng python3
harness_preview_start "$artifacts"
(
    python3 "$(dirname "$0")/../KorvelPodcastTests/Previews/Fixtures/make-pause-silence.py" "$work" &&
        cd "$work" &&
        sox -t raw -r 48000 -e floating-point -b 32 -c 1 host.f32 -b 24 Host.wav &&
        sox -t raw -r 48000 -e floating-point -b 32 -c 1 studio.f32 -b 24 Studio.wav
) >/dev/null 2>&1 || harness_fail "cannot make the recordings"

# "Podcast" in the menu bar, then its "Stille entfernen …" (just above "Füllwörter entfernen …").
harness_preview_open "$app" 140

# The marker colour (the removal's opaque top bar) over Host's gaps and most of "Gast 1", never over a
# phrase of Host; the ruler's ticks (two seconds apart) give the scale.
harness_python - "$HARNESS_TMP/preview.png" "$work/layout.tsv" <<'PY' || harness_fail "the silence marks are not where the silence is"
import sys
from screen_pixels import SCREEN_WIDTH, load, rgb
from timeline_screen import ruler_scale
image = load(sys.argv[1], SCREEN_WIDTH)
layout = [line.split() for line in open(sys.argv[2]) if line.strip()]
phrases = [(int(a) / 48000, int(b) / 48000) for kind, a, b in layout if kind == "phrase"]
def marker(p):
    return abs(p[0] - 255) <= 6 and abs(p[1] - 89) <= 12 and abs(p[2] - 89) <= 12
origin, perSecond = ruler_scale(image)
def marked(x, y0, y1):
    return any(marker(rgb(image, x, y)) for y in range(y0, y1))
def at(seconds):
    return int(round(origin + seconds * perSecond))
end = phrases[-1][1]
print("origin", origin, "per second", perSecond, "phrases", phrases)
host, gast = (362, 575), (584, 680)
for (a, b), (c, d) in zip(phrases, phrases[1:]):
    middle = at((b + c) / 2)
    assert middle < 1900, "the gaps are not all in view"
    assert marked(middle, *host), ("gap not marked on Host", b, c)
for a, b in phrases:
    for s in (a + 0.1, (a + b) / 2, b - 0.1):
        assert not marked(at(s), *host), ("a phrase is marked on Host", a, b)
xs = range(at(0), min(at(end), 1900))
share = sum(marked(x, *gast) for x in xs) / len(xs)
print("Gast 1 marked", share)
assert share >= 0.5, ("little of Gast 1 is marked", share)
assert not marked(at((phrases[0][0] + phrases[0][1]) / 2), *gast), "the second voice is marked"
PY
harness_preview_kept 'korvel-*'
echo "PASS"
