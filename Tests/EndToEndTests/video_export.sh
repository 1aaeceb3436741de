#!/usr/bin/env bash
# Exporting the picture as a new user would: the app starts from an empty HOME with no argument, Return in
# the new-session window creates a session, Ctrl+O opens one seeded by media-probe with a camera movie,
# Strg+Alt+Umschalt+B shows the video export sheet, "YouTube 1080p" is pressed, Return presses
# "Exportieren …", a file name in "Bounced Files" is typed in the save panel; once the export has ended,
# Escape closes the sheet and the status line reads "Video mit Stereo-Master exportiert. Folge.mp4".
# ffprobe reads H.264 1920 × 1080 at 25/1 with AAC stereo, the settings file holds "videoExportSettings.v1"
# with "codec":"h264", the movie's mode is 0600 like every file of a session, and no work folder is left.
# Usage: video_export.sh APP MEDIA_PROBE ARTEFACT_FOLDER
app=$1 probe=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool xclip import ffmpeg ffprobe python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Folge"
ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=25:duration=3 -f lavfi -i sine=f=440:d=3:sample_rate=48000 \
    -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le "$HARNESS_TMP/kamera.mov" ||
    harness_fail "no camera movie"
"$probe" seed "$folder" "$HARNESS_TMP/kamera.mov" >/dev/null 2>&1 || harness_fail "seed failed"
document="$folder/Folge.brx"
[ -f "$document" ] || harness_fail "no seeded document"

harness_app "$app"
harness_open_session "$document"

harness_keys "$main" ctrl+alt+shift+b
sheet=$(harness_new_window BrisolettePro "$main" 20 590) || harness_fail "no video export sheet of 590 pixels"
sleep 0.5
# The focus starts on "YouTube 1080p": Space presses it; Return is "Exportieren …".
harness_keys "$sheet" space
sleep 0.3
harness_shot 3-sheet
harness_keys "$sheet" Return
save=$(harness_other_window "$main" "$sheet" 10) || harness_fail "no save panel"
sleep 0.5
harness_type_into "$save" "$folder/Bounced Files/Folge.mp4"
harness_shot 4-panel

movie="$folder/Bounced Files/Folge.mp4"
end=$((SECONDS + 120))
while [ $SECONDS -lt $end ]; do
    if [ -s "$movie" ] && ! ls -a "$folder/Bounced Files" | grep -q '^\.zb-video-export-'; then break; fi
    sleep 0.5
done
[ -s "$movie" ] || harness_fail "no exported movie"
harness_shot 5-exported
# The sheet stays open after the export; Escape closes it, then the status line can be read.
sleep 1
harness_keys "$sheet" Escape 2>/dev/null || true
seen="" end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
    sleep 0.5
    xdotool mousemove --window "$main" 60 941 click --repeat 3 --delay 80 1
    sleep 0.2
    seen=$(xclip -o -selection primary 2>/dev/null) || seen=""
    [ "$seen" = "Video mit Stereo-Master exportiert. Folge.mp4" ] && break
done
harness_shot 6-status
[ "$seen" = "Video mit Stereo-Master exportiert. Folge.mp4" ] || harness_fail "the status line reads \"$seen\""

video=$(ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height,r_frame_rate -of csv=p=0 "$movie")
[ "$video" = "h264,1920,1080,25/1" ] || harness_fail "ffprobe reads the picture as $video"
audio=$(ffprobe -v error -select_streams a -show_entries stream=codec_name,channels,sample_rate -of csv=p=0 "$movie")
[ "$audio" = "aac,48000,2" ] || harness_fail "ffprobe reads the sound as $audio"
mode=$(stat -c %a "$movie")
[ "$mode" = 600 ] || harness_fail "the movie's mode is $mode, not 600 like every file of a session (umask $(umask))"
ini=$(grep -rl "videoExportSettings.v1" "$XDG_CONFIG_HOME" 2>/dev/null | head -1)
[ -n "$ini" ] || harness_fail "no settings file holds videoExportSettings.v1"
grep "videoExportSettings.v1" "$ini" | grep -q '\\"codec\\":\\"h264\\"\|"codec":"h264"' ||
    harness_fail "the stored settings do not hold \"codec\":\"h264\": $(grep videoExportSettings.v1 "$ini")"
ls -a "$folder/Bounced Files" | grep -q '^\.zb-video-export-' && harness_fail "a work folder was left behind"
echo "$video $audio"
echo "PASS"
