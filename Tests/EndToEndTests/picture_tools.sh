#!/usr/bin/env bash
# The picture tools as a new user meets them: the app starts with no argument and an empty HOME, "Anlegen"
# makes "Neue Session", "Videoeditor anzeigen" and "Video importieren …" take a 6 s warm grey chart
# (0xd8c0a0) with stereo sound. In the first video row the header's sun button opens the white balance
# popover and "Automatisch" estimates the frame; the header's image button opens the image inspector,
# "Zuschneiden" is chosen and the left crop handle dragged 100 points to the right. Ctrl+Z takes the crop
# back (saved and read: no crop, the white balance kept), Ctrl+Umschalt+Z brings it again, "Audio trennen"
# in the card's menu moves the camera sound onto an audio track of its own and Ctrl+S saves. python3
# reads the document: the white balance on with a temperature off 6500 K, cropLeft above 0, the clip's
# sound detached and a new audio clip on a track of its own.
# Usage: picture_tools.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert ffmpeg python3
harness_start "$artifacts"

movie=$HARNESS_TMP/warm.mov
ffmpeg -v error -f lavfi -i color=c=0xd8c0a0:size=320x180:rate=25:duration=6 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 -ac 2 -c:a aac \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$movie" </dev/null || harness_fail "ffmpeg made no movie"

# check.py STAGE FOLDER: "undone" after the crop's undo, "done" at the end.
check=$(cat <<'PY'
import json, os, sys
stage, folder = sys.argv[1], sys.argv[2]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
video = session["video"]
clips = video["clips"]
assert len(clips) == 1, clips
clip = clips[0]
track = [t for t in video["tracks"] if t["id"] == clip["trackID"]][0]
balance = track.get("whiteBalance")
assert balance and balance["enabled"] is True and abs(balance["temperature"] - 6500) > 50, balance
crop = (track.get("transform") or {}).get("cropLeft", 0)
if stage == "undone":
    assert crop == 0, track.get("transform")
    assert not clip.get("audioDetached"), clip
    print("crop undone, white balance", round(balance["temperature"]), "K kept")
    sys.exit(0)
assert 0.1 < crop < 0.3, track.get("transform")
assert clip.get("audioDetached") is True, clip
own = [c for t in session["tracks"] if t.get("videoTrackID") is None for c in t["clips"]]
assert len(own) == 1, [(t["name"], len(t["clips"])) for t in session["tracks"]]
print("white balance", round(balance["temperature"]), "K, cropLeft", round(crop, 4),
      "sound detached onto", [t["name"] for t in session["tracks"] if own[0] in t["clips"]][0])
PY
)

# origin WINDOW: prints the window's screen position as "X Y".
origin() {
    xdotool getwindowgeometry "$1" | awk '/Position/ {split($2, p, ","); print p[1], p[2]}'
}

harness_app "$app"
harness_create_session
place="$HOME/Documents/Neue Session"
[ -d "$place" ] || harness_fail "no session folder in ~/Documents"
harness_video_menu 2 3-video-on
harness_video_menu 4 4-video-import
panel=$(harness_new_window BrisolettePro "$main" 10)
sleep 0.5
harness_type_into "$panel" "$movie"
sleep 5 # the copy and the camera sound of a 6 s movie
# The video rows lie under the audio rows: the body scrolls down to them.
xdotool mousemove --window "$main" 600 600
for _ in $(seq 12); do xdotool click 5; sleep 0.05; done
sleep 0.7
harness_shot 5-video-rows
top=$(harness_video_card_top 400) || harness_fail "no video card under the audio rows"
# The header's title row (218 wide, the studio at the screen's origin): sun, image, eye at its right end.
row=$((top + 8))

xdotool mousemove 153 $row click 1
balance=$(harness_new_window BrisolettePro "$main" 10 290+)
read -r bx by < <(origin "$balance")
harness_shot 6-white-balance
xdotool mousemove $((bx + 145)) $((by + 61)) click 1 # "Automatisch"
sleep 2
harness_shot 7-automatic
xdotool key Escape
sleep 0.5

xdotool mousemove 176 $row click 1
inspector=$(harness_new_window BrisolettePro "$main" 10 592)
read -r ix iy < <(origin "$inspector")
sleep 1.5 # the still
harness_shot 8-image-inspector
xdotool mousemove $((ix + 272)) $((iy + 464)) click 1 # "Zuschneiden"
sleep 0.7
# The crop rectangle's top left corner lies at the picture area's top left, 6 points in.
hx=$((ix + 22)) hy=$((iy + 53))
xdotool mousemove $hx $hy
xdotool mousedown 1
for step in $(seq 1 10); do
    xdotool mousemove $((hx + step * 10)) $hy
    sleep 0.05
done
xdotool mouseup 1
sleep 0.7
harness_shot 9-cropped
xdotool key Escape
sleep 0.5

harness_keys "$main" ctrl+z
sleep 0.7
harness_save_until "$check" 10-undone "the undone state" undone "$place"
echo "$saved"
harness_keys "$main" ctrl+shift+z
sleep 0.7

# "Audio trennen" is the card menu's second item.
xdotool mousemove 400 $((top + 60)) click 3
sleep 0.7
harness_shot 11-card-menu
xdotool key Down Down Return
sleep 3
harness_save_until "$check" 12-saved "the done state" done "$place"
echo "$saved"
echo "PASS"
