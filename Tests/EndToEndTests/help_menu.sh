#!/usr/bin/env bash
# The "Hilfe" menu as a user reads it (OCR of the real windows): "Benutzerhandbuch" opens the guide at its
# first-episode section, "Tastaturkürzel" finds the gluing item by "Strg+Umschalt+J", and "Über Brisolette
# Pro" shows the build's `git describe` of this checkout.
# Usage: help_menu.sh APP SOURCE_FOLDER ARTEFACT_FOLDER
app=$1 source=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert tesseract git
describe=$(git -C "$source" describe --always 2>/dev/null) || { echo "SKIP: $source is not a git checkout"; exit 77; }
harness_start "$artifacts"

# help_item DOWNS: opens "Hilfe" (from "Datei", one to the left; its first item is active) and chooses the
# item DOWNS enabled items further down.
help_item() {
    xdotool mousemove --window "$main" 25 12 click 1
    sleep 0.7
    xdotool key Left
    sleep 0.3
    local n
    for n in $(seq "$1"); do
        xdotool key Down
        sleep 0.1
    done
    xdotool key Return
}

# read_window WINDOW NAME: the window's text as tesseract reads it from a three times larger shot.
read_window() {
    sleep 1
    import -window "$1" "$HARNESS_ARTIFACTS/$2.png"
    convert "$HARNESS_ARTIFACTS/$2.png" -resize 300% -colorspace Gray -negate "$HARNESS_TMP/$2-ocr.png"
    tesseract "$HARNESS_TMP/$2-ocr.png" - -l eng 2>/dev/null | tee "$HARNESS_ARTIFACTS/$2.txt"
}

harness_app "$app"
harness_create_session

help_item 0
guide=$(harness_new_window BrisolettePro "$main" 10)
read_window "$guide" guide | grep -q "erste Folge" || harness_fail "the guide does not open at \"Die erste Folge\" (guide.txt)"
xdotool windowclose "$guide"
sleep 0.5

help_item 1
keys=$(harness_new_window BrisolettePro "$main" 10)
xdotool windowfocus --sync "$keys" 2>/dev/null || true
xdotool type --delay 5 "Strg+Umschalt+J"
text=$(read_window "$keys" keys)
echo "$text" | grep -q "zusammenkleben" || harness_fail "Strg+Umschalt+J does not find the gluing item (keys.txt)"
echo "$text" | grep -q "Audio importieren" && harness_fail "the filter keeps other keys (keys.txt)"
xdotool windowclose "$keys"
sleep 0.5

help_item 2
about=$(harness_new_window BrisolettePro "$main" 10)
read_window "$about" about | python3 "$HARNESS_DIR/ocr_match.py" "$describe" || harness_fail "the about box does not show $describe (about.txt)"
echo "help menu: guide, key table and about box ($describe) read back"
