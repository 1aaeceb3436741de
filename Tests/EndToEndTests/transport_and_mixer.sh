#!/usr/bin/env bash
# A new user on the studio window: a session of two tracks opens, the play chord plays for two seconds and
# stops, "Zum Anfang" goes back, "＋ Spur" adds a mono track, the clip is clicked and renamed in the
# inspector, "1,5" is typed into its POSITION field found through the accessibility tree (the app runs under
# Debian's default LANG=C.UTF-8, whose numbers are not German), the master strip's mute is clicked, Ctrl+S
# saves, and the saved document holds three tracks, the clip's new name at 1.5 s and the master muted.
# Screenshots of the clock after each transport step and of the inspector are kept.
# Usage: transport_and_mixer.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xdotool import python3
harness_start "$artifacts"
export LANG=C.UTF-8
unset LC_ALL LC_NUMERIC

folder="$HARNESS_TMP/Zwei Spuren"
"$seed" "$folder" "Zwei Spuren" >/dev/null || harness_fail "session-seed failed"
# One mono and one stereo track; ten seconds of a quiet tone on the mono one.
python3 - "$folder" <<'PY' || harness_fail "could not write the session"
import json, math, os, struct, sys, uuid
folder = sys.argv[1]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
path = os.path.join(folder, layout["document"])
doc = json.load(open(path))
mono = next(t for t in doc["tracks"] if t["channels"] == 1)
stereo = next(t for t in doc["tracks"] if t["channels"] == 2)
asset = str(uuid.uuid4()).upper()
frames = 480000
with open(os.path.join(folder, "Media", asset + ".f32"), "wb") as f:
    f.write(b"".join(struct.pack("<f", 0.3 * math.sin(2 * math.pi * 440 * i / 48000)) for i in range(frames)))
doc["assets"] = [{"id": asset, "filename": asset + ".f32", "name": "Ton", "frames": frames, "channels": 1,
                  "waveform": [0.3] * 64}]
mono["clips"] = [{"id": str(uuid.uuid4()).upper(), "assetID": asset, "name": "Ton", "start": 0, "offset": 0,
                  "length": frames, "fadeIn": 0, "fadeOut": 0, "gainDB": 0}]
doc["tracks"] = [mono, stereo]
json.dump(doc, open(path, "w"))
PY

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1
harness_shot 1-studio
# The window's own coordinates of the controls (the window is 1390 × 960 at a fixed layout).
click() {
    xdotool mousemove --window "$main" "$1" "$2" click 1
    sleep 0.5
}

harness_keys "$main" space
sleep 2
harness_shot 2-playing-past-1.5s
harness_keys "$main" space
sleep 0.5
click 40 173 # "Zum Anfang"
harness_shot 3-at-start
click 187 108 # "＋ Spur", then its first item "Mono (1/8)"
xdotool key Down Return
sleep 0.5
harness_shot 4-track-added
click 518 520 # the clip card on the first lane selects the clip
click 1237 396 # the inspector's clip name field, below the side column's buttons
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "Neuer Name"
xdotool key Return
sleep 0.5
harness_shot 5-clip-renamed
# "1,5" is one and a half seconds whatever the system's numbers; a comma read as grouping made it 1500 s.
position=$(harness_atspi entry Position) || harness_fail "the inspector's Position field is not on the accessibility bus"
xdotool mousemove ${position% *} ${position#* } click 1
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "1,5"
xdotool key Return
sleep 0.5
import -window "$main" "$HARNESS_ARTIFACTS/5-inspector-position.png" 2>/dev/null || true
shown=$(harness_atspi entry Position text)
length=$(harness_atspi entry Länge text)
echo "inspector: Position $shown s, Länge $length s"
[ "$shown" = "1,5" ] && [ "$length" = "10" ] || harness_fail "the inspector shows Position \"$shown\", Länge \"$length\""
click 1211 759 # the master strip's "M" (right of its channel fader, above its insert slots)
harness_shot 6-master-muted

check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
doc = json.load(open(os.path.join(folder, layout["document"])))
tracks = doc["tracks"]
names = [c["name"] for t in tracks for c in t.get("clips", [])]
starts = [c["start"] for t in tracks for c in t.get("clips", [])]
if len(tracks) != 3 or not doc.get("masterMuted") or names != ["Neuer Name"] or starts != [72000]:
    sys.exit(1)
print("tracks", [t["name"] for t in tracks], "clips", names, "at", starts, "masterMuted", doc["masterMuted"])
PY
)
end=$((SECONDS + 30))
saved=""
while [ $SECONDS -lt $end ]; do
    harness_keys "$main" ctrl+s
    sleep 1
    if saved=$(python3 -c "$check" "$folder" 2>/dev/null); then
        break
    fi
    saved=""
done
harness_shot 7-saved
[ -n "$saved" ] || harness_fail "the saved document does not hold three tracks, the renamed clip at 1.5 s and the master muted"
echo "$saved"
echo "PASS"
