#!/usr/bin/env bash
# A new user in the settings window on the null audio device. First from an empty HOME with no argument:
# the new-session window's "Anlegen", then Ctrl+, shows the settings. Then a session with a stereo 1 kHz
# tone opens;
# Ctrl+, opens "Brisolette Pro · Einstellungen" (740x590) with a screenshot of each page (the arrow keys
# walk the page tabs); on "Shortcuts" the search finds "Schnitt am
# Cursor" (Ctrl+F), Tab reaches its "Belegen" and Ctrl+Shift+J is recorded; Ctrl+W closes the window and
# Ctrl+, opens it again on "Audio-Engine", where Alt+S reaches
# "Samplerate", Down picks 44.1 kHz and Alt+B applies it; Ctrl+W closes the window. The spectrum's power
# button is clicked, the tone plays and the transport bar is kept as a screenshot; Ctrl+S saves and the app
# ends. python3 reads the override of "split" in keyboardShortcuts.v1, "enabled": true in
# spectrumSettings.v1, sampleRate 44100 in the saved document and, through ImageMagick, the tallest bar of
# the screenshot in slot 17 (1 kHz).
# Usage: settings_window.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox python3
harness_start "$artifacts"

# First as a new user: no argument, "Anlegen" in the new-session window, then Ctrl+, in the studio window
# opens the settings on "Audio-Engine" with the null device's driver values; Ctrl+W closes them.
harness_app "$app"
harness_create_session
harness_settings
import -window "$settings" "$HARNESS_ARTIFACTS/0-first-start.png" 2>/dev/null || harness_fail "no screenshot"
harness_keys "$settings" ctrl+w
sleep 0.5
harness_quit
xdotool search --onlyvisible --class BrisolettePro >/dev/null 2>&1 && sleep 1

folder="$HARNESS_TMP/Terz"
"$seed" "$folder" "Terz" >/dev/null || harness_fail "session-seed failed"
asset=$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')
sox -R -n -r 48000 -c 2 -b 32 -e floating-point -t raw "$folder/Media/$asset.f32" synth 20 sine 1000 vol 0.25 \
    || harness_fail "sox failed"
python3 - "$folder" "$asset" <<'PY' || harness_fail "could not write the session"
import json, os, sys, uuid
folder, asset = sys.argv[1], sys.argv[2]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
path = os.path.join(folder, layout["document"])
doc = json.load(open(path))
stereo = next(t for t in doc["tracks"] if t["channels"] == 2)
stereo["volumeDB"] = 0
frames = 960000
doc["assets"] = [{"id": asset, "filename": asset + ".f32", "name": "Ton", "frames": frames, "channels": 2,
                  "waveform": [0.25] * 64}]
stereo["clips"] = [{"id": str(uuid.uuid4()).upper(), "assetID": asset, "name": "Ton", "start": 0, "offset": 0,
                    "length": frames, "fadeIn": 0, "fadeOut": 0, "gainDB": 0}]
doc["tracks"] = [stereo]
doc.setdefault("audioConfiguration", {"fileType": "wav", "sampleRate": 48000, "bitDepth": 24,
                                      "ioMode": "systemDefault"})
doc["audioConfiguration"]["sampleRate"] = 48000
json.dump(doc, open(path, "w"))
PY
document=$(python3 -c 'import json,os,sys; f=sys.argv[1]; print(os.path.join(f, json.load(open(os.path.join(f, ".zb-session-layout.json")))["document"]))' "$folder")
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1.5
harness_shot 1-opened

# The settings window and its pages.
harness_settings
import -window "$settings" "$HARNESS_ARTIFACTS/2-audio.png" 2>/dev/null || harness_fail "no screenshot"
for page in workflow system ai shortcuts; do
    harness_keys "$settings" Right
    sleep 0.6
    import -window "$settings" "$HARNESS_ARTIFACTS/2-$page.png" 2>/dev/null || harness_fail "no screenshot"
done

# Shortcuts: the search field (Ctrl+F), the row's "Belegen" after it, then the chord.
harness_keys "$settings" ctrl+f
xdotool type --delay 20 "Schnitt am Cursor"
sleep 0.4
harness_keys "$settings" Tab space
sleep 0.4
harness_shot 3-recording
xdotool key ctrl+shift+j
sleep 0.6
import -window "$settings" "$HARNESS_ARTIFACTS/4-recorded.png" 2>/dev/null || harness_fail "no screenshot"

