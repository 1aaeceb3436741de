#!/usr/bin/env bash
# The whole audio export of a one-hour session of eight mono tracks (audio-export-probe: stereo, no
# normalisation) against the peer pipe of the same eight float files, in turn (A B A B ...), each run timed by
# /usr/bin/time, or by the paired timer PAIRED_TIMER names (called as TIMER -n RUNS --vs B -- A):
# MP3 128 kbit/s against `sox -m | lame -b 128 -q 2`, AAC 128 kbit/s against `sox -m | ffmpeg -c:a aac`, ALAC
# 16 bit against `sox -m | ffmpeg -c:a alac` (and its size against ffmpeg's ALAC of the same samples), and the
# loudness-normalised MP3 against the MP3 peer. Not a test.
# Usage: audio_export_benchmark.sh BUILD_FOLDER [RUNS] [FORMAT ...]
# PROBE names another probe (an earlier build). EXPORT_FOLDER keeps the media there (about 5.5 GB) and makes them only once.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
shift $(($# < 2 ? $# : 2))
formats=${*:-mp3 aac alac mp3-loudness}
probe=${PROBE:-$build/bin/audio-export-probe}
if [ -n "${EXPORT_FOLDER:-}" ]; then
    work=$EXPORT_FOLDER
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
# The first call makes the media.
"$probe" "$work" mp3 "$work/first.mp3"
rm -f "$work/first.mp3"
inputs=""
for i in 1 2 3 4 5 6 7 8; do
    inputs="$inputs -t f32 -r 48000 -c 1 $work/Stunde/Media/track-$i.f32"
done
mix="sox -m $inputs -c 2 -b 16 -t wav -"
for format in $formats; do
    case $format in
    mp3 | mp3-loudness) peer="$mix | lame --quiet -b 128 -q 2 - $work/peer.mp3" ;;
    aac) peer="$mix | ffmpeg -y -v error -f wav -i - -c:a aac -b:a 128k $work/peer.m4a" ;;
    alac) peer="$mix | ffmpeg -y -v error -f wav -i - -c:a alac $work/peer.m4a" ;;
    esac
    extension=${format%-loudness}
    [ "$extension" = mp3 ] || extension=m4a
    extra=""
    [ "$format" = mp3-loudness ] && extra=loudness
    echo "== $format"
    uptime
    if [ -n "${PAIRED_TIMER:-}" ]; then
        $PAIRED_TIMER -n "$runs" --warmup 0 --timeout 3600 --vs "sh -c '$peer'" \
            -- "$probe" "$work" "${format%-loudness}" "$work/ours.$extension" $extra
    else
        for _ in $(seq "$runs"); do
            /usr/bin/time -f "A wall %e s, cpu %U + %S s" "$probe" "$work" "${format%-loudness}" "$work/ours.$extension" $extra
            /usr/bin/time -f "B wall %e s, cpu %U + %S s" sh -c "$peer"
        done
    fi
    uptime
    if [ "$format" = alac ]; then
        # Sizes set beside ffmpeg's ALAC of the same samples (our file decoded to a 16-bit WAV): the pipe's
        # file is no peer for size, sox -m scales each input by 1/n, a quieter mix that takes fewer bits.
        ffmpeg -y -v error -i "$work/ours.m4a" -c:a pcm_s16le "$work/same.wav"
        /usr/bin/time -f "ffmpeg -c:a alac of the same samples: wall %e s, cpu %U + %S s" \
            ffmpeg -y -v error -i "$work/same.wav" -c:a alac "$work/same.m4a"
        ours=$(stat -c %s "$work/ours.m4a") same=$(stat -c %s "$work/same.m4a") pipe=$(stat -c %s "$work/peer.m4a")
        echo "ALAC bytes: ours $ours, ffmpeg of the same samples $same ($(/usr/bin/python3 -c "print(f'{$ours / $same:.4f}')")x), the pipe $pipe"
        rm -f "$work/same.wav" "$work/same.m4a"
    fi
    rm -f "$work/peer.mp3" "$work/peer.m4a" "$work/ours.$extension"
done
