#!/usr/bin/env bash
# Verifying one hour of stereo delivery, as the export's check does it, against `sox FILE -n stat` plus
# `sha256sum FILE` on the same file, in paired runs (A B A B ..., see ../paired-runs.sh): a 16-bit WAV, a 192-kbit/s
# MP3 (lame) and an AAC in M4A (ffmpeg), made from pink noise at -20 dBFS with a quiet minute. This sox
# reads neither MP3 nor M4A, so for those ffmpeg decodes into the sox pipe. Not a test.
# Usage: delivery_verify_benchmark.sh BUILD_FOLDER [RUNS]
set -euo pipefail
. "$(dirname "$0")/../paired-runs.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
probe=$build/bin/delivery-verify-probe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 48000 -c 2 -b 16 "$work/noise.wav" synth 1770 pinknoise vol 0.1
sox -n -r 48000 -c 2 -b 16 "$work/quiet.wav" trim 0 60
sox "$work/noise.wav" "$work/quiet.wav" "$work/noise.wav" "$work/Folge.wav"
rm "$work/noise.wav" "$work/quiet.wav"
lame --quiet -b 192 "$work/Folge.wav" "$work/Folge.mp3"
ffmpeg -loglevel error -i "$work/Folge.wav" -c:a aac -b:a 192k "$work/Folge.m4a"
frames=$((48000 * 3600))
for file in Folge.wav Folge.mp3 Folge.m4a; do
    tolerance=0
    [ "$file" = Folge.wav ] || tolerance=2400
    echo "== $file ($(du -h "$work/$file" | cut -f1))"
    "$probe" "$work/$file" 48000 2 "$frames" "$tolerance"
    if [ "$file" = Folge.wav ]; then
        peer='sox "$0" -n stat 2>/dev/null; sha256sum "$0" >/dev/null'
    else
        peer='ffmpeg -v error -i "$0" -f s16le - | sox -t s16 -r 48000 -c 2 - -n stat 2>/dev/null; sha256sum "$0" >/dev/null'
    fi
    paired "$runs" 1 1800 "sh -c '$peer' $work/$file" \
        -- "$probe" "$work/$file" 48000 2 "$frames" "$tolerance"
done
