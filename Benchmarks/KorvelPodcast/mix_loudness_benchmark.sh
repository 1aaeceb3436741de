#!/usr/bin/env bash
# Measuring the loudness of a one-hour stereo mix as audio.analyze_loudness does it (offline render into a
# work file, EBU R128 with true peak) against `ffmpeg -af ebur128=peak=true` (per-frame log off) on the session's own stereo
# float file, in paired runs (A B A B ..., see ../paired-runs.sh). Target: at most 1.5 x ffmpeg's time.
# Not a test.
# Usage: mix_loudness_benchmark.sh BUILD_FOLDER [RUNS]
set -euo pipefail
. "$(dirname "$0")/../paired-runs.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
probe=$build/bin/mix-loudness-probe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$probe" "$work" # makes the session and shows the app's figures
media="$work/Stunde/Media/mix.f32"
ffmpeg -hide_banner -nostats -f f32le -ar 48000 -ac 2 -i "$media" -af ebur128=peak=true:framelog=verbose -f null - 2>&1 |
    grep -A8 Summary: | grep -E "I:|Peak:" || true
paired "$runs" 1 1800 "ffmpeg -hide_banner -nostats -f f32le -ar 48000 -ac 2 -i $media -af ebur128=peak=true:framelog=verbose -f null -" \
    -- "$probe" "$work"
