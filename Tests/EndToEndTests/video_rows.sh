#!/usr/bin/env bash
# The video rows as a new user meets them: the app starts with no argument and an empty HOME, "Anlegen"
# makes "Neue Session", "Videoeditor anzeigen" and "Video importieren …" take a 10 s movie with stereo
# sound (cam.mov) and the footer's "＋ Videospur" adds a track. Under the audio rows the card is clicked at
# 4 s and the footer's "Schnitt" splits it there; "3" typed into the inspector's "Dauer" shortens the left
# part, the right card is dragged one lane down, "Magnetisch" goes off and Ctrl+S saves. python3 reads the
# document: the left clip 144000 long, the right one on track 2 at 192000 with offset 192000, the link off
# and a camera-sound clip under each picture clip.
# Usage: video_rows.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert ffmpeg python3
harness_start "$artifacts"

movie=$HARNESS_TMP/cam.mov
ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=25:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -ac 2 -c:a aac \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$movie" </dev/null || harness_fail "ffmpeg made no movie"

check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
video = session["video"]
assert len(video["tracks"]) == 4, [t["id"] for t in video["tracks"]]
clips = sorted(video["clips"], key=lambda c: c["start"])
assert len(clips) == 2, clips
left, right = clips
assert (left["trackID"], left["start"], left["length"]) == (1, 0, 144000), left
assert (right["trackID"], right["start"], right["offset"]) == (2, 192000, 192000), right
assert session.get("detachedAudioLinking") is False, session.get("detachedAudioLinking")
for picture in clips:
    sound = [c for t in session["tracks"] if t.get("videoTrackID") == picture["trackID"]
             for c in t["clips"] if c.get("linkedVideoClipID", c["id"]) == picture["id"] or c["id"] == picture["id"]]
    assert len(sound) == 1, (picture, [t["name"] for t in session["tracks"]])
    s = sound[0]
    assert (s["start"], s["offset"], s["length"]) == (picture["start"], picture["offset"], picture["length"]), (s, picture)
print("left", left["length"], "right on track", right["trackID"], "at", right["start"], "with their sound")
PY
)

harness_app "$app"
harness_create_session
place="$HOME/Documents/Neue Session"
[ -d "$place" ] || harness_fail "no session folder in ~/Documents"
harness_video_menu 2 3-video-on
harness_video_menu 4 4-video-import
panel=$(harness_new_window BrisolettePro "$main" 10)
sleep 0.5
harness_type_into "$panel" "$movie"
sleep 6 # the copy and the camera sound of a 10 s movie
harness_shot 5-imported

# The footer (window coordinates of the 1390 × 960 studio at the screen's origin): "＋ Videospur" in its
# first row, "Schnitt" and "Magnetisch" in its third.
xdotool mousemove --window "$main" 765 778 click 1
sleep 1
# The video rows lie under the two audio rows: the body scrolls down to them.
xdotool mousemove --window "$main" 600 600
for _ in $(seq 12); do xdotool click 5; sleep 0.05; done
sleep 0.7
harness_shot 6-video-rows
# 60 points per second from the lanes' left edge at x 218: 4 s lies at 458. The card's upper half selects.
top=$(harness_video_card_top 800) || harness_fail "no video card under the audio rows"
xdotool mousemove --window "$main" 458 $((top + 25)) click 1
sleep 0.7
xdotool mousemove --window "$main" 381 841 click 1
sleep 1
harness_shot 7-split
# The left part (at 1 s) into the inspector, then its "Dauer".
xdotool mousemove --window "$main" 278 $((top + 25)) click 1
sleep 0.7
xdotool mousemove --window "$main" 1246 491 click 1
sleep 0.3
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "3"
xdotool key Return
sleep 1
harness_shot 8-length
# The right part (4 … 10 s) by its lower half, where the smart tool moves, one lane down.
top=$(harness_video_card_top 800) || harness_fail "the right card went"
xdotool mousemove --window "$main" 650 $((top + 75))
xdotool mousedown 1
for step in $(seq 1 12); do
    xdotool mousemove --window "$main" 650 $((top + 75 + step * 10))
    sleep 0.05
done
xdotool mousemove --window "$main" 650 $((top + 75 + 112))
sleep 0.2
xdotool mouseup 1
sleep 1
harness_shot 9-moved
xdotool mousemove --window "$main" 663 841 click 1
sleep 0.7

harness_save_until "$check" 10-saved "the edits" "$place"
echo "$saved"
echo "PASS"
