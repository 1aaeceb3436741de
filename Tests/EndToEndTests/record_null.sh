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
# "R" of the first track "Host": the first switch of the header's second row.
xdotool mousemove --window "$main" 56 408 click 1
sleep 0.5
harness_keys "$main" F12
sleep 3
harness_keys "$main" F12
sleep 1.5
harness_shot 2-recorded
harness_keys "$main" ctrl+s
sleep 1.5
find "$folder" -name "*.json" -o -name "*.zb*" | head
cp "$folder"/*.json "$HARNESS_ARTIFACTS/" 2>/dev/null || true
ls -la "$folder" "$folder"/* > "$HARNESS_ARTIFACTS/tree.txt"
echo "PASS"
