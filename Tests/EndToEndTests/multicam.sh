#!/usr/bin/env bash
# A new user cuts three cameras live: the app starts with no argument and an empty HOME, "Anlegen" makes
# "Neue Session"; "Videoeditor anzeigen" switches video on and "Video importieren …" takes three 25 fps
# testsrc2 movies (a hue of their own, stereo sine), one after the other, each on a track of its own from
# 0. "Multicam ein/aus" switches the programme on and opens the preview window, "Quellkameras" shows the
# three angle tiles; Space plays on the null device, 2 and later 3 cut live, Space stops and Ctrl+S
# saves. python3 reads the document: the programme on, cameras 1, 2, 3, the start cut and two cuts on
# tracks 2 and 3, ascending, on the 25 fps grid; and a screenshot of the window: three tiles and a red
# label.
# Usage: multicam.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool xwininfo import convert ffmpeg python3
harness_start "$artifacts"

for n in 1 2 3; do
    ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=25:duration=12 \
        -f lavfi -i sine=frequency=$((220 * n)):sample_rate=48000:duration=12 -ac 2 -c:a aac \
        -vf hue=h=$(((n - 1) * 120)) -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
        "$HARNESS_TMP/kamera$n.mov" </dev/null || harness_fail "ffmpeg made no movie $n"
done

check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
program = session["video"]["multicam"]
assert program["enabled"] is True, program
assert program["cameraTracks"] == [1, 2, 3], program["cameraTracks"]
cuts = [(c["frame"], c["trackID"]) for c in program["cuts"]]
assert len(cuts) == 3 and cuts[0] == (0, 1), cuts
assert [t for _, t in cuts[1:]] == [2, 3], cuts
assert 0 < cuts[1][0] < cuts[2][0], cuts
assert all(f % 1920 == 0 for f, _ in cuts), cuts
print("cuts", cuts)
PY
)

import_movie() {
    harness_video_menu "$1" "$2"
    local panel
    panel=$(harness_new_window BrisolettePro "$main" 10)
    sleep 0.5
    harness_type_into "$panel" "$3"
    sleep 4
}

harness_app "$app"
harness_create_session
place="$HOME/Documents/Neue Session"
[ -d "$place" ] || harness_fail "no session folder in ~/Documents"

# Without a movie: the link, "Multicam-Schnittliste …", "Videovorschau als Fenster …", "Videoeditor anzeigen",
# "Video importieren …"; with one "Multicam ein/aus" and "Video folgt Audio …" join them.
harness_video_menu 2 3-video-on
import_movie 4 4-import-1 "$HARNESS_TMP/kamera1.mov"
import_movie 6 5-import-2 "$HARNESS_TMP/kamera2.mov"
import_movie 6 6-import-3 "$HARNESS_TMP/kamera3.mov"
harness_shot 7-imported

harness_video_menu 1 8-multicam
preview=$(harness_window BrisolettePro 960 580 10)
sleep 1
read -r px py <<<"$(xwininfo -id "$preview" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')"
harness_shot 9-preview
# "Quellkameras" is the first of the bar's buttons (then K1, K2, K3 and "Zurück in den Editor"): columns of
# the bar where the buttons' grey face shows above and below their white titles.
convert "$artifacts/9-preview.png" -crop 960x30+"$px"+$((py + 543)) -depth 8 rgb:"$HARNESS_TMP/bar.rgb"
toggle=$(python3 - "$HARNESS_TMP/bar.rgb" <<'PY'
import sys
raw = open(sys.argv[1], "rb").read()
width, height = 960, 30
def face(x):
    return sum(1 for y in range(height) if 28 <= raw[3 * (y * width + x)] <= 90) >= 5
runs, start = [], None
for x in range(width + 1):
    on = x < width and face(x)
    if on and start is None:
        start = x
    if not on and start is not None:
        if x - start >= 14:
            runs.append((start, x))
        start = None
if len(runs) < 5:
    sys.exit(f"bar buttons not found: {runs}")
a, b = runs[-5]
print((a + b) // 2)
PY
) || harness_fail "no \"Quellkameras\" button in the bar: $toggle"
xdotool mousemove --window "$preview" "$toggle" 558 click 1
sleep 2
harness_shot 10-angles

harness_keys "$main" space
sleep 1.5
harness_keys "$main" 2
sleep 1.5
harness_keys "$main" 3
sleep 1.5
harness_shot 11-cut
harness_keys "$main" space
sleep 1

harness_save_until "$check" 12-saved "the cuts" "$place"
echo "$saved"

# The strip over the picture: three tiles, each with its camera's picture, and one label in red.
convert "$artifacts/12-saved.png" -crop 960x220+"$px"+"$py" -depth 8 rgb:"$HARNESS_TMP/strip.rgb"
tiles=$(python3 - "$HARNESS_TMP/strip.rgb" <<'PY'
import sys
raw = open(sys.argv[1], "rb").read()
width, height = 960, 220
def pixel(x, y):
    i = 3 * (y * width + x)
    return raw[i], raw[i + 1], raw[i + 2]
lit = []
for third in range(3):
    count = 0
    for y in range(10, 170, 4):
        for x in range(third * 320 + 20, third * 320 + 300, 4):
            if max(pixel(x, y)) > 60:
                count += 1
    lit.append(count)
red = sum(1 for y in range(186, height) for x in range(width)
          if pixel(x, y)[0] > 200 and pixel(x, y)[1] < 110 and pixel(x, y)[2] < 110)
print(lit, red)
if min(lit) < 200:
    sys.exit(f"not three pictures in the strip: {lit}")
if red < 10:
    sys.exit(f"no red label: {red} red pixels")
PY
) || harness_fail "$tiles"
echo "tiles, red label pixels: $tiles"
echo "PASS"
