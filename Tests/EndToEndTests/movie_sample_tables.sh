#!/usr/bin/env bash
# Movies whose header is compressed (cmov), as a new user imports them: the app starts with no argument and
# an empty HOME, "Anlegen" makes "Neue Session", "Videoeditor anzeigen" and "Video importieren …" take first
# Beschaedigt.mov, whose compressed header hides a chunk table claiming 738 million samples in the sound
# description: tesseract reads the German refusal in the status bar. Then Kompakt.mov, ffmpeg's 4 s movie
# with its header compressed by python3's zlib, is imported and Ctrl+S saves: python3 reads one movie in
# the document, its stored copy equals the file, and ffprobe reads that copy's picture and sound.
# Usage: movie_sample_tables.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert tesseract ffmpeg ffprobe python3 cmp
harness_start "$artifacts"

plain=$HARNESS_TMP/plain.mov
ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=25:duration=4 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -ac 2 -c:a aac \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$plain" </dev/null || harness_fail "ffmpeg made no movie"
compact=$HARNESS_TMP/Kompakt.mov
damaged=$HARNESS_TMP/Beschaedigt.mov
python3 - "$plain" "$compact" "$damaged" <<'PY' || harness_fail "python3 made no compressed movie"
import struct, sys, zlib

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl"}

def atoms(data):
    at, out = 0, []
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        out.append([kind, data[at + 8:at + size]])
        at += size
    return out

def tree(data):
    return [[k, tree(p) if k in CONTAINERS else p] for k, p in atoms(data)]

def flat(nodes):
    out = b""
    for kind, payload in nodes:
        body = flat(payload) if isinstance(payload, list) else payload
        out += struct.pack(">I4s", 8 + len(body), kind) + body
    return out

def compressed(moov):
    packed = zlib.compress(moov)
    cmvd = struct.pack(">I", len(moov)) + packed
    return flat([[b"moov", [[b"cmov", [[b"dcom", b"zlib"], [b"cmvd", cmvd]]]]]])

data = open(sys.argv[1], "rb").read()
top = tree(data)
kinds = [k for k, _ in top]
assert kinds.index(b"moov") > kinds.index(b"mdat"), kinds  # the media data's offsets stay
moov = [n for n in top if n[0] == b"moov"][0]
rest = lambda replacement: b"".join(flat([n]) if n[0] != b"moov" else replacement for n in top)
open(sys.argv[2], "wb").write(rest(compressed(flat([moov]))))

# The finding behind the sound description's own atoms.
finding = struct.pack(">I4sIIIII", 28, b"stsc", 0, 1, 1, 738394112, 1)
for trak in (p for k, p in moov[1] if k == b"trak"):
    mdia = dict((k, p) for k, p in trak)[b"mdia"]
    if dict((k, p) for k, p in mdia)[b"hdlr"][8:12] != b"soun":
        continue
    stbl = dict((k, p) for k, p in dict((k, p) for k, p in mdia)[b"minf"])[b"stbl"]
    stsd = [n for n in stbl if n[0] == b"stsd"][0]
    entry = stsd[1][8:]
    size = struct.unpack(">I", entry[:4])[0]
    entry = struct.pack(">I", size + len(finding)) + entry[4:size] + finding + entry[size:]
    stsd[1] = stsd[1][:8] + entry
open(sys.argv[3], "wb").write(rest(compressed(flat([moov]))))
PY
# ffmpeg itself reads both compressed headers.
ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$compact" | sort | tr '\n' ' ' | grep -q "audio video" ||
    harness_fail "ffprobe reads no picture and sound in Kompakt.mov"

check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
movies = [a for a in session["video"]["assets"] if not a.get("stillImage")]
assert len(movies) == 1, session["video"]["assets"]
m = movies[0]
assert (m["duration"], m["width"], m["height"]) == (192000, 320, 180), m
assert len([c for c in session["video"]["clips"] if c["assetID"] == m["id"]]) == 1, session["video"]["clips"]
print(os.path.join(folder, "Video", m["filename"]))
PY
)

# status NAME: the message of the status bar of the studio window at the screen's origin (two lines when it
# is long, left of the meters), read by tesseract from screenshot NAME.
status() {
    convert "$artifacts/$1.png" -crop 1080x44+0+918 -resize 300% -colorspace Gray "$HARNESS_TMP/status.png"
    tesseract "$HARNESS_TMP/status.png" - -l deu --psm 6 2>/dev/null | tr -s '[:space:]' ' '
}

# import_movie PATH SECONDS NAME: "Video importieren …" takes PATH; screenshot NAME after SECONDS.
import_movie() {
    harness_video_menu 4 "$3-menu"
    harness_panel_type "$1"
    sleep "$2"
    harness_shot "$3"
}

harness_app "$app"
harness_create_session
place="$HOME/Documents/Neue Session"
[ -d "$place" ] || harness_fail "no session folder in ~/Documents"
harness_video_menu 2 3-video-on

import_movie "$damaged" 3 4-refused
text=$(status 4-refused)
echo "status: $text"
python3 "$HARNESS_DIR/ocr_match.py" "beschädigt – ihre Sample-Tabellen nennen mehr Samples" <<<"$text" ||
    harness_fail "the status bar does not name the damaged sample tables: $text"
case "$text" in
*"Invalid"* | *"error"* | *"failed"*) harness_fail "English in the status bar: $text" ;;
esac

import_movie "$compact" 5 5-imported
harness_save_until "$check" 6-saved "Kompakt.mov" "$place"
stored=$saved
cmp "$compact" "$stored" || harness_fail "the stored movie differs from Kompakt.mov"
streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$stored" | sort | tr '\n' ' ')
[ "$streams" = "audio video " ] || harness_fail "ffprobe reads $streams in the stored movie"
echo "refused Beschaedigt.mov, stored Kompakt.mov as $(basename "$stored")"
echo "PASS"
