#!/usr/bin/env bash
# Transcribing as a new user would on a small machine (the app on one core, whisper-tiny in the model folder):
# the app opens a session whose "Host" holds English speech from espeak-ng, a click on "Transkript" shows the
# panel, "Englisch" is chosen from the language list, a click on "Gewählte Spur transkribieren" starts the run;
# while the speech helper runs, the menu bar's "Ansicht" opens its menu at each click (the window neither waits
# for the transcription nor stops painting; the milliseconds are printed). Ctrl+S saves once the run has
# installed its transcript, the panel's "Transkript exportieren …" writes "Text · gewählte Ansicht (.txt)"
# through the save panel. python3 reads
# the saved document (one source transcript, en-US, sorted words, confidences 0…1) and the text file.
# Usage: transcript_panel.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
models=${BRISOLETTE_TEST_MODELS:-${XDG_CACHE_HOME:-$HOME/.cache}/brisolette-test-models}
model="$models/data/Korvel Brenhal Studio/Models/ggml-tiny.bin"
harness_need Xvfb xdotool import convert sox espeak-ng python3 taskset
[ -s "$model" ] || harness_fail "no whisper model at $model (scripts/fetch-test-models)"
harness_start "$artifacts"
mkdir -p "$HOME/.local/share/Korvel Brenhal Studio/Models"
cp "$model" "$HOME/.local/share/Korvel Brenhal Studio/Models/ggml-tiny.bin" || harness_fail "cannot place the model"
export TMPDIR=$HARNESS_TMP/tmp
mkdir -p "$TMPDIR"

folder="$HARNESS_TMP/Folge"
sentences=("the weather is very nice today" "we are going to the mountains tomorrow" "please call me in the morning")
parts=()
for i in 0 1 2; do
    espeak-ng -v en-us -w "$HARNESS_TMP/s$i.wav" "${sentences[$i]}"
    sox "$HARNESS_TMP/s$i.wav" "$HARNESS_TMP/s${i}p.wav" pad 0 2
    parts+=("$HARNESS_TMP/s${i}p.wav")
done
# Eight times over (about 100 s): whisper with the machine's vector units hears the three sentences alone in
# well under a second even on one core, too short a run for the clicks below.
long=()
for _ in $(seq 8); do long+=("${parts[@]}"); done
sox "${long[@]}" -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" pad 0.5 0
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 3 sine 440 vol 0.01
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"

# On one core, as a small machine (the speech helper inherits it).
harness_app taskset -c 0 "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1
harness_shot 1-studio

read -r bx by < <(harness_transcript_button) || harness_fail "no Transkript button in the side column"
echo "Transkript at $bx,$by"
xdotool mousemove --window "$main" "$bx" "$by" click 1
sleep 0.5
harness_shot 2-panel
# The panel's left-aligned controls below the button, top to bottom: the language picker, the transcribe
# button, then (without an error) "Transkript exportieren …" and the two Word buttons.
mapfile -t controls < <(harness_panel_controls "$by")
[ "${#controls[@]}" -ge 3 ] || harness_fail "the panel's controls are not where expected"
echo "controls: ${controls[*]}"
center() { set -- $1; echo $(((${1} + ${2}) / 2)); }
# "Englisch" from the language picker's list, then "Gewählte Spur transkribieren".
xdotool mousemove --window "$main" 1150 "$(center "${controls[0]}")" click 1
sleep 0.5
xdotool key --clearmodifiers Down Return
sleep 0.3
harness_shot 3-english
xdotool mousemove --window "$main" 1160 "$(center "${controls[1]}")" click 1
# While whisper hears the track, the window takes clicks: the menu bar's "Ansicht" opens its menu (a window
# the app paints), Escape closes it again.
for _ in $(seq 300); do harness_speech_helper && break; sleep 0.05; done
harness_speech_helper || harness_fail "no speech helper started"
xdotool windowmove "$main" 0 0
answered=0 answers=()
for k in 1 2 3 4 5 6; do
    ms=$(harness_answer_ms 158 8 200x150+160+40)
    helper=no
    harness_speech_helper && helper=yes
    answers+=("$ms ms (helper $helper)")
    [ "$ms" != none ] && [ $helper = yes ] && answered=$((answered + 1))
    [ $k = 1 ] && harness_shot 3-running
    xdotool key Escape
    sleep 0.3
done
echo "clicks during the transcription: ${answers[*]}"
[ $answered -ge 1 ] || harness_fail "the window took no click while whisper ran: ${answers[*]}"

check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
transcripts = session.get("sourceTranscripts", [])
if not transcripts:
    sys.exit(1)
print(json.dumps(transcripts))
PY
)
end=$((SECONDS + 150))
saved=""
while [ $SECONDS -lt $end ]; do
    sleep 2
    harness_keys "$main" ctrl+s
    sleep 0.5
    if saved=$(python3 -c "$check" "$folder" 2>/dev/null); then
        break
    fi
    saved=""
done
harness_shot 4-transcribed
[ -n "$saved" ] || harness_fail "the saved document holds no source transcript"

# "Transkript exportieren …" opens its menu; the second entry is "Text · gewählte Ansicht (.txt)".
mapfile -t controls < <(harness_panel_controls "$by")
echo "controls: ${controls[*]}"
xdotool mousemove --window "$main" 1160 "$(center "${controls[2]}")" click 1
sleep 0.5
harness_shot 5-menu
xdotool key --clearmodifiers Down Down Return
panel=""
end=$((SECONDS + 10))
while [ $SECONDS -lt $end ] && [ -z "$panel" ]; do
    for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
        [ "$w" != "$main" ] && panel=$w
    done
    sleep 0.1
done
[ -n "$panel" ] || harness_fail "no save panel"
sleep 0.5
harness_type_into "$panel" "$folder/Transkript.txt"
end=$((SECONDS + 20))
while [ $SECONDS -lt $end ] && [ ! -s "$folder/Transkript.txt" ]; do sleep 0.2; done
harness_shot 6-exported
[ -s "$folder/Transkript.txt" ] || harness_fail "no text file written"
harness_keys "$main" ctrl+s
sleep 1

python3 - "$folder" "$folder/Transkript.txt" "$TMPDIR" "${sentences[*]}" <<'PY' || harness_fail "the saved transcript or the text file is not as expected"
import json, os, sys
folder, text_file, tmp, spoken = sys.argv[1:5]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
transcripts = session["sourceTranscripts"]
assert len(transcripts) == 1, len(transcripts)
t = transcripts[0]
assert t["locale"] == "en-US", t["locale"]
host = session["tracks"][0]
assert t["sourceTrackID"] == host["id"], (t["sourceTrackID"], host["id"])
words = t["words"]
assert words, "no words"
starts = [w["start"] for w in words]
assert starts == sorted(starts), "words not sorted"
assert all(0 <= w["confidence"] <= 1 for w in words)
leftover = [n for n in os.listdir(tmp) if n.startswith("zb-local-speech-")]
assert not leftover, leftover
text = open(text_file, encoding="utf-8").read().lower().split()
reference = spoken.split()
found = sum(1 for w in reference if w in text)
print(f"{len(words)} words, {found} of {len(reference)} spoken words in the text file")
assert found * 2 > len(reference), text
PY
echo "PASS"
