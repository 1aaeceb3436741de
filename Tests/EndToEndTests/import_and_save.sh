#!/usr/bin/env bash
# A new user's first steps: the app opens a session folder given on the command line, Ctrl+Shift+I opens
# the import panel, the WAV path is typed and confirmed, the import overlay goes, Ctrl+S saves, and the
# saved document holds the new clip on a track.
# Usage: import_and_save.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Erste Folge"
"$seed" "$folder" >/dev/null || harness_fail "session-seed failed"
wav=$HARNESS_TMP/Interview.wav
sox -n -r 48000 -c 1 -b 24 "$wav" synth 2 sine 440 vol 0.3

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
harness_shot 1-studio
dialog=$(harness_key_window "$main" ctrl+shift+i)
sleep 0.5
harness_shot 2-import-panel
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool type --delay 5 "$wav"
xdotool key Return

# The save item is disabled while the import runs; saving again until the clip is in the document also
# waits for the overlay to go.
check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
clips = [(t["name"], c) for t in session["tracks"] for c in t.get("clips", [])]
names = {a["id"]: a for a in session.get("assets", [])}
if not clips:
    sys.exit(1)
track, clip = clips[0]
print("clip on track", track, "asset", names.get(clip.get("assetID"), {}).get("name", "?"))
PY
)
end=$((SECONDS + 60))
saved=""
while [ $SECONDS -lt $end ]; do
    sleep 1
    harness_keys "$main" ctrl+s
    sleep 0.5
    if saved=$(python3 -c "$check" "$folder" 2>/dev/null); then
        break
    fi
    saved=""
done
harness_shot 3-saved
[ -n "$saved" ] || harness_fail "the saved document holds no clip"
echo "$saved"
echo "PASS"
