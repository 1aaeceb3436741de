#!/usr/bin/env bash
# The customer round trip through Word as a new user would make it: "Host" speaks seven words from
# espeak-ng and the seed stores a source transcript with those words' frames. The app starts with no
# argument from the empty HOME and opens the session through the new-session window's "Öffnen …";
# "Datei" → "Word-Schnittdatei exportieren …" saves the edit file into the session folder, the python word
# processor stand-in strikes the third word and adds one comment, "Datei" → "Word-Änderungen einlesen …"
# reads the copy back, the sheet "Kundenkorrekturen prüfen" shows the preview, Return applies the cut and
# Ctrl+S saves. python3 reads the saved document: one applied round with one cut, the third word's frames
# cut out of the Host clip with the gap kept, and one task holding the comment.
# Usage: word_import.sh APP TRANSCRIPT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox espeak-ng python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Folge"
harness_spoken_words "$seed" "$folder" hello world this is a quiet morning
specs=("${HARNESS_WORDS[@]}")
seeded=$HARNESS_SEEDED
document=$(echo "$seeded" | head -n 1)
exported="$folder/Kunde.docx"
edited="$folder/Kunde-korrigiert.docx"

# choose ITEM_Y: opens "Datei" and clicks the item at that height.
choose() {
    xdotool mousemove --window "$main" 25 12 click 1
    sleep 0.7
    xdotool mousemove 150 "$1" click 1
    sleep 0.7
}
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

# "Word-Schnittdatei exportieren …": the last item before the divider above the XML entries.
choose 317
harness_panel_type "$exported"
end=$((SECONDS + 20))
while [ $SECONDS -lt $end ] && [ ! -s "$exported" ]; do sleep 0.2; done
[ -s "$exported" ] || harness_fail "no exported edit file"
sleep 0.5
python3 "$(dirname "$0")/../PodcastCoreTests/Transcript/Fixtures/edit_word_file.py" "$exported" "$edited" \
    strike:2 manyComments:1 || harness_fail "the edit file could not be edited"

# "Word-Änderungen einlesen …": the item below it.
choose 339
harness_panel_type "$edited"
sheet=$(harness_new_window BrisolettePro "$main" 20 780)
sleep 1
harness_shot 2-sheet
geometry=$(xdotool getwindowgeometry "$sheet" 2>/dev/null | awk '/Geometry/ {print $2}') || geometry=gone
echo "sheet $geometry"
[ "${geometry%x*}" = 780 ] || harness_fail "the Word import sheet did not open ($geometry)"

harness_keys "$sheet" Return
end=$((SECONDS + 20))
while [ $SECONDS -lt $end ] && xdotool getwindowgeometry "$sheet" >/dev/null 2>&1 &&
    xdotool search --onlyvisible --class BrisolettePro | grep -qx "$sheet"; do sleep 0.2; done
sleep 0.5
harness_shot 3-applied

check=$(cat <<'PY'
import json, os, sys
folder, specs = sys.argv[1], sys.argv[2].split()
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
words = [(s.rsplit(":", 2)[0], int(s.rsplit(":", 2)[1]), int(s.rsplit(":", 2)[2])) for s in specs]
rounds = session.get("customerRevisions", [])
if len(rounds) != 1:
    sys.exit(1)
r = rounds[0]
assert r["state"] == "applied", r["state"]
assert r["appliedCuts"] == 1, r["appliedCuts"]
assert [t["message"] for t in r["tasks"]] == ["Nr. 0"], r["tasks"]
host = session["tracks"][0]
clips = sorted(host["clips"], key=lambda c: c["start"])
_, start, end = words[2]
played = [(c["start"], c["start"] + c["length"]) for c in clips]
assert not any(a < end and b > start for a, b in played), (played, start, end)
# The gap stays: the rest plays where it played, from the same place in the medium.
after = [c for c in clips if c["start"] >= end]
assert after and after[0]["start"] - after[0]["offset"] == 0, after
assert any(b == start or b <= start for a, b in played), played
print("cut", words[2][0], start, end, "· round", r["state"], r["appliedCuts"])
PY
)
end_time=$((SECONDS + 30))
saved=""
while [ $SECONDS -lt $end_time ]; do
    harness_keys "$main" ctrl+s
    sleep 1
    if saved=$(python3 -c "$check" "$folder" "${specs[*]}" 2>"$HARNESS_TMP/check.err"); then
        break
    fi
    saved=""
done
harness_shot 4-saved
[ -n "$saved" ] || { cat "$HARNESS_TMP/check.err" >&2; harness_fail "the saved document does not hold the applied round and its cut"; }
echo "$saved"
echo "PASS"
