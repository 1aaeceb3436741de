#!/usr/bin/env bash
# libav is opened when a movie comes in, not at start. A new user's app starts with no argument and an empty
# HOME and "Anlegen" makes "Neue Session": its process maps none of libav's five libraries (/proc/PID/maps).
# Started again with a session folder (session-seed: its tracks, no movie), it maps none either, until
# "Video importieren …" from the "Video" menu takes a 4 s movie typed into the panel; then it maps all five.
# libsndfile, libsoxr, LAME and PortAudio (with ALSA and JACK) are opened on first use as well: with the null
# audio device neither window maps any of them.
# Ctrl+S saves: python3 reads the movie's asset from the document and ffprobe the stored copy (4 s, 640 × 360).
# Usage: libav_on_demand.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import ffmpeg ffprobe python3
harness_start "$artifacts"

# libav's libraries in the app's address space, one name a line.
libav() { grep -oE 'lib(avcodec|avformat|avutil|swresample|swscale)\.so\.[0-9]+' "/proc/$HARNESS_APP/maps" | sort -u; }
# The sound file, resampling, MP3 and device libraries (and what libsndfile and PortAudio bring), on one line.
audio_libraries() { { grep -oE 'lib(sndfile|soxr|mp3lame|FLAC|vorbis|opus|mpg123|portaudio|asound|jack)\.so' "/proc/$HARNESS_APP/maps" || true; } |
    sort -u | tr '\n' ' '; }

harness_app "$app"
harness_create_session
sleep 2
[ -z "$(libav)" ] || harness_fail "a new session maps libav: $(libav | tr '\n' ' ')"
[ -z "$(audio_libraries)" ] || harness_fail "a new session maps $(audio_libraries)"
kill -TERM "$HARNESS_APP"
wait "$HARNESS_APP" 2>/dev/null || true

movie=$HARNESS_TMP/Interview.mov
ffmpeg -v error -f lavfi -i testsrc=size=640x360:rate=25:duration=4 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -ac 2 -c:a aac \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$movie" </dev/null || harness_fail "ffmpeg made no movie"
folder="$HARNESS_TMP/Gespraech"
"$seed" "$folder" "Gespräch" >/dev/null || harness_fail "session-seed failed"

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 2
harness_shot 3-session
[ -z "$(libav)" ] || harness_fail "a session without a movie maps libav: $(libav | tr '\n' ' ')"
[ -z "$(audio_libraries)" ] || harness_fail "the session's window maps $(audio_libraries)"
harness_video_menu 2 4-video-on
harness_video_menu 4 5-video-import
harness_panel_type "$movie"
sleep 5 # the copy and the camera sound of a 4 s movie
harness_shot 6-imported
[ "$(libav | wc -l)" = 5 ] || harness_fail "the movie import maps not all of libav: $(libav | tr '\n' ' ')"

check=$(cat <<'PY'
import json, os, subprocess, sys
folder = sys.argv[1]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
session = json.load(open(os.path.join(folder, layout["document"])))
movies = [a for a in session["video"]["assets"] if not a.get("stillImage")]
assert len(movies) == 1, session["video"]["assets"]
stored = os.path.join(folder, "Video", movies[0]["filename"])
probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,width,height:format=duration",
                                   "-of", "json", stored], capture_output=True, check=True).stdout)
picture = [s for s in probe["streams"] if s["codec_type"] == "video"][0]
assert (picture["width"], picture["height"]) == (640, 360), picture
assert abs(float(probe["format"]["duration"]) - 4) < 0.1, probe["format"]
assert (movies[0]["width"], movies[0]["height"]) == (640, 360), movies[0]
print("movie", movies[0]["filename"], "stored,", probe["format"]["duration"], "s")
PY
)
harness_save_until "$check" 7-saved "the movie" "$folder"
echo "$saved"
echo "PASS"
