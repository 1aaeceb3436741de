#!/usr/bin/env bash
# A new user's first automatic production: from an empty HOME the app starts with no argument, "Anlegen"
# creates a session, the header's "Auto-Produktion" opens the sheet, "Importieren …" takes two microphones of
# an English dialogue (espeak-ng and sox: each voice loud on its own file, -20 dB on the other, the second
# file 0.3 s late), "Sprache" becomes Englisch, an export folder is chosen and "Auto-Produktion starten" runs.
# After the sheet is closed Ctrl+S saves; python3 reads the run's record from the document and ffmpeg
# measures the exported programme.
# Usage: autopilot_first_run.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox espeak-ng python3 ffmpeg
harness_start "$artifacts"

voices=$HARNESS_TMP/voices
mkdir -p "$voices" "$HARNESS_TMP/Ausgabe"
(
    cd "$voices"
    espeak-ng -v en-us -w a.wav "Hello and welcome to the show. Today we talk about the weather in the mountains and the long way home."
    espeak-ng -v en-us+m3 -w b.wav "Thank you for having me. It was very cold and windy last week, and the roads were closed."
    la=$(soxi -D a.wav)
    sox a.wav -r 48000 -b 24 a48.wav pad 0.5
    sox b.wav -r 48000 -b 24 b48.wav pad "$(awk "BEGIN {print $la + 1.0}")" 0.5
    sox -m -v 1 a48.wav -v 0.1 b48.wav Host.wav
    sox -m -v 0.1 a48.wav -v 1 b48.wav late.wav
    sox late.wav Gast.wav pad 0.3
) >/dev/null 2>&1 || harness_fail "cannot make the dialogue"

harness_app "$app"
harness_create_session

# "Auto-Produktion" in the header.
xdotool mousemove --window "$main" 1052 54 click 1
sheet=$(harness_window BrisolettePro 760 720 10)
sleep 0.5
harness_shot 3-sheet

# harness_panel: the one visible window that is neither the studio nor the sheet.
harness_panel() {
    local end=$((SECONDS + 10)) w
    while [ $SECONDS -lt $end ]; do
        for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
            if [ "$w" != "$main" ] && [ "$w" != "$sheet" ]; then
                echo "$w"
                return 0
            fi
        done
        sleep 0.1
    done
    harness_fail "no panel over the sheet"
}

# "Importieren …": the open panel takes both files, quoted.
xdotool mousemove --window "$sheet" 232 181 click 1
panel=$(harness_panel)
sleep 0.5
xdotool windowfocus --sync "$panel" 2>/dev/null || true
xdotool type --delay 5 "\"$voices/Host.wav\" \"$voices/Gast.wav\""
xdotool key Return
sleep 3
harness_shot 4-imported

# "Sprache": Englisch, the entry below Deutsch.
xdotool mousemove --window "$sheet" 512 379 click 1
sleep 0.5
xdotool key Down Return
sleep 0.3
# "Ordner wählen …": the folder typed into the panel.
xdotool mousemove --window "$sheet" 664 483 click 1
panel=$(harness_panel)
sleep 0.5
harness_type_into "$panel" "$HARNESS_TMP/Ausgabe"
sleep 1
harness_shot 5-ready
# "Auto-Produktion starten".
xdotool mousemove --window "$sheet" 644 683 click 1
sleep 1
harness_shot 6-running

place="$HOME/Documents/Neue Session"
check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
run = session.get("autopilot")
if not run or not run["report"].get("exportFile"):
    sys.exit(1)
offsets = {e["trackID"]: e["offsetSamples"] for e in run["syncEdits"] if e["accepted"]}
if len(offsets) != 2 or len(session.get("transcripts", [])) != 2:
    sys.exit(2)
a, b = offsets.values()
print(abs(a - b))
print(run["report"]["exportFile"])
PY
)
end=$((SECONDS + 240))
saved=""
while [ $SECONDS -lt $end ]; do
    sleep 2
    # "Schließen" only closes the sheet once the run has ended (Escape does nothing meanwhile); then Ctrl+S
    # reaches the studio window.
    harness_keys "$sheet" Escape 2>/dev/null || true
    harness_keys "$main" ctrl+s 2>/dev/null || true
    sleep 0.5
    if saved=$(python3 -c "$check" "$place" 2>/dev/null); then
        break
    fi
    saved=""
done
harness_shot 7-saved
[ -n "$saved" ] || harness_fail "the saved document holds no finished run with two aligned tracks and transcripts"
offset=$(echo "$saved" | sed -n 1p)
wav=$(echo "$saved" | sed -n 2p)
python3 -c "import sys; d=float(sys.argv[1]); sys.exit(0 if abs(d - 14400) <= 48 else 1)" "$offset" ||
    harness_fail "the sync offset is $offset frames, not 14400 ± 48"
case "$wav" in "$HARNESS_TMP/Ausgabe/"*) ;; *) harness_fail "the export $wav is not in the chosen folder" ;; esac
meter=$(ffmpeg -hide_banner -nostats -i "$wav" -af ebur128=peak=true -f null - 2>&1)
loudness=$(echo "$meter" | awk '/Summary:/ {s=1} s && /^ *I:/ {print $2}')
peak=$(echo "$meter" | awk '/Summary:/ {s=1} s && /^ *Peak:/ {print $2}')
python3 -c "import sys; i,p=float(sys.argv[1]),float(sys.argv[2]); sys.exit(0 if abs(i+16)<=1 and p<=-0.9 else 1)" \
    "$loudness" "$peak" || harness_fail "the export measures $loudness LUFS, true peak $peak dBTP"
echo "offset $offset, $loudness LUFS, true peak $peak dBTP: $wav"
echo "PASS"
