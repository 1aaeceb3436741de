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

harness_autopilot_dialogue
harness_app "$app"
harness_create_session
harness_autopilot_english
harness_autopilot_saved 'offsets = {e["trackID"]: e["offsetSamples"] for e in run["syncEdits"] if e["accepted"]}
if len(offsets) != 2 or len(session.get("transcripts", [])) != 2:
    sys.exit(2)
a, b = offsets.values()
print(abs(a - b))' \
    "finished run with two aligned tracks and transcripts"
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
