#!/usr/bin/env bash
# Filler removal with English word protection, seen as a new user sees it: from an empty HOME the app starts
# with no argument, "Anlegen" creates a session and Ctrl+Shift+I imports a 60 s English two-voice cleanup
# corpus (espeak-ng speech with "um", "uh", held vowels and hums, breaths, pauses, room tone and bleed, every
# word span known). The "Transkript" panel's language picker is set to "Englisch", so Podcast → "Füllwörter
# entfernen …" measures with pocketsphinx word protection; "Ausführen" (Return) removes the fillers, Ctrl+S
# saves and the typed order "Export WAV 48 kHz / 24 Bit" exports the mix. python3 with numpy then finds every
# word of the corpus in the exported mix, in order, each with a correlation of at least 0.99 (no word cut),
# and counts the fillers no longer in it.
# Usage: filler_removal_english.sh APP CORPUS_TOOL ARTEFACT_FOLDER
app=$1 corpus_tool=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox /usr/bin/python3
[ -f /usr/share/pocketsphinx/model/en-us/en-us.lm.bin ] || { echo "SKIP: pocketsphinx-en-us is not installed"; exit 77; }
harness_start "$artifacts"
export TMPDIR=$HARNESS_TMP/tmp
mkdir -p "$TMPDIR"
# By hand, E2E_WHISPER_MODEL=…/ggml-tiny.bin puts a whisper model where the model manager installs it: the
# filler road then hears English with whisper, as a user with a model gets it.
if [ -n "${E2E_WHISPER_MODEL:-}" ]; then
    mkdir -p "$HOME/.local/share/Korvel Brenhal Studio/Models"
    cp "$E2E_WHISPER_MODEL" "$HOME/.local/share/Korvel Brenhal Studio/Models/" || harness_fail "cannot place the model"
fi

work=$HARNESS_TMP/corpus
"$corpus_tool" "$work" en 60 2 3 || harness_fail "cannot make the corpus"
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

# The side column's "Transkript" shows the panel; its first control is the language picker: "Englisch".
read -r bx by < <(harness_transcript_button) || harness_fail "no Transkript button in the side column"
xdotool mousemove --window "$main" "$bx" "$by" click 1
sleep 0.5
harness_shot 3a-transcript-panel
# The panel's left-aligned controls below the button; the first is the picker.
read -r pickerTop pickerBottom < <(harness_panel_controls "$by") || harness_fail "no language picker in the Transkript panel"
picker=$(((pickerTop + pickerBottom) / 2))
xdotool mousemove --window "$main" 1150 "$picker" click 1
sleep 0.5
xdotool key --clearmodifiers Down Return
sleep 0.3
harness_shot 3b-english

# "Podcast" in the menu bar, then its "Füllwörter entfernen …". pocketsphinx hears 2 × 60 s in a minute or
# two; the measurement is done once the preview's orange marks stand in the timeline and stay.
xdotool mousemove --window "$main" 217 8 click 1
sleep 0.7
harness_shot 4-podcast-menu
xdotool mousemove --window "$main" 286 163 click 1
sleep 10
marks_before=-1
end=$((SECONDS + 240))
while [ $SECONDS -lt $end ]; do
    sleep 4
    import -window root "$HARNESS_TMP/marks.png"
    marks=$(harness_python - "$HARNESS_TMP/marks.png" <<'PY'
import sys
from screen_pixels import SCREEN_WIDTH, load, rgb
image = load(sys.argv[1], SCREEN_WIDTH)
def orange(r, g, b):
    return r > 110 and r > g + 30 > b + 50
# The marker's orange in the lanes (840x330 from 225,360).
print(sum(1 for y in range(360, 690) for x in range(225, 1065) if orange(*rgb(image, x, y))))
PY
)
    [ "$marks" -gt 2000 ] && [ "$marks" = "$marks_before" ] && break
    marks_before=$marks
done
[ "$marks" -gt 2000 ] || harness_fail "the filler preview marks no filler in the timeline"
harness_shot 5-preview
# Further down the assistant's panel the preview names its word protection ("Wortschutz: lokale
# Spracherkennung …"); the panel scrolls back before the plan runs.
xdotool mousemove --window "$main" 1222 600 click 5 click 5 click 5 click 5 click 5 click 5
sleep 0.5
harness_shot 5b-word-protection
xdotool mousemove --window "$main" 1222 600 click 4 click 4 click 4 click 4 click 4 click 4 click 4 click 4
sleep 0.5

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
spans = {"word": [], "filler": []}
for line in open(work + "/layout.tsv", encoding="utf-8"):
    kind, track, start, end, text = line.rstrip("\n").split("\t")
    if kind in spans:
        spans[kind].append((int(start), int(end), text))
words = sorted(spans["word"])
fillers = sorted(spans["filler"])
print("words", len(words), "fillers", len(fillers), "original", len(original) / 48000, "s, export",
      len(mix) / 48000, "s")

shift = 0   # how much earlier the export runs than the corpus, so far
last = -1
worst = 1.0
placed = []  # (corpus start, corpus end, export start) of every word
for start, end, text in words:
    # A gap-closing cut takes the quiet around its filler too: up to some 3.5 s at once.
    lo = max(last + 1, start - shift - 5 * 48000)
    hi = min(len(mix), end - shift + 4800)
    score, k = best_match(mix[lo:hi], original[start:end])
    at = lo + k
    assert at > last, ("word out of order", text, start / 48000)
    assert score >= 0.99, ("word cut", text, start / 48000, score)
    worst = min(worst, score)
    shift = start - at
    last = at
    placed.append((start, end, at))
print("words cut 0; lowest correlation %.4f, removed %.2f s" % (worst, shift / 48000))

# A filler is gone where the export between the words around it no longer holds it (correlation < 0.5).
removed = 0
for start, end, text in fillers:
    before = [p for p in placed if p[1] <= start]
    after = [p for p in placed if p[0] >= end]
    lo = before[-1][2] + (before[-1][1] - before[-1][0]) if before else 0
    hi = after[0][2] if after else len(mix)
    score, _ = best_match(mix[lo:hi], original[start:end])
    gone = score < 0.5
    removed += 1 if gone else 0
    print("%-6s at %7.3f s: %s (%.2f)" % (text, start / 48000, "removed" if gone else "left", score))
print("fillers removed %d of %d" % (removed, len(fillers)))
# Every word pocketsphinx hears protects, whatever its confidence, and it hears some fillers as words
# ("math", "our"): no word is cut, and these fillers stay (a third of them at least still go).
assert removed * 3 >= len(fillers), "fewer than a third of the fillers removed"
PY
echo "PASS"
