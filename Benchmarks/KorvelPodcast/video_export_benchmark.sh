#!/usr/bin/env bash
# The video export in paired runs (A B A B ..., see ../paired-runs.sh), on a session seeded by media-probe with one
# 60-s 1080p25 camera movie (testsrc2): the picture alone (no mix) in H.264, HEVC and ProRes 422 against the
# ffmpeg command line with the same encoder, preset, bit rate, GOP and pixel format on the same source; the
# H.264 export with the main thread busy (60 Hz, 10 ms a tick) against the same export idle; and, on a
# 2-h two-track session with that movie, a 10-s selection exported with its mix against the same
# selection without (the mix of the whole session is what it costs); and two cameras cut every 6 s, each
# white-balanced and cropped, against ffmpeg's filter graph doing the same cuts, balance, crop and encode, on
# all cores and on two.
# Not a test.
# Usage: video_export_benchmark.sh BUILD_FOLDER [RUNS]
set -euo pipefail
. "$(dirname "$0")/../paired-runs.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
probe=$build/bin/media-probe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/media"
src=$work/media/kamera.mov
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p "$src"
"$probe" seed "$work/Folge" "$src" >/dev/null 2>&1

settings() { # CODEC CONTAINER AUDIO
    printf '{"codec":"%s","container":"%s","resolution":"fullHD","frameRate":"fps25","bitrateMbps":16,"audioBitrate":320,"selectionOnly":false,"includeAudio":%s,"optimizeForNetwork":true}' "$1" "$2" "$3"
}
settings h264 mp4 false >"$work/h264.json"
settings hevc mp4 false >"$work/hevc.json"
settings proRes422 mov false >"$work/prores.json"
settings h264 mp4 true >"$work/h264-mix.json"

out=$work
peer="ffmpeg -v error -y -i $src -an -movflags +faststart"
echo "== H.264 veryfast 16 Mbit/s GOP 50 yuv420p, 60 s 1080p25"
paired "$runs" 0 1800 \
    "$peer -c:v libx264 -preset veryfast -b:v 16M -g 50 -pix_fmt yuv420p -colorspace bt709 $work/peer.mp4" \
    -- "$probe" export "$work/Folge" "$out/a.mp4" "$work/h264.json"
echo "== HEVC fast 16 Mbit/s GOP 50 yuv420p hvc1"
paired "$runs" 0 3600 \
    "$peer -c:v libx265 -preset fast -b:v 16M -g 50 -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=error $work/peer.mp4" \
    -- "$probe" export "$work/Folge" "$out/a.mp4" "$work/hevc.json"
echo "== ProRes 422 Standard yuv422p10le"
paired "$runs" 0 1800 \
    "ffmpeg -v error -y -i $src -an -c:v prores_ks -profile:v standard -pix_fmt yuv422p10le $work/peer.mov" \
    -- "$probe" export "$work/Folge" "$out/a.mov" "$work/prores.json"
echo "== H.264 with a busy main thread against idle"
paired "$runs" 0 1800 \
    "$probe export $work/Folge $out/b.mp4 $work/h264.json" \
    -- "$probe" export "$work/Folge" "$out/a.mp4" "$work/h264.json" --busy

echo "== two 60-s 1080p25 cameras cut every 6 s, white balance 4800 K and 10 % cropped each side, H.264"
second=$work/media/kamera2.mov
ffmpeg -v error -f lavfi -i testsrc=size=1920x1080:rate=25:duration=60 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p "$second"
"$probe" seed "$work/Zwei" "$src" "$second" >/dev/null 2>&1
python3 - "$work/Zwei/Zwei.brx" <<'EOF2'
import json, sys, uuid
d = json.load(open(sys.argv[1]))
v = d["video"]
look = {"scaleX": 1, "scaleY": 1, "positionX": 0, "positionY": 0, "rotation": 0, "cropLeft": 0.1,
        "cropRight": 0.1, "cropTop": 0, "cropBottom": 0, "topLeft": {"x": 0, "y": 0}, "topRight": {"x": 1, "y": 0},
        "bottomRight": {"x": 1, "y": 1}, "bottomLeft": {"x": 0, "y": 1}}
for t in v["tracks"][:2]:
    t["transform"] = look
    t["whiteBalance"] = {"sampledWhite": None, "enabled": True, "temperature": 4800, "tint": 0}
v["multicam"] = {"enabled": True, "cameraTracks": [1, 2],
                 "cuts": [{"automatic": False, "id": str(uuid.uuid4()).upper(), "frame": k * 6 * 48000,
                           "trackID": 1 + k % 2} for k in range(10)]}
json.dump(d, open(sys.argv[1], "w"), indent=2)
EOF2
# The same cuts as ffmpeg inputs of 6 s each, balanced, cropped, padded back to 1080p and concatenated.
inputs="" graph="" streams=""
for k in $(seq 0 9); do
    camera=$src
    [ $((k % 2)) = 1 ] && camera=$second
    inputs="$inputs -ss $((k * 6)) -t 6 -i $camera"
    graph="$graph[$k:v]colortemperature=temperature=4800,crop=iw*0.8:ih:iw*0.1:0,pad=1920:1080:192:0[s$k];"
    streams="$streams[s$k]"
done
printf '#!/bin/sh\nexec ffmpeg -v error -y%s -filter_complex "%sconcat=n=10:v=1:a=0[v]" -map "[v]" -an -c:v libx264 -preset veryfast -b:v 16M -g 50 -pix_fmt yuv420p -colorspace bt709 -movflags +faststart %s\n' \
    "$inputs" "$graph$streams" "$work/peer-zwei.mp4" >"$work/peer-zwei.sh"
chmod +x "$work/peer-zwei.sh"
paired "$runs" 0 3600 "$work/peer-zwei.sh" -- "$probe" export "$work/Zwei" "$out/a-zwei.mp4" "$work/h264.json"
echo "== the same two cameras on two cores (taskset -c 0,1), as on the CI machine"
paired "$runs" 0 3600 "taskset -c 0,1 $work/peer-zwei.sh" -- \
    taskset -c 0,1 "$probe" export "$work/Zwei" "$out/a-zwei.mp4" "$work/h264.json"

echo "== a 10-s selection of a 2-h session, with its mix against without"
raw="-t raw -r 48000 -c 1 -e floating-point -b 32"
sox -R -n $raw "$work/host.f32" synth 7200 pinknoise vol 0.1
sox -R -n $raw "$work/gast.f32" synth 7200 pinknoise vol 0.1
"$build/tests/export-session-seed" "$work/Lang" "$work/host.f32" "$work/gast.f32" >/dev/null
rm -f "$work/host.f32" "$work/gast.f32"
"$probe" import "$work/Lang" "$src" >/dev/null 2>&1
settings h264 mp4 false >"$work/lang.json"
paired 1 0 3600 \
    "$probe export $work/Lang $work/b-lang.mp4 $work/lang.json --from 0 --to 10" \
    -- "$probe" export "$work/Lang" "$work/a-lang.mp4" "$work/h264-mix.json" --from 0 --to 10
