#!/usr/bin/env bash
# Two PAL cameras, tagged BT.601, whose sound together lies above full scale, exported as a new user would:
# the app starts from an empty HOME with no argument, Return creates a session, Ctrl+O opens one seeded by
# media-probe, Strg+Alt+Umschalt+B shows the video export sheet, "YouTube 1080p" and Return export into
# "Bounced Files". With the normalisation off the export is refused and the status names the sheet's
# "Normalisierung"; the sheet is opened again, Tab walks to "Normalisierung", End picks EBU R128, and the
# export goes through. ffprobe reads BT.709 limited tags, the red and blue halves come out red and blue
# (within 8 code values of the colours the camera was made of), and ffmpeg's ebur128 reads −16 LUFS ± 0.5
# with a true peak at most −0.9 dBTP.
# Usage: video_colour_loud.sh APP MEDIA_PROBE ARTEFACT_FOLDER
app=$1 probe=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool xclip import ffmpeg ffprobe python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Folge"
for name in k1 k2; do
    ffmpeg -v error -f lavfi -i "color=c=red:size=360x576:rate=25:duration=4,format=rgb24" \
        -f lavfi -i "color=c=blue:size=360x576:rate=25:duration=4,format=rgb24" \
        -f lavfi -i "aevalsrc=0.8*sin(2*PI*220*t)+0.05*sin(2*PI*3000*t):s=48000:d=4" \
        -filter_complex "[0][1]hstack,scale=out_color_matrix=bt601:out_range=tv,format=yuv420p[v]" \
        -map "[v]" -map 2 -ac 2 -colorspace bt470bg -color_primaries bt470bg -color_trc gamma28 \
        -color_range tv -c:v libx264 -preset ultrafast -c:a pcm_f32le "$HARNESS_TMP/$name.mov" ||
        harness_fail "no camera movie $name"
done
"$probe" seed "$folder" "$HARNESS_TMP/k1.mov" "$HARNESS_TMP/k2.mov" >/dev/null 2>&1 || harness_fail "seed failed"
document="$folder/Folge.brx"
[ -f "$document" ] || harness_fail "no seeded document"

harness_app "$app"
harness_open_session "$document"

# open_sheet: Strg+Alt+Umschalt+B until the 590-pixel sheet is there; sets `sheet`.
open_sheet() {
    harness_keys "$main" ctrl+alt+shift+b
    sheet=$(harness_new_window BrisolettePro "$main" 20 590) || harness_fail "no video export sheet of 590 pixels"
    sleep 0.5
}

# export_to PATH: Return presses "Exportieren …", the save panel takes PATH.
export_to() {
    harness_keys "$sheet" Return
    local save
    save=$(harness_other_window "$main" "$sheet" 10) || harness_fail "no save panel"
    sleep 0.5
    harness_type_into "$save" "$1"
}

# status_line: closes the sheet and prints the status line, once it starts with $1.
status_line() {
    sleep 1
    harness_keys "$sheet" Escape 2>/dev/null || true
    local seen="" end=$((SECONDS + 60))
    while [ $SECONDS -lt $end ]; do
        sleep 0.5
        xdotool mousemove --window "$main" 60 941 click --repeat 3 --delay 80 1
        sleep 0.2
        seen=$(xclip -o -selection primary 2>/dev/null) || seen=""
        case "$seen" in "$1"*) break ;; esac
    done
    echo "$seen"
}

open_sheet
harness_keys "$sheet" space # "YouTube 1080p" has the focus
sleep 0.3
harness_shot 3-sheet
refusedMovie="$folder/Bounced Files/Laut.mp4"
export_to "$refusedMovie"
sleep 3
harness_shot 4-refused
seen=$(status_line "Videoexport fehlgeschlagen")
case "$seen" in
*"Unter „Normalisierung“"*) ;;
*) harness_fail "the refusal does not name the sheet's Normalisierung: \"$seen\"" ;;
esac
# The German sentence is the whole text: no error domain or code after it.
case "$seen" in
*"oder den Master absenken.") ;;
*) harness_fail "the refusal does not end with its German sentence: \"$seen\"" ;;
esac
[ -e "$refusedMovie" ] && harness_fail "a refused export left a movie"

open_sheet
# The focus starts before "YouTube 1080p": YouTube, Reel, Bildformat, Format, Videocodec, Auflösung, Bildrate,
# Datenrate, Mix, AAC,
# Normalisierung.
for _ in 1 2 3 4 5 6 7 8 9 10 11; do harness_keys "$sheet" Tab; done
harness_keys "$sheet" End
sleep 0.5
harness_shot 5-normalisation
movie="$folder/Bounced Files/Folge.mp4"
export_to "$movie"
end=$((SECONDS + 120))
while [ $SECONDS -lt $end ]; do
    if [ -s "$movie" ] && ! ls -a "$folder/Bounced Files" | grep -q '^\.zb-video-export-'; then break; fi
    sleep 0.5
done
[ -s "$movie" ] || harness_fail "no exported movie"
harness_shot 6-exported
seen=$(status_line "Video mit Stereo-Master exportiert")
harness_shot 7-status
[ "$seen" = "Video mit Stereo-Master exportiert. Folge.mp4" ] || harness_fail "the status line reads \"$seen\""

tags=$(ffprobe -v error -select_streams v -show_entries \
    stream=codec_name,width,height,color_space,color_range,color_primaries,color_transfer -of csv=p=0 "$movie")
[ "$tags" = "h264,1920,1080,tv,bt709,bt709,bt709" ] || harness_fail "ffprobe reads the picture as $tags"
python3 - "$movie" <<'EOF' || harness_fail "the colours are off"
import subprocess, sys
raw = subprocess.run(["ffmpeg", "-v", "error", "-ss", "2", "-i", sys.argv[1], "-frames:v", "1",
                      "-pix_fmt", "rgb24", "-f", "rawvideo", "-"], capture_output=True, check=True).stdout
width, height = 1920, 1080
def at(x, y):
    i = (y * width + x) * 3
    return tuple(raw[i:i + 3])
# The 720 × 576 picture, fitted into the canvas: red left, blue right of the centre.
for (x, want) in ((width // 2 - 300, (255, 0, 0)), (width // 2 + 300, (0, 0, 255))):
    got = at(x, height // 2)
    print(got, want)
    if max(abs(a - b) for a, b in zip(got, want)) > 8:
        sys.exit(1)
EOF
meter=$(ffmpeg -nostats -hide_banner -i "$movie" -af ebur128=peak=true -f null - 2>&1 | sed -n '/Summary:/,$p')
loudness=$(echo "$meter" | awk '/ I:/ {print $2}')
peak=$(echo "$meter" | awk '/True peak:/ {getline; print $2}')
python3 -c "import sys; l, p = float('$loudness'), float('$peak'); sys.exit(0 if abs(l + 16) <= 0.5 and p <= -0.9 else 1)" ||
    harness_fail "loudness $loudness LUFS, true peak $peak dBTP"
echo "$tags · $loudness LUFS · $peak dBTP"
echo "PASS"
