#!/usr/bin/env bash
# Filler removal never cuts a word, seen as a new user sees it: from an empty HOME the app starts with no
# argument, "Anlegen" creates a session and Ctrl+Shift+I imports a 60 s German two-voice cleanup corpus
# (espeak-ng speech with fillers, breaths, pauses, room tone and bleed, every word span known). Podcast →
# "Füllwörter entfernen …" measures by sound alone, "Ausführen" (Return) removes the fillers, Ctrl+S saves
# and the typed order "Export WAV 48 kHz / 24 Bit" exports the mix. python3 with numpy then finds every
# word of the corpus in the exported mix, in order, each with a correlation of at least 0.99; the saved
# document holds the cut clips and the export is shorter than the corpus.
# Usage: filler_removal_words.sh APP CORPUS_TOOL ARTEFACT_FOLDER
app=$1 corpus_tool=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox /usr/bin/python3
harness_start "$artifacts"
export TMPDIR=$HARNESS_TMP/tmp
mkdir -p "$TMPDIR"

work=$HARNESS_TMP/corpus
"$corpus_tool" "$work" de 60 2 1 || harness_fail "cannot make the corpus"
for n in 1 2; do
    name=$([ $n = 1 ] && echo Host || echo Gast)
    sox -t raw -r 48000 -e floating-point -b 32 -c 1 "$work/track$n.f32" -b 24 "$work/$name.wav" ||
        harness_fail "cannot write $name.wav"
done
cp "$work/layout.tsv" "$HARNESS_ARTIFACTS/layout.tsv"

harness_app "$app"
harness_create_session
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
[ -d "$folder" ] || harness_fail "no session folder"

harness_import_files 3-imported "\"$work/Host.wav\" \"$work/Gast.wav\""

# "Podcast" in the menu bar, then its "Füllwörter entfernen …"; the measurement of 60 s takes a few seconds.
xdotool mousemove --window "$main" 217 8 click 1
sleep 0.7
harness_shot 4-podcast-menu
xdotool mousemove --window "$main" 286 163 click 1
sleep 12
harness_shot 5-preview

# "Ausführen": Return runs the assistant's pending plan.
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key Return
sleep 3
harness_shot 6-removed

check_removed='
import json, os, sys
folder = sys.argv[1]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
session = json.load(open(os.path.join(folder, layout["document"])))
clips = sum(len(t.get("clips", [])) for t in session["tracks"])
assert clips > 2, "no filler was cut: %d clips" % clips
print(clips)
'
harness_save_until "$check_removed" 7-saved "the removed fillers" "$folder"
echo "saved with $saved clips"

# The export, typed into the assistant as a producer does.
bounces="$folder/Bounced Files"
# The assistant's panel is still open from the filler order: its order field, emptied, takes the next.
xdotool mousemove --window "$main" 1222 375 click 1
sleep 0.5
xdotool key ctrl+a BackSpace
xdotool type --delay 20 "Export WAV 48 kHz / 24 Bit"
xdotool key Return
sleep 1.5
harness_shot 8-export-plan
xdotool key Return
end=$((SECONDS + 90))
while [ $SECONDS -lt $end ] && ! ls "$bounces"/*.wav >/dev/null 2>&1; do sleep 0.5; done
ls "$bounces"/*.wav >/dev/null 2>&1 || harness_fail "the export wrote no file"
sleep 3
harness_shot 9-exported
export_file=$(ls -t "$bounces"/*.wav | head -1)
cp "$export_file" "$HARNESS_ARTIFACTS/export.wav"
sox "$export_file" -t raw -e floating-point -b 32 -c 1 "$HARNESS_TMP/mix.f32" remix 1 ||
    harness_fail "cannot read the export"

/usr/bin/python3 - "$work" "$HARNESS_TMP/mix.f32" "$(dirname "$0")" <<'PY' || harness_fail "a word of the corpus is not whole in the export"
import sys
import numpy as np
sys.path.insert(0, sys.argv[3])
from correlation import best_match
work, mix_path = sys.argv[1], sys.argv[2]
tracks = [np.fromfile("%s/track%d.f32" % (work, n), dtype="<f4").astype(np.float64) for n in (1, 2)]
original = tracks[0] + tracks[1]
mix = np.fromfile(mix_path, dtype="<f4").astype(np.float64)
words = []
for line in open(work + "/layout.tsv", encoding="utf-8"):
    kind, track, start, end, text = line.rstrip("\n").split("\t")
    if kind == "word":
        words.append((int(start), int(end), text))
words.sort()
print("words", len(words), "original", len(original) / 48000, "s, export", len(mix) / 48000, "s")
assert len(mix) < len(original), "the export is not shorter: nothing was closed up"
shift = 0   # how much earlier the export runs than the corpus, so far
last = -1
worst = 1.0
for start, end, text in words:
    piece = original[start:end]
    # A gap-closing cut takes the quiet around its filler too: up to some 3.5 s at once.
    lo = max(last + 1, start - shift - 5 * 48000)
    hi = min(len(mix), end - shift + 4800)
    region = mix[lo:hi]
    n = len(piece)
    assert len(region) >= n, (text, start)
    score, k = best_match(region, piece)
    at = lo + k
    assert at > last, ("word out of order", text, start / 48000)
    assert score >= 0.99, ("word not whole", text, start / 48000, score)
    worst = min(worst, score)
    shift = start - at
    last = at
print("every word whole and in order; lowest correlation %.4f, removed %.2f s" % (worst, shift / 48000))
PY
echo "PASS"
