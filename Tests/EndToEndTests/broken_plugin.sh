#!/usr/bin/env bash
# A plug-in whose library broke after it was found (an update that left a truncated file) names its cause
# in German. The app starts from an empty HOME with no argument, the new-session window's "Anlegen" makes
# "Neue Session" and the app is quit; the first track is made high enough to show its insert slots and the
# session opened again, with the test effect bundle in the plug-in folder. Once the catalogue lists it, the
# bundle's library is cut to a few bytes; a click on track 1's empty slot 1, "gain" and Return try to insert
# "Test Gain". The status line, read back through the X selection, names the plug-in once, the load test and
# "keine ladbare Bibliothek", without the loader's English; the saved document holds no insert.
# Usage: broken_plugin.sh APP TEST_PLUGIN_FOLDER ARTEFACT_FOLDER
app=$1 plugins=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool xclip import convert python3
harness_start "$artifacts"
cp -r "$plugins/BrisoletteTestFx.vst3" "$BRISOLETTE_PLUGIN_PATH/"
library=$(find "$BRISOLETTE_PLUGIN_PATH/BrisoletteTestFx.vst3/Contents" -name '*.so' | head -1)
[ -f "$library" ] || harness_fail "no library in the test bundle"

# Step 1: the first start, through the new-session window; the first track made tall.
harness_tall_first_track "$app"

# Step 2: the session again; the catalogue finds the bundle while its library is whole.
harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 60)
sleep 3
import -window "$main" "$HARNESS_ARTIFACTS/2-opened.png" 2>/dev/null || harness_fail "no screenshot"
read -r sx sy < <(harness_insert_slot 2-opened) || harness_fail "no insert slots in the screenshot"

# Step 3: the library breaks; the insert is tried.
printf 'kaputt' >"$library"
xdotool mousemove --window "$main" "$sx" "$sy" click 1
search=$(harness_new_window BrisolettePro "$main" 10)
sleep 0.5
xdotool windowfocus --sync "$search" 2>/dev/null || true
xdotool type --delay 20 "gain"
sleep 0.3
harness_shot 3-typed
xdotool key Return

# Step 4: the status line names the cause in German.
seen="" end=$((SECONDS + 60))
while [ $SECONDS -lt $end ]; do
    sleep 0.5
    xdotool mousemove --window "$main" 60 941 click --repeat 3 --delay 80 1
    sleep 0.2
    seen=$(xclip -o -selection primary 2>/dev/null) || seen=""
    case "$seen" in *Ladetest*) break ;; esac
done
harness_shot 4-status
echo "status: $seen"
case "$seen" in
*"VST3-Ladetest fehlgeschlagen"*"Die Datei ist keine ladbare Bibliothek"*) ;;
*) harness_fail "the status line does not name the broken library: $seen" ;;
esac
[ "$(grep -o 'Test Gain' <<<"$seen" | wc -l)" -eq 1 ] || harness_fail "the status line names the plug-in more than once: $seen"
case "$seen" in
*"Could not"* | *"file too short"* | *"invalid ELF"* | *"shared object"* | *"failed"* | *"error"*)
    harness_fail "English in the status line: $seen" ;;
esac
harness_keys "$main" ctrl+s
sleep 1
python3 - "$document" <<'PY' || harness_fail "the broken plug-in reached the document"
import json, sys
doc = json.load(open(sys.argv[1]))
sys.exit(1 if any(i for i in doc["tracks"][0].get("inserts", []) if i) else 0)
PY
echo "PASS"
