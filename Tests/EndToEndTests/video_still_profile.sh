#!/usr/bin/env bash
# A still tagged Adobe RGB (ImageMagick, the system's Ghostscript profiles), seeded by media-probe and
# exported as a new user would: the app starts from an empty HOME with no argument, Return creates a session,
# Ctrl+O opens the seeded one, Strg+Alt+Umschalt+B shows the video export sheet, "YouTube 1080p" and Return
# export into "Bounced Files". Its red, green, blue, white and grey patches come out as ImageMagick converts
# them to sRGB (within 8 code values), not as the tagged file's own numbers read as sRGB.
# Usage: video_still_profile.sh APP MEDIA_PROBE ARTEFACT_FOLDER
app=$1 probe=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert ffmpeg python3
harness_start "$artifacts"
icc=/usr/share/color/icc/ghostscript
[ -f "$icc/a98.icc" ] && [ -f "$icc/srgb.icc" ] || { echo "SKIP: no Ghostscript colour profiles"; exit 77; }

folder="$HARNESS_TMP/Folge"
still="$HARNESS_TMP/Tafel.png"
convert -size 240x540 xc:'#E02020' xc:'#20C040' xc:'#3040D0' xc:'#F0F0F0' +append -size 960x540 \
    xc:'#808080' -append "$HARNESS_TMP/plain.png" &&
    convert "$HARNESS_TMP/plain.png" -profile "$icc/srgb.icc" -profile "$icc/a98.icc" "$still" &&
    convert "$still" -profile "$icc/srgb.icc" "$HARNESS_TMP/srgb.png" || harness_fail "no tagged still"
"$probe" seed "$folder" "$still" >/dev/null 2>&1 || harness_fail "seed failed"
document="$folder/Folge.brx"
[ -f "$document" ] || harness_fail "no seeded document"

harness_app "$app"
harness_open_session "$document"

harness_keys "$main" ctrl+alt+shift+b
sheet=$(harness_new_window BrisolettePro "$main" 20 590) || harness_fail "no video export sheet of 590 pixels"
sleep 0.5
harness_shot 3-sheet
harness_keys "$sheet" space # "YouTube 1080p" has the focus
sleep 0.3
harness_keys "$sheet" Return
save=$(harness_other_window "$main" "$sheet" 10) || harness_fail "no save panel"
sleep 0.5
movie="$folder/Bounced Files/Tafel.mp4"
harness_type_into "$save" "$movie"
end=$((SECONDS + 120))
while [ $SECONDS -lt $end ]; do
    if [ -s "$movie" ] && ! ls -a "$folder/Bounced Files" | grep -q '^\.zb-video-export-'; then break; fi
    sleep 0.5
done
[ -s "$movie" ] || harness_fail "no exported movie"
sleep 1
harness_keys "$sheet" Escape 2>/dev/null || true
sleep 0.5
harness_shot 4-exported

python3 - "$movie" "$HARNESS_TMP/srgb.png" "$still" <<'EOF2' || harness_fail "the still's colours are off"
import subprocess, sys
def rgb(path, *args):
    return subprocess.run(["ffmpeg", "-v", "error", *args, "-i", path, "-frames:v", "1", "-pix_fmt", "rgb24",
                           "-f", "rawvideo", "-"], capture_output=True, check=True).stdout
movie = rgb(sys.argv[1], "-ss", "1")
reference, tagged = rgb(sys.argv[2]), rgb(sys.argv[3])
# The 960 × 1080 still fills the canvas's height, centred: x 480 … 1440; each still pixel is 1 × 1 here.
def at(raw, width, x, y):
    i = (y * width + x) * 3
    return tuple(raw[i:i + 3])
for (x, y) in ((120, 270), (360, 270), (600, 270), (840, 270), (480, 800)):
    got, want, own = at(movie, 1920, 480 + x, y), at(reference, 960, x, y), at(tagged, 960, x, y)
    print(got, want, own)
    if max(abs(a - b) for a, b in zip(got, want)) > 8:
        sys.exit(1)
EOF2
echo "PASS"
