#!/usr/bin/env bash
# Exporting as a new user would: the app opens a session of two tracks, Strg+Alt+B shows the export
# sheet, MP3 and separate L/R files are chosen with the keyboard, EBU R128 with a true-peak ceiling that
# holds the level under the target, a file name in "Bounced Files" is typed in the save panel, the export
# runs and is checked, the sheet and the status line say the target was missed, with the level that ffmpeg
# reads in the two files together, the sheet is closed and Ctrl+S saves; ffprobe reads both files and the
# saved document holds one delivery report per file whose digest is sha256sum's.
# Usage: export_tracks.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xdotool import sox python3 ffprobe ffmpeg sha256sum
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
# "Normalisierung" (the one choice that shows "Aus") is reached by Tab: its last entry is EBU R128; the
# ceiling, two fields on, is set to −12 dBTP, which holds this mix under the −16 LUFS target.
harness_keys "$sheet" End Up Up Tab End
harness_tab_to "Aus"
xdotool key End
harness_tab_to "True-Peak-Obergrenze dBTP" 3
xdotool key ctrl+a
xdotool key minus 1 2
xdotool key Tab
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
# The finished export says on the sheet how far the target was missed and why, before the sheet closes.
note=""
end=$((SECONDS + 90))
while [ -z "$note" ] && [ $SECONDS -lt $end ]; do
    note=$(harness_shown "LUFS-Gain wird am True Peak begrenzt: Die Spitze" || true)
    note=${note%%$'\n'*}
done
harness_shot 4-missed-target
[ -n "$note" ] || harness_fail "the sheet does not say that the loudness target was missed"
case $note in
"LUFS-Ziel nicht erreicht: "*" statt −16,0 LUFS. LUFS-Gain wird am True Peak begrenzt: "*"Obergrenze −12,0 dBTP"*) ;;
*) harness_fail "the sheet's note reads: $note" ;;
esac
stated=$(printf '%s' "$note" | sed -n 's/^LUFS-Ziel nicht erreicht: −\([0-9]*\),\([0-9]\) statt.*/-\1.\2/p')
bounced="$folder/Bounced Files"
measured=$(ffmpeg -nostats -hide_banner -i "$bounced/Interview.L.mp3" -i "$bounced/Interview.R.mp3" \
    -filter_complex "[0:a][1:a]amerge=inputs=2,ebur128" -f null - 2>&1 |
    sed -n 's/^ *I: *\(-[0-9.]*\) LUFS$/\1/p' | tail -n 1)
# Both are rounded to a tenth, so a tenth apart is within the bound (in floats 17.5 - 17.4 is a little over 0.1).
python3 -c "import sys; sys.exit(round(abs(float(sys.argv[1]) - float(sys.argv[2])), 6) > 0.1)" "$stated" "$measured" ||
    harness_fail "the sheet states $stated LUFS, ffmpeg reads $measured LUFS in the two files together"
headline=${note%%. LUFS-Gain*}
# Read whole before it is searched: a search that stops early would cut the reader's pipe.
shown=$(harness_shown "$headline" --with-text || true)
printf '%s\n' "$shown" | grep -qF "$headline (True-Peak-Obergrenze −12,0 dBTP" ||
    harness_fail "the status line does not say that the loudness target was missed"
echo "stated $stated LUFS, ffmpeg $measured LUFS"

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
harness_shot 5-saved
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
