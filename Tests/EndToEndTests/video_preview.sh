#!/usr/bin/env bash
# The preview window as a new user would use it: the app starts from an empty HOME with no argument, Return
# in the new-session window creates a session, Ctrl+O opens one seeded by media-probe with a movie whose
# every picture carries its number in 16 luma bars. "Einfügemarke folgt" keeps the cursor where playback
# stops; "Video" → "Videovorschau als Fenster …" opens one centred 960 × 580 window (twice: still one);
# Space plays on the null device for about 2 s and stops. python3 reads the bars in a screenshot of the
# window and tesseract the transport's time field: the same picture, ±1. The window is moved with xdotool,
# "Zurück in den Editor" closes it, the INI file holds its frame under "videoPreviewWindow.v1", and the
# menu opens it again where it was.
# Usage: video_preview.sh APP MEDIA_PROBE ARTEFACT_FOLDER
app=$1 probe=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool xwininfo import convert ffmpeg python3 tesseract
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import numpy" 2>/dev/null || { echo "SKIP: no python3-numpy"; exit 77; }
harness_start "$artifacts"

folder="$HARNESS_TMP/Balken"
/usr/bin/python3 "$(dirname "$0")/../Support/frame-bars.py" 640 128 250 |
    ffmpeg -v error -f rawvideo -pix_fmt gray -s 640x128 -r 25 -i - -f lavfi -i anullsrc=r=48000:cl=stereo -t 10 \
        -c:v libx264 -preset ultrafast -g 1 -pix_fmt yuv420p -c:a pcm_s16le "$HARNESS_TMP/balken.mov" ||
    harness_fail "no numbered movie"
"$probe" seed "$folder" "$HARNESS_TMP/balken.mov" >/dev/null 2>&1 || harness_fail "seed failed"
document="$folder/Balken.brx"
[ -f "$document" ] || harness_fail "no seeded document"

harness_app "$app"
harness_open_session "$document"
# "Einfügemarke folgt" in the tools bar: the cursor stays where playback stops.
xdotool mousemove --window "$main" 304 108 click 1
sleep 0.3

# "Video" is the fifth menu: open "Datei", walk right to it; below the magnetic link come "Multicam
# ein/aus", "Multicam-Schnittliste …", "Video folgt Audio …" (a movie is in) and "Videovorschau als Fenster …".
preview_menu() {
    xdotool mousemove --window "$main" 25 12 click 1
    sleep 0.7
    xdotool key Right Right Right Right
    sleep 0.3
    for _ in 1 2 3 4; do
        xdotool key Down
        sleep 0.1
    done
    sleep 0.2
    harness_shot "$1"
    xdotool key Return
    sleep 1
}
geometry_of() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2}
        /Height:/ {h=$2} END {print x, y, w, h}'
}
preview_menu 3-menu
preview=$(harness_window BrisolettePro 960 580 10)
preview_menu 4-menu-again
count=0
for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
    [ "$(xdotool getwindowgeometry "$w" | awk '/Geometry/ {print $2}')" = "960x580" ] && count=$((count + 1))
done
[ "$count" = 1 ] || harness_fail "$count preview windows after presenting twice"
placed=$(geometry_of "$preview")
[ "$placed" = "480 310 960 580" ] || harness_fail "the first preview window is not centred at 960 × 580: $placed"

harness_keys "$main" space
sleep 2
harness_keys "$main" space
sleep 1.5
harness_shot 5-stopped

convert "$artifacts/5-stopped.png" -crop 170x40+200+155 -resize 400% -colorspace Gray -negate "$HARNESS_TMP/clock.png"
clock=$(tesseract "$HARNESS_TMP/clock.png" - --psm 7 -c tessedit_char_whitelist=0123456789:. 2>/dev/null | tr -d '[:space:]')
convert "$artifacts/5-stopped.png" -crop 960x580+480+310 -depth 8 rgb:"$HARNESS_TMP/window.rgb"
result=$(python3 - "$HARNESS_TMP/window.rgb" "$clock" <<'PY'
import re, sys
raw = open(sys.argv[1], "rb").read()
width, height = 960, 580
def pixel(x, y):
    i = 3 * (y * width + x)
    return raw[i:i + 3]
# The movie lasts 10 s, so the minutes are 00; tesseract now and then misreads them ("0:", "20:").
m = re.fullmatch(r"(\d{1,2}):(\d\d)\.(\d\d\d)", sys.argv[2])
if not m:
    sys.exit(f"the time field reads {sys.argv[2]!r}")
millis = int(m[2]) * 1000 + int(m[3])
playhead = millis // 40
# The picture: the first run of rows from the top where the first bar is not the black around the
# letterboxed movie (the bar below it is dark grey).
rows = []
for y in range(height):
    if max(pixel(30, y)) > 8:
        rows.append(y)
    elif rows:
        break
if not rows:
    sys.exit("no picture in the preview window")
middle = (rows[0] + rows[-1]) // 2
bars = 0
for k in range(16):
    if pixel(k * 60 + 30, middle)[1] > 128:
        bars |= 1 << k
print(playhead, bars, len(rows))
if playhead < 25 or abs(bars - playhead) > 1:
    sys.exit(f"the bars show picture {bars}, the time field {sys.argv[2]} (picture {playhead})")
PY
) || harness_fail "$result"
echo "playhead, bars, picture rows: $result"

xdotool windowmove "$preview" 100 80
sleep 0.8
harness_shot 6-moved
# "Zurück in den Editor" at the right end of the bar.
xdotool mousemove --window "$preview" 883 558 click 1
sleep 0.8
harness_shot 7-docked
xdotool search --onlyvisible --class BrisolettePro 2>/dev/null | grep -qx "$preview" &&
    harness_fail "\"Zurück in den Editor\" left the window open"
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"
[ -f "$ini" ] || harness_fail "no settings file"
grep -q "videoPreviewWindow.v1=100 80 960 580" "$ini" ||
    harness_fail "the settings hold $(grep videoPreviewWindow "$ini" || echo nothing)"

preview_menu 8-reopen
again=$(harness_window BrisolettePro 960 580 10)
placed=$(geometry_of "$again")
[ "$placed" = "100 80 960 580" ] || harness_fail "the reopened window lies at $placed"
harness_shot 9-reopened
echo "PASS"
