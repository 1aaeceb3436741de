#!/usr/bin/env bash
# Recording without sound hardware, as on a headless machine: from an empty HOME the new-session window
# creates "Neue Session"; "R" arms track 1, F12 records 3 s of the null device's silent input and stops,
# Ctrl+S saves, and the saved document holds a clip of about 144,000 frames. Then a second recording is cut
# by kill -9; the next start offers the pending take and adopts it.
# Usage: record_null.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert python3
harness_start "$artifacts"
printf 'XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
folder="$HOME/Dokumente/Neue Session"

harness_app "$app"
creation=$(harness_window BrisolettePro 853 710 30)
sleep 0.5
xdotool mousemove --window "$creation" 800 672 click 1
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1.5
import -window "$main" "$HARNESS_ARTIFACTS/1-studio.png" 2>/dev/null || harness_fail "no screenshot"
# "R" of the first track "Host": the first switch of the header's second row (the window is always
# 1390x960 here, its layout fixed).
xdotool mousemove --window "$main" 89 408 click 1
sleep 0.5
harness_keys "$main" F12
sleep 3
harness_keys "$main" F12
sleep 1.5
harness_shot 2-recorded
check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
doc = json.load(open(os.path.join(folder, layout["document"])))
clips = [c for t in doc["tracks"][:1] for c in t.get("clips", [])]
if len(clips) != int(sys.argv[2]):
    sys.exit(1)
length = clips[-1]["length"]
print("clip of", length, "frames on", doc["tracks"][0]["name"])
sys.exit(0 if int(sys.argv[3]) <= length <= int(sys.argv[4]) else 2)
PY
)
# saved CLIPS LEAST MOST: saves until the document holds that many clips on track 1, the last of LEAST to
# MOST frames.
saved() {
    local end=$((SECONDS + 30)) result=""
    while [ $SECONDS -lt $end ]; do
        harness_keys "$main" ctrl+s
        sleep 1
        if result=$(python3 -c "$check" "$folder" "$@" 2>&1); then
            echo "$result"
            return 0
        fi
    done
    harness_fail "the saved document does not hold $1 take(s), the last of $2 to $3 frames: $result"
}
saved 1 129600 158400

# A second recording, cut by kill -9 after about 3 s.
harness_keys "$main" F12
sleep 3
harness_shot 3-second-take
kill -KILL "$HARNESS_APP"
wait "$HARNESS_APP" 2>/dev/null || true
HARNESS_APP=""

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 2
harness_shot 4-reopened
# The inspector's "1 Spuraufnahme wiederherstellen" stands at its top.
import -window "$main" "$HARNESS_ARTIFACTS/5-inspector.png" 2>/dev/null || true
xdotool mousemove --window "$main" 1225 368 click 1
sleep 1.5
harness_shot 6-adopted
# The take lost at most the last second before the kill (the writer syncs every second).
saved 2 96000 216000
echo "PASS"
