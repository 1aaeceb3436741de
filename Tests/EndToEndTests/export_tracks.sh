#!/usr/bin/env bash
# Exporting as a new user would: the app opens a session of two tracks, Strg+Alt+B shows the export
# sheet, MP3 and separate L/R files are chosen with the keyboard, a file name in "Bounced Files" is typed
# in the save panel, the export runs and is checked, the sheet is closed and Ctrl+S saves; ffprobe reads
# both files and the saved document holds one delivery report per file whose digest is sha256sum's.
# Usage: export_tracks.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3 ffprobe sha256sum
harness_start "$artifacts"

folder="$HARNESS_TMP/Export Folge"
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" synth 3 sine 440 vol 0.1
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 3 pinknoise vol 0.1
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
harness_shot 1-studio
sheet=$(harness_key_window "$main" ctrl+alt+b)
sleep 0.5
# "Format / Codec" has the focus: End is Apple Lossless, two up is MP3; Tab reaches "Kanäle", whose last
# entry is separate L/R files; Return presses "Exportieren …".
harness_keys "$sheet" End Up Up Tab End
harness_shot 2-sheet
harness_keys "$sheet" Return
panel=$(harness_other_window "$main" "$sheet" 10) || harness_fail "no save panel"
sleep 0.5
harness_type_into "$panel" "$folder/Bounced Files/Interview.mp3"
harness_shot 3-panel

check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
reports = session.get("deliveryReports", [])
if len(reports) != 2:
    sys.exit(1)
for r in reports:
    print(r["filePath"] + "\t" + r["fileSHA256"])
PY
)
end=$((SECONDS + 90))
saved=""
while [ $SECONDS -lt $end ]; do
    sleep 1
    # Escape closes the sheet only once the export has ended; then Ctrl+S reaches the studio window.
    harness_keys "$sheet" Escape 2>/dev/null || true
    harness_keys "$main" ctrl+s
    sleep 0.5
    if saved=$(python3 -c "$check" "$folder" 2>/dev/null); then
        break
    fi
    saved=""
done
harness_shot 4-saved
[ -n "$saved" ] || harness_fail "the saved document holds no two delivery reports"
for side in L R; do
    file="$folder/Bounced Files/Interview.$side.mp3"
    [ "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$file")" = "mp3" ] ||
        harness_fail "ffprobe does not read $file as MP3"
    digest=$(sha256sum "$file" | cut -d' ' -f1)
    printf '%s\n' "$saved" | grep -qxF "$file	$digest" || harness_fail "no report with sha256sum's digest for $file"
done
ls -a "$folder/Bounced Files" | grep -q '^\.korvel-export-' && harness_fail "a work folder was left behind"
echo "$saved"
echo "PASS"
