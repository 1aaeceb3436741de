#!/bin/sh
# One hour of stereo programme (sox pink noise under a 3 Hz tremolo) to MP3 at 192 kbit/s: the export's
# segmented encoder against one encoder, and against lame encoding the same programme as a 16-bit WAV, in
# paired runs pinned to eight cores.
#
#   Benchmarks/AudioCodec/mp3_segments_benchmark.sh build/bin/mp3-encode-probe [work folder]
set -eu
probe=$(realpath "$1")
work=${2:-$(mktemp -d)}
[ -f "$work/hour.f32" ] || sox -n -r 48000 -c 2 -b 32 -e floating-point -t raw "$work/hour.f32" \
    synth 3600 pinknoise tremolo 3 90 vol 0.3
[ -f "$work/hour.wav" ] || sox -t raw -r 48000 -c 2 -b 32 -e floating-point "$work/hour.f32" -b 16 "$work/hour.wav"
pin=0,1,2,3,4,5,6,7
farm-bench -n 3 --warmup 0 --pin $pin --timeout 1800 \
    --vs "$probe one 2 $work/hour.f32 $work/one.mp3" -- "$probe" cut 2 "$work/hour.f32" "$work/cut.mp3"
farm-bench -n 3 --warmup 0 --pin $pin --timeout 1800 \
    --vs "lame --quiet -b 192 -q 2 $work/hour.wav $work/lame.mp3" -- "$probe" cut 2 "$work/hour.f32" "$work/cut.mp3"
