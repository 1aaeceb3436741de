#!/usr/bin/env bash
# A 3-minute interview exported as Apple Lossless as a new user would, from an empty home and an app started
# without argument (the session opened with Strg+O, Strg+Alt+B, the last format chosen with the keyboard, a
# name in "Bounced Files" typed in the save panel). While it exports, a watcher lists the hidden work folder
# every few milliseconds: the mix goes from the mixer to the encoder, so no float work file may appear
# there. ffprobe reads one ALAC stream; ffmpeg decodes it to the programme's length, and its left channel
# (numpy, Debian's python3) is the two sox sources' sum, times the one gain least squares finds, within
# 24-bit quantisation.
# Usage: export_alac_streamed.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3 /usr/bin/python3 ffprobe ffmpeg
harness_start "$artifacts"

folder="$HARNESS_TMP/Lange Folge"
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" synth 180 sine 180 sine 660 tremolo 3 80 vol 0.2
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 180 pinknoise tremolo 2 90 vol 0.1
document=$("$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32") || harness_fail "seed failed"

harness_app "$app"
harness_open_session "$document"
sheet=$(harness_key_window "$main" ctrl+alt+b)
sleep 0.5
# "Format / Codec" has the focus: End is Apple Lossless; Return presses "Exportieren …".
harness_keys "$sheet" End
harness_shot 3-sheet
harness_keys "$sheet" Return
panel=$(harness_other_window "$main" "$sheet" 10) || harness_fail "no save panel"
sleep 0.5
bounced="$folder/Bounced Files"
file="$bounced/Folge.m4a"
# The watcher writes what it saw in the work folders when the file is delivered (or after two minutes).
python3 - "$bounced" "$file" "$HARNESS_TMP/seen" <<'PY' &
import os, sys, time
bounced, file, out = sys.argv[1:]
folders, files = set(), set()
end = time.monotonic() + 120
while not os.path.exists(file) and time.monotonic() < end:
    try:
        for work in os.scandir(bounced):
            if work.name.startswith(".korvel-export-") and work.is_dir():
                folders.add(work.name)
                for entry in os.scandir(work.path):
                    files.add(os.path.splitext(entry.name)[1])
    except FileNotFoundError:
        pass
    time.sleep(0.002)
with open(out, "w") as f:
    f.write(f"{len(folders)} {' '.join(sorted(files))}\n")
PY
watcher=$!
harness_type_into "$panel" "$file"
end=$((SECONDS + 120))
while [ $SECONDS -lt $end ] && ! [ -f "$file" ]; do sleep 0.5; done
wait "$watcher"
sleep 1
harness_shot 4-exported
[ -f "$file" ] || harness_fail "no ALAC file in Bounced Files"
seen=$(cat "$HARNESS_TMP/seen")
echo "work folders and the file types in them: $seen"
case " $seen " in
*.f32*) harness_fail "a float work file appeared during the export: $seen" ;;
" 0 "*) harness_fail "the watcher never saw the work folder" ;;
esac

probe=$(ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=nb_streams -of default=nw=1 "$file")
echo "$probe"
ffmpeg -v error -y -i "$file" -f f32le -c:a pcm_f32le "$HARNESS_TMP/decoded.f32" || harness_fail "ffmpeg cannot decode the file"
/usr/bin/python3 - "$HARNESS_TMP/decoded.f32" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" "$probe" <<'PY' || harness_fail "the decoded file is not the programme"
import sys
import numpy as np
decoded, host, gast, probe = sys.argv[1:]
fields = dict(line.split("=", 1) for line in probe.splitlines())
if fields != {"codec_name": "alac", "sample_rate": "48000", "channels": "2", "nb_streams": "1"}:
    sys.exit(f"ffprobe {fields}")
d = np.fromfile(decoded, "<f4").astype(np.float64).reshape(-1, 2)
s = np.fromfile(host, "<f4").astype(np.float64) + np.fromfile(gast, "<f4").astype(np.float64)
if len(d) != len(s):
    sys.exit(f"decoded {len(d)} frames, the programme has {len(s)}")
gain = float(d[:, 0] @ s / (s @ s))
error = float(np.max(np.abs(d[:, 0] - gain * s)))
print(f"gain {gain:.5f}, largest error {error:.2e}")
if error > 4 / 2**23:
    sys.exit(f"largest error {error} above 4 steps at 24 bit")
PY
echo "PASS"