# Closed and opened again from the studio window, which opens it on "Audio-Engine": 44.1 kHz for the one
# interface, then apply.
harness_keys "$settings" ctrl+w
sleep 0.8
harness_settings
harness_keys "$settings" alt+s
sleep 0.3
xdotool key Down
sleep 0.8
import -window "$settings" "$HARNESS_ARTIFACTS/5-rate.png" 2>/dev/null || harness_fail "no screenshot"
harness_keys "$settings" alt+b
sleep 2
import -window "$settings" "$HARNESS_ARTIFACTS/6-applied.png" 2>/dev/null || harness_fail "no screenshot"
harness_keys "$settings" ctrl+w
sleep 0.8
xdotool search --onlyvisible --class BrisolettePro 2>/dev/null | grep -qx "$settings" \
    && harness_fail "the settings window is still open"

# The spectrum's power button: the panel is the rightmost long run of its background grey in the upper half;
# the button sits in its header row at the right end.
import -window "$main" "$HARNESS_ARTIFACTS/7-off.png" 2>/dev/null || harness_fail "no screenshot"
read -r panelLeft panelTop panelRight < <(harness_python - "$HARNESS_ARTIFACTS/7-off.png" <<'PY'
import sys
from screen_pixels import load, runs
image = load(sys.argv[1])
for y in range(image[2] // 2):
    for start, end in runs(image, y, lambda c: c == (9, 9, 9)):
        if 240 <= end - start <= 300:
            print(start, y, end)
            sys.exit(0)
sys.exit(1)
PY
) || harness_fail "no spectrum panel in the transport bar"
echo "spectrum panel: $panelLeft..$panelRight from $panelTop"
xdotool mousemove --window "$main" $((panelRight - 16)) $((panelTop + 10)) click 1
sleep 0.5
xdotool mousemove --window "$main" 700 940
grep -q '"enabled":true' "$ini" || grep -q '\\"enabled\\":true' "$ini" || harness_fail "the power button did not switch the analyser on"

# Play the tone; the tallest bar stands in slot 17.
harness_keys "$main" space
sleep 2
import -window "$main" "$HARNESS_ARTIFACTS/8-playing.png" 2>/dev/null || harness_fail "no screenshot"
harness_keys "$main" space
convert "$HARNESS_ARTIFACTS/8-playing.png" -crop "$((panelRight - panelLeft + 2))x70+$((panelLeft - 1))+$((panelTop - 1))" \
    +repage "$HARNESS_ARTIFACTS/transport-spectrum.png"
tallest=$(harness_python - "$HARNESS_ARTIFACTS/8-playing.png" "$panelLeft" "$panelTop" "$panelRight" <<'PY'
import sys
from screen_pixels import load, rgb
image = load(sys.argv[1])
left, top, right = (int(v) for v in sys.argv[2:5])
inner = right - left            # the panel's width inside its outline
plotLeft = left + 8 + 14 - 1    # padding, then the level labels' margin
plotWidth = inner + 2 - 16 - 14 - 1
graphTop = top - 1 + 5 + 14 + 3
slot = plotWidth / 32
heights = []
for i in range(32):
    x = int(plotLeft + (i + 0.5) * slot)
    coloured = 0
    for y in range(graphTop, graphTop + 32):
        r, g, b = rgb(image, x, y)
        if max(r, g, b) - min(r, g, b) > 40:
            coloured += 1
    heights.append(coloured)
print(max(range(32), key=lambda i: heights[i]), heights)
PY
) || harness_fail "could not read the bars"
echo "tallest bar: $tallest"
[ "${tallest%% *}" = "17" ] || harness_fail "the tallest bar is not in slot 17: $tallest"

# Save, end, and read what was stored.
check=$(cat <<'PY'
import json, re, sys
doc = json.load(open(sys.argv[1]))
rate = doc.get("audioConfiguration", {}).get("sampleRate")
if rate != 44100:
    sys.exit("sampleRate %r" % rate)
text = open(sys.argv[2], encoding="utf-8").read()
def stored(key):
    m = re.search(r'^' + re.escape(key) + r'=(.*)$', text, re.M)
    if not m:
        sys.exit("no %s in the settings file" % key)
    value = m.group(1).strip()
    if value.startswith('"'):
        value = value[1:-1].replace('\\"', '"').replace('\\\\', '\\')
    return json.loads(value)
shortcuts = stored("keyboardShortcuts.v1")
split = shortcuts.get("overrides", {}).get("split")
if not split or split[0].get("key") != "j":
    sys.exit("no override of split: %r" % shortcuts)
spectrum = stored("spectrumSettings.v1")
if spectrum.get("enabled") is not True:
    sys.exit("spectrum %r" % spectrum)
print("sampleRate 44100, split %r, spectrum on" % split)
PY
)
harness_save_until "$check" 9-saved "the sample rate, the shortcut and the analyser" "$document" "$ini"
echo "$saved"
harness_quit
echo "PASS"
