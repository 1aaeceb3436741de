#!/usr/bin/env bash
# A new user's first cut: a session folder opens, Ctrl+Shift+I imports a ten-second WAV, insertion
# following is switched on so the playhead stays where playback stops, about one second plays, the split
# key cuts the clip there, Ctrl+S saves two adjoining clips that add up to the whole file, and Ctrl+Z
# followed by Ctrl+S leaves the one clip again.
# Usage: split_and_undo.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Schnittprobe"
"$seed" "$folder" "Schnittprobe" >/dev/null || harness_fail "session-seed failed"
wav=$HARNESS_TMP/Gespraech.wav
sox -n -r 48000 -c 1 -b 24 "$wav" synth 10 sine 220 vol 0.3

# Prints the clips of the saved document as "track start length" lines; fails when there are none.
clips=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
rows = [(i, c["start"], c["length"]) for i, t in enumerate(session["tracks"]) for c in t.get("clips", [])]
if not rows:
    sys.exit(1)
for row in sorted(rows):
    print(*row)
PY
)
# save_until COUNT: saves until the document holds COUNT clips; prints them.
save_until() {
    local want=$1 end=$((SECONDS + 60)) found=""
    while [ $SECONDS -lt $end ]; do
        harness_keys "$main" ctrl+s
        sleep 0.5
        if found=$(python3 -c "$clips" "$folder" 2>/dev/null) && [ "$(echo "$found" | wc -l)" -eq "$want" ]; then
            echo "$found"
            return 0
        fi
        sleep 0.5
    done
    harness_fail "the saved document does not hold $want clip(s): ${found:-none}"
}

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
dialog=$(harness_key_window "$main" ctrl+shift+i)
sleep 0.5
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool type --delay 5 "$wav"
xdotool key Return
one=$(save_until 1)
echo "imported: $one"
[ "$(echo "$one" | awk '{print $3}')" = "480000" ] || harness_fail "the imported clip is not ten seconds: $one"
harness_shot 1-imported

harness_keys "$main" n
harness_keys "$main" space
sleep 1
harness_keys "$main" space
sleep 0.5
harness_keys "$main" b
sleep 0.5
harness_shot 2-split

two=$(save_until 2)
echo "split: $two"
python3 - "$two" <<'PY' || harness_fail "the two clips do not adjoin or do not add up to the file: $two"
import sys
rows = [tuple(map(int, line.split())) for line in sys.argv[1].splitlines()]
(t1, s1, l1), (t2, s2, l2) = rows
assert t1 == t2 and s1 == 0 and s1 + l1 == s2 and l1 + l2 == 480000 and 0 < l1 < 480000, rows
PY

harness_keys "$main" ctrl+z
sleep 0.5
again=$(save_until 1)
echo "undone: $again"
[ "$again" = "$one" ] || harness_fail "undo did not restore the imported clip: $again"
harness_shot 3-undone
echo "PASS"
