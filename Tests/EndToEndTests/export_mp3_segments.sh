#!/usr/bin/env bash
# A 70 s interview exported as MP3 as a new user would (Strg+Alt+B, MP3 chosen with the keyboard, a name in
# "Bounced Files" typed in the save panel): long enough for the encoder's segments to meet at two seams.
# ffprobe reads one MP3 stream whose packet count is the LAME tag's frame count; ffmpeg decodes it to the
# programme's length; against the two sox sources (their sum times the one gain least squares finds) the
# error around each seam is no larger than anywhere else in the file. The sources are repeatable (sox -R):
# with fresh noise in each run, a peak of the codec's own error beside a seam failed about one run in twelve.
# Usage: export_mp3_segments.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3 ffprobe ffmpeg
harness_start "$artifacts"

folder="$HARNESS_TMP/Lange Folge"
sox -R -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" synth 70 sine 180 sine 660 tremolo 3 80 vol 0.2
sox -R -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 70 pinknoise tremolo 2 90 vol 0.1
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sheet=$(harness_key_window "$main" ctrl+alt+b)
sleep 0.5
# "Format / Codec" has the focus: End is Apple Lossless, two up is MP3; Return presses "Exportieren …".
harness_keys "$sheet" End Up Up
harness_shot 1-sheet
harness_keys "$sheet" Return
panel=$(harness_other_window "$main" "$sheet" 10) || harness_fail "no save panel"
sleep 0.5
file="$folder/Bounced Files/Folge.mp3"
harness_type_into "$panel" "$file"
end=$((SECONDS + 120))
while [ $SECONDS -lt $end ] && ! [ -f "$file" ]; do sleep 0.5; done
sleep 1
harness_shot 2-exported
[ -f "$file" ] || harness_fail "no MP3 in Bounced Files"

probe=$(ffprobe -v error -count_packets -show_entries stream=codec_name,sample_rate,channels,nb_read_packets:format=nb_streams -of default=nw=1 "$file")
echo "$probe"
ffmpeg -v error -y -i "$file" -f f32le -c:a pcm_f32le "$HARNESS_TMP/decoded.f32" || harness_fail "ffmpeg cannot decode the MP3"
python3 - "$file" "$HARNESS_TMP/decoded.f32" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" "$probe" <<'PY' || harness_fail "$(cat "$HARNESS_TMP/verdict" 2>/dev/null)"
import array, re, sys
mp3, decoded, host, gast, probe = sys.argv[1:]
def floats(path):
    a = array.array("f")
    with open(path, "rb") as f:
        a.frombytes(f.read())
    return a
def fail(text):
    sys.exit(text)
b = open(mp3, "rb").read()
start = 10 + ((b[6] & 0x7F) << 21 | (b[7] & 0x7F) << 14 | (b[8] & 0x7F) << 7 | (b[9] & 0x7F)) if b[:3] == b"ID3" else 0
at = max(b.find(b"Info", start, start + 200), b.find(b"Xing", start, start + 200))
tag_frames = int.from_bytes(b[at + 8:at + 12], "big")
fields = dict(line.split("=", 1) for line in probe.splitlines())
if fields != {"codec_name": "mp3", "sample_rate": "48000", "channels": "2", "nb_read_packets": str(tag_frames), "nb_streams": "1"}:
    fail(f"ffprobe {fields}, tag frames {tag_frames}")
d, h, g = floats(decoded), floats(host), floats(gast)
n = len(h)
if len(d) != 2 * n:
    fail(f"decoded {len(d) // 2} frames, the programme has {n}")
# Left channel against the sources' sum: one gain by least squares, then the error in windows of 2304.
s = [h[i] + g[i] for i in range(n)]
gain = sum(d[2 * i] * s[i] for i in range(n)) / sum(x * x for x in s)
W = 2304
err = []
for w in range(n // W):
    err.append(max(abs(d[2 * i] - gain * s[i]) for i in range(w * W, (w + 1) * W)))
seams = [k * 1024 * 1152 // W for k in (1, 2)]
near = [w for k in seams for w in range(k - 2, k + 18)]
far = [e for w, e in enumerate(err) if w not in near and w > 2 and w < len(err) - 2]
worst_near, worst_far = max(err[w] for w in near), max(far)
print(f"gain {gain:.4f}, tag frames {tag_frames}, error near seams {worst_near:.5f}, elsewhere {worst_far:.5f}")
if worst_near > worst_far * 1.122:
    fail(f"error near the seams {worst_near} above {worst_far} elsewhere")
PY
echo "PASS"
