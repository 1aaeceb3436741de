#!/usr/bin/env bash
# A new user's first automatic production: from an empty HOME the app starts with no argument, "Anlegen"
# creates a session, the header's "Auto-Produktion" opens the sheet, "Importieren …" takes two microphones of
# an English dialogue (espeak-ng and sox: each voice loud on its own file, -20 dB on the other, the second
# file 0.3 s late), "Sprache" becomes Englisch, an export folder is chosen and "Auto-Produktion starten" runs.
# After the sheet is closed Ctrl+S saves; python3 reads the run's record from the document and ffmpeg
# measures the exported programme. With whisper-tiny in the model folder (BRISOLETTE_TEST_MODELS), the run's
# transcript is then cut by its words in the transcript panel: Host's first word goes, Ctrl+S saves, python3
# reads the cut clip against the word's frames.
# Usage: autopilot_first_run.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
models=${BRISOLETTE_TEST_MODELS:-${XDG_CACHE_HOME:-$HOME/.cache}/brisolette-test-models}
model="$models/data/Korvel Brenhal Studio/Models/ggml-tiny.bin"
harness_need Xvfb xdotool import sox espeak-ng python3 ffmpeg
[ -s "$model" ] || harness_fail "no whisper model at $model (scripts/fetch-test-models)"
harness_start "$artifacts"
mkdir -p "$HOME/.local/share/Korvel Brenhal Studio/Models"
cp "$model" "$HOME/.local/share/Korvel Brenhal Studio/Models/ggml-tiny.bin" || harness_fail "cannot place the model"

harness_autopilot_dialogue
harness_app "$app"
harness_create_session
harness_autopilot_english
harness_autopilot_saved 'offsets = {e["trackID"]: e["offsetSamples"] for e in run["syncEdits"] if e["accepted"]}
if len(offsets) != 2 or len(session.get("transcripts", [])) != 2:
    sys.exit(2)
a, b = offsets.values()
print(abs(a - b))' \
    "finished run with two aligned tracks and transcripts"
offset=$(echo "$saved" | sed -n 1p)
wav=$(echo "$saved" | sed -n 2p)
python3 -c "import sys; d=float(sys.argv[1]); sys.exit(0 if abs(d - 14400) <= 48 else 1)" "$offset" ||
    harness_fail "the sync offset is $offset frames, not 14400 ± 48"
case "$wav" in "$HARNESS_TMP/Ausgabe/"*) ;; *) harness_fail "the export $wav is not in the chosen folder" ;; esac
meter=$(ffmpeg -hide_banner -nostats -i "$wav" -af ebur128=peak=true -f null - 2>&1)
loudness=$(echo "$meter" | awk '/Summary:/ {s=1} s && /^ *I:/ {print $2}')
peak=$(echo "$meter" | awk '/Summary:/ {s=1} s && /^ *Peak:/ {print $2}')
python3 -c "import sys; i,p=float(sys.argv[1]),float(sys.argv[2]); sys.exit(0 if abs(i+16)<=1 and p<=-0.9 else 1)" \
    "$loudness" "$peak" || harness_fail "the export measures $loudness LUFS, true peak $peak dBTP"
echo "offset $offset, $loudness LUFS, true peak $peak dBTP: $wav"

# The run's transcript is cut by its words at once: the run left the panel open on Host's words (no
# "Älteres Transkript"); a click into the text, then Ctrl+Home, Ctrl+Shift+Right and Delete cut the first
# word out of Host's clip.
read -r bx by < <(harness_transcript_button) || harness_fail "no Transkript button in the side column"
harness_shot 8-panel
# The first line of text below the panel's controls and "Text folgt Wiedergabe": light pixels in the side column.
import -window root "$HARNESS_TMP/panel.png"
read -r tx ty < <(harness_python - "$HARNESS_TMP/panel.png" "$by" <<'PY'
import sys
from screen_pixels import load_grey
raw, width, height = load_grey(sys.argv[1])
below = int(sys.argv[2])
rows = [y for y in range(below + 365, min(below + 640, height))
        if sum(1 for x in range(1115, 1370) if raw[y * width + x] >= 170) >= 6]
if not rows:
    sys.exit(1)
print(1130, rows[0] + 3)
PY
) || harness_fail "no transcript text in the panel (8-panel)"
xdotool mousemove --window "$main" "$tx" "$ty" click 1
sleep 0.5
harness_keys "$main" ctrl+Home ctrl+shift+Right
sleep 0.3
harness_shot 9-marked
harness_keys "$main" Delete
sleep 1
harness_shot 10-cut
cut=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
host = next(t for t in session["tracks"] if t["name"] == "Host")
own = [t for t in session.get("sourceTranscripts", []) if t.get("sourceTrackID") == host["id"]]
clips = sorted(host["clips"], key=lambda c: c["start"])
if len(own) != 1 or len(clips) != 2:
    sys.exit(f"{len(own)} own transcripts, {len(clips)} clips")
words = sorted(own[0]["words"], key=lambda w: w["start"])
first = words[0]
a, b = clips
# Host's source frames, less the first word's: the gap stays where the word was heard.
assert a["assetID"] == b["assetID"] == own[0]["assetID"], (a, b)
assert a["offset"] + a["length"] == first["start"], (a, first)
assert b["offset"] == first["end"] and b["start"] - a["start"] == first["end"] - a["offset"], (b, first)
print(first["text"], first["start"], first["end"])
PY
)
harness_save_until "$cut" 11-saved "Host's clip cut at its first word" "$HOME/Documents/Neue Session"
echo "cut by the transcript: $saved"
echo "PASS"
