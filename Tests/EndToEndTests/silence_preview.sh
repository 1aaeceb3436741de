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
harness_start "$artifacts"
export TMPDIR=$HARNESS_TMP/tmp
mkdir -p "$TMPDIR"

work=$HARNESS_TMP/audio
mkdir -p "$work"
(
    python3 "$(dirname "$0")/../KorvelPodcastTests/Previews/Fixtures/make-pause-silence.py" "$work" &&
        cd "$work" &&
        sox -t raw -r 48000 -e floating-point -b 32 -c 1 host.f32 -b 24 Host.wav &&
        sox -t raw -r 48000 -e floating-point -b 32 -c 1 studio.f32 -b 24 Studio.wav
) >/dev/null 2>&1 || harness_fail "cannot make the recordings"

harness_app "$app"
harness_create_session
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
[ -d "$folder" ] || harness_fail "no session folder"

harness_import_files 3-imported "\"$work/Host.wav\" \"$work/Studio.wav\""

# "Podcast" in the menu bar, then its "Stille entfernen …" (just above "Füllwörter entfernen …").
xdotool mousemove --window "$main" 217 8 click 1
sleep 0.7
harness_shot 4-podcast-menu
xdotool mousemove --window "$main" 286 140 click 1
sleep 6
harness_shot 5-preview

# The marker colour (the removal's opaque top bar) over Host's gaps and most of "Gast 1", never over a
# phrase of Host; the ruler's ticks (two seconds apart) give the scale.
import -window root "$HARNESS_TMP/preview.png"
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
leftovers=$(find "$TMPDIR" -maxdepth 1 -name 'korvel-*' | wc -l)
[ "$leftovers" = 0 ] || harness_fail "a work folder is left: $leftovers"

# Saved, the document still holds both recordings whole: the preview itself cuts nothing.
harness_keys "$main" ctrl+s
sleep 2
python3 - "$folder" <<'PY' || harness_fail "the saved document is not the imported one"
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
clips = {t["name"]: t.get("clips", []) for t in session["tracks"]}
assert len(clips["Host"]) == 1 and len(clips["Gast 1"]) == 1, clips
assets = {a["id"]: a for a in session["assets"]}
for name in ("Host", "Gast 1"):
    clip = clips[name][0]
    assert clip["length"] == assets[clip["assetID"]]["frames"], (name, clip)
print("saved: Host and Gast 1 whole")
PY
harness_shot 6-saved
echo "PASS"
