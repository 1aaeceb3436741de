#!/usr/bin/env bash
# A new user's first import of a stereo 44.1 kHz MP3 (a sine on the left, noise on the right), from an empty
# HOME and no argument: "Anlegen" in the new-session window, Ctrl+Shift+I, the path typed, Ctrl+S. The saved
# document names a 48 kHz stereo medium that follows ffmpeg's decode and resampling of the same file channel
# by channel (a swapped or shifted channel fails), as long as it to 2 frames, and keeps the MP3 byte for byte.
# Then a mono MP3 at 32 kbit/s, whose length libsndfile only estimates (0.47 % long), the same way.
# Usage: import_mp3_stereo.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox lame ffmpeg python3
harness_start "$artifacts"

mp3=$HARNESS_TMP/Gespraech.mp3
sox -n -r 44100 -c 2 -b 16 "$HARNESS_TMP/source.wav" synth 20 sine 440 pinknoise vol 0.5
lame --quiet -b 192 "$HARNESS_TMP/source.wav" "$mp3" || harness_fail "lame failed"
reference=$HARNESS_TMP/reference.f32
ffmpeg -nostdin -loglevel error -i "$mp3" -ar 48000 -f f32le "$reference" || harness_fail "ffmpeg failed"
speech=$HARNESS_TMP/Sprache.mp3
sox -n -r 32000 -c 1 -b 16 "$HARNESS_TMP/speech.wav" synth 30 pinknoise vol 0.5
lame --quiet -b 32 "$HARNESS_TMP/speech.wav" "$speech" || harness_fail "lame failed"
speechReference=$HARNESS_TMP/speech.f32
ffmpeg -nostdin -loglevel error -i "$speech" -ar 48000 -f f32le "$speechReference" || harness_fail "ffmpeg failed"

printf 'XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
folder="$HOME/Dokumente/Neue Session"
harness_app "$app"
harness_create_session
harness_import_files 3-imported "$mp3"

check=$(cat <<'PY'
import array, filecmp, json, math, os, sys
folder, mp3, reference, channels, count = sys.argv[1:6]
channels, count = int(channels), int(count)
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
clips = [c for t in session["tracks"] for c in t.get("clips", [])]
assert len(clips) == count, clips
assets = [a for a in session["assets"] if any(a["id"] == c["assetID"] for c in clips)]
asset = next(a for a in assets if a.get("originalFile") and filecmp.cmp(
    mp3, os.path.join(folder, "Audio Files", a["originalFile"]), shallow=False))
assert asset["channels"] == channels, asset["channels"]
def floats(path):
    samples = array.array("f")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    assert sys.byteorder == "little"
    return samples
got = floats(os.path.join(folder, "Media", asset["filename"]))
want = floats(reference)
assert len(got) == channels * asset["frames"], (len(got), asset["frames"])
assert abs(len(got) - len(want)) <= 2 * channels, (len(got) // channels, len(want) // channels)
m = min(len(got), len(want))
for c in range(channels):
    a, b = got[c:m:channels], want[c:m:channels]
    r = sum(x * y for x, y in zip(a, b)) / math.sqrt(sum(x * x for x in a) * sum(y * y for y in b))
    assert r > 0.999, (c, r)
print("medium", asset["filename"], len(got) // channels, "frames, ffmpeg", len(want) // channels)
PY
)
harness_save_until "$check" 4-saved "the MP3 as a medium that follows ffmpeg's decode" "$folder" "$mp3" "$reference" 2 1
echo "$saved"
harness_import_files 5-imported-mono "$speech"
harness_save_until "$check" 6-saved-mono "the mono MP3 as a medium that follows ffmpeg's decode" "$folder" "$speech" \
    "$speechReference" 1 2
echo "$saved"
echo "PASS"
