#!/usr/bin/env bash
# A new user's first video session: the app starts with no argument and an empty HOME, "Anlegen" makes
# "Neue Session"; from the "Video" menu "Videoeditor anzeigen" switches video on, "Video importieren …"
# takes a 10 s 1280 × 720 movie with stereo sound typed into the panel, "Grafik-Overlay importieren …" a
# PNG and "Reel-Vorlage · 1080×1920" sets the vertical canvas; Ctrl+S saves. python3 reads the document:
# the movie's asset and its camera sound linked under the picture, the PNG as a still on its own track,
# the vertical canvas and no staging folder left in "Video".
# Usage: video_editing.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import ffmpeg python3
harness_start "$artifacts"

movie=$HARNESS_TMP/Interview.mov
ffmpeg -v error -f lavfi -i testsrc=size=1280x720:rate=25:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -ac 2 -c:a aac \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$movie" </dev/null || harness_fail "ffmpeg made no movie"
logo=$HARNESS_TMP/Logo.png
ffmpeg -v error -f lavfi -i color=red:size=200x100 -frames:v 1 "$logo" </dev/null || harness_fail "no PNG"

check=$(cat <<'PY'
import json, os, re, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
video = session["video"]
movies = [a for a in video["assets"] if not a.get("stillImage")]
stills = [a for a in video["assets"] if a.get("stillImage")]
assert len(movies) == 1 and len(stills) == 1, video["assets"]
m = movies[0]
assert re.fullmatch(r"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.mov", m["filename"]), m
stored = os.path.join(folder, "Video", m["filename"])
assert m["byteCount"] == os.path.getsize(stored), (m["byteCount"], os.path.getsize(stored))
assert (m["duration"], m["sourceFPS"], m["width"], m["height"]) == (480000, 25, 1280, 720), m
picture = [c for c in video["clips"] if c["assetID"] == m["id"]]
assert len(picture) == 1 and picture[0]["trackID"] == 1, picture
sound = [t for t in session["tracks"] if t.get("videoTrackID") == 1]
assert len(sound) == 1 and sound[0]["name"] == "Video 1 · O-Ton", [t["name"] for t in session["tracks"]]
assert [c["id"] for c in sound[0]["clips"]] == [picture[0]["id"]], sound[0]["clips"]
assert m.get("audioAssetID") in {a["id"] for a in session["assets"]}
graphic = [c for c in video["clips"] if c["assetID"] == stills[0]["id"]]
assert len(graphic) == 1 and graphic[0]["trackID"] != 1, graphic
assert video["canvasFormat"] == "vertical" and video["resolution"] == "fullHD", video["canvasFormat"]
assert video["enabled"] is True
leftovers = [n for n in os.listdir(os.path.join(folder, "Video")) if n.startswith(".zb-import-")]
assert not leftovers, leftovers
print("movie", m["filename"], "on track 1 with its sound, still on track", graphic[0]["trackID"])
PY
)

harness_app "$app"
harness_create_session
place="$HOME/Documents/Neue Session"
[ -d "$place" ] || harness_fail "no session folder in ~/Documents"

# Enabled items from the top while no movie is in: the magnetic link, "Multicam-Schnittliste …",
# "Videovorschau als Fenster …" (once video is on), "Videoeditor anzeigen", "Video importieren …",
# "Videospur hinzufügen", "Grafik-Overlay importieren …", "Reel-Vorlage".
harness_video_menu 2 3-video-on
harness_video_menu 4 4-video-import
harness_panel_type "$movie"
sleep 6 # the copy and the camera sound of a 10 s movie
harness_shot 5-imported
# With a movie that has camera sound "Multicam ein/aus", "Kamera-Originalton neu dekodieren …", "Video
# folgt Audio …" and, for the imported clip that is selected, "Audio trennen" are enabled as well.
harness_video_menu 10 6-graphic-import
harness_panel_type "$logo"
sleep 3
harness_video_menu 11 7-reel-template
sleep 1
harness_shot 8-reel

harness_save_until "$check" 9-saved "the video session" "$place"
echo "$saved"
echo "PASS"
