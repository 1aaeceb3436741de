#!/usr/bin/env bash
# Editing by the transcript text as a new user would: "Host" speaks seven words from espeak-ng, one file
# per word joined with pauses, and the seed stores a source transcript with those words' frames ("world"
# at confidence 0.5, the last word cut off by the clip). The app starts with no argument and opens the
# session through the new-session window's "Öffnen …", a click on
# "Transkript" shows the panel, a click on the red word puts the focus into the text, Ctrl+Home and
# Ctrl+Shift+Right mark the first word, Delete cuts it, the caret goes inside the word the seed names,
# "x" is typed and Ctrl+S saves. python3 reads the saved document: the first word's frames are cut out of
# the Host clip with the gap kept, the other track's clip is unmoved, and the named word holds the "x".
# The screenshots show the red word and the dotted underline of the cut-off word.
# Usage: transcript_text.sh APP TRANSCRIPT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox espeak-ng python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Folge"
harness_spoken_words "$seed" "$folder" hello world this is a quiet morning
specs=("${HARNESS_WORDS[@]}")
seeded=$HARNESS_SEEDED
document=$(echo "$seeded" | head -n 1)
read -r _ named named_text < <(echo "$seeded" | grep '^named ')
echo "words: ${specs[*]}; named: $named $named_text"

# Started with no argument from the empty HOME: the new-session window's "Öffnen …" and its file dialog.
harness_app "$app"
creation=$(harness_window BrisolettePro 853 710 30)
sleep 0.5
harness_shot 0-new-session-window
xdotool mousemove --window "$creation" 70 193 click 1
dialog=$(harness_new_window BrisolettePro "$creation" 10)
sleep 0.5
harness_type_into "$dialog" "$document"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1
harness_shot 1-studio

read -r bx by < <(harness_transcript_button) || harness_fail "no Transkript button in the side column"
xdotool mousemove --window "$main" "$bx" "$by" click 1
sleep 1
harness_shot 2-panel

# The red word's pixels in the side column: where it is, and that the text shows it red.
red_word() {
    import -window root "$HARNESS_TMP/red.png"
    harness_python - "$HARNESS_TMP/red.png" <<'PY'
import sys
from screen_pixels import SCREEN_WIDTH, load, rgb
image = load(sys.argv[1], SCREEN_WIDTH)
hits = []
for y in range(100, 960):
    for x in range(1070, 1390):
        r, g, b = rgb(image, x, y)
        if r >= 200 and g <= 110 and b <= 100:
            hits.append((x, y))
if len(hits) < 10:
    sys.exit(1)
# The first line of red text: the error and issue captions are red too, but hidden here.
top = min(y for _, y in hits)
line = [(x, y) for x, y in hits if y <= top + 10]
print(sum(x for x, _ in line) // len(line), sum(y for _, y in line) // len(line))
PY
}
read -r rx ry < <(red_word) || harness_fail "no red word in the transcript text"
echo "red word at $rx,$ry"
xdotool mousemove --window "$main" "$rx" "$ry" click 1
sleep 0.5
harness_shot 3-clicked

# Mark the first word and cut it; the text is rebuilt without it.
harness_keys "$main" ctrl+Home ctrl+shift+Right
sleep 0.3
harness_shot 4-marked
harness_keys "$main" Delete
sleep 1
harness_shot 5-cut
# The named word is now one word earlier; the caret goes behind its first letter.
keys=(ctrl+Home)
for _ in $(seq $((named - 1))); do keys+=(ctrl+Right); done
keys+=(Right x)
harness_keys "$main" "${keys[@]}"
sleep 1
harness_shot 6-corrected

check=$(cat <<'PY'
import json, os, sys
folder, named, named_text, specs = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4].split()
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
words = [(s.rsplit(":", 2)[0], int(s.rsplit(":", 2)[1]), int(s.rsplit(":", 2)[2])) for s in specs]
host, gast = session["tracks"][0], session["tracks"][1]
clips = sorted(host["clips"], key=lambda c: c["start"])
if len(clips) != 2:
    sys.exit(1)
first, start, end = words[0]
last_end = (words[-1][1] + words[-1][2]) // 2
assert (clips[0]["start"], clips[0]["offset"], clips[0]["length"]) == (0, 0, start), clips[0]
# The gap stays: the rest starts where the word ended, at the same place in the medium.
assert (clips[1]["start"], clips[1]["offset"], clips[1]["length"]) == (end, end, last_end - end), clips[1]
assert len(gast["clips"]) == 1 and gast["clips"][0]["start"] == 0 and gast["clips"][0]["offset"] == 0
source = session["sourceTranscripts"][0]["words"]
texts = [w["text"] for w in source]
if "x" not in texts[named]:
    sys.exit(1)
assert texts[named].replace("x", "", 1) == named_text, texts
assert texts[:named] + texts[named + 1:] == [w for i, (w, _, _) in enumerate(words) if i != named], texts
print("cut", first, start, end, "· corrected", texts[named])
PY
)
end_time=$((SECONDS + 30))
saved=""
while [ $SECONDS -lt $end_time ]; do
    harness_keys "$main" ctrl+s
    sleep 1
    if saved=$(python3 -c "$check" "$folder" "$named" "$named_text" "${specs[*]}" 2>"$HARNESS_TMP/check.err"); then
        break
    fi
    saved=""
done
harness_shot 7-saved
[ -n "$saved" ] || { cat "$HARNESS_TMP/check.err" >&2; harness_fail "the saved document does not hold the cut and the correction"; }
echo "$saved"
red_word >/dev/null || harness_fail "the uncertain word is not red after the edits"
echo "PASS"
