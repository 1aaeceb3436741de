#!/usr/bin/env bash
# Clip processing in paired runs (A B A B ..., see ../paired-runs.sh), on six 10-min stereo float files of pink
# noise: gluing them 1 s apart on one stereo lane (1 h: render, peaks, move into "Media") against `sox -m`
# of the same clips (-3 dB, 0.1-s fades, padded to their places) into one float file; normalising 50
# clips of 10 min (the files round robin) against `sox -n stat` over the same 50 ranges. Not a test.
# Usage: clip_processing_benchmark.sh BUILD_FOLDER [RUNS]
set -euo pipefail
. "$(dirname "$0")/../paired-runs.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-2}
probe=$build/bin/clip-processing-probe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Media"
raw="-t raw -r 48000 -c 2 -e floating-point -b 32"
for i in 0 1 2 3 4 5; do
    sox -R -n $raw "$work/Media/clip-$i.f32" synth 600 pinknoise vol 0.2
done
inputs=""
for i in 0 1 2 3 4 5; do
    inputs="$inputs \"|sox $raw $work/Media/clip-$i.f32 -p vol -3dB fade t 0.1 0 0.1 pad $((i * 601))\""
done
echo "== one 1-h stereo lane"
"$probe" consolidate "$work"
paired "$runs" 1 1800 \
    "sh -c 'sox -m $inputs $raw $work/mixed.f32 && rm $work/mixed.f32'" \
    -- "$probe" consolidate "$work"
echo "== 50 clips x 10 min normalised"
peer=""
for k in $(seq 0 49); do
    peer="$peer sox $raw $work/Media/clip-$((k % 6)).f32 -n stat 2>/dev/null;"
done
"$probe" normalize "$work" 50
paired "$runs" 0 1800 "sh -c '$peer'" -- "$probe" normalize "$work" 50
