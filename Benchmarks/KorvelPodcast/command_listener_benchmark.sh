#!/usr/bin/env bash
# The command listener with pocketsphinx (command-listener-probe: the null input, libsoxr to 16 kHz, the
# recogniser thread) against `pocketsphinx_continuous -infile` on the same words, in turn (A B A B ...), in the
# same run: the five sentences of pocketsphinx-testdata's librivox recordings joined into one file, about
# 30 s, 48 kHz stereo for the probe and 16 kHz mono for the peer. The probe may take at most 1.2 times the
# peer's time. Not a test. Usage: command_listener_benchmark.sh BUILD_FOLDER [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
source "$(dirname "$0")/../paired-runs.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=/usr/share/pocketsphinx/test/data/librivox
sox "$data"/sense_and_sensibility_01_austen_64kb-0{870,880,890,920,930}.wav "$work/peer.wav"
sox "$work/peer.wav" -r 48000 -c 2 "$work/ours.wav"
echo "probe: $("$build/bin/command-listener-probe" "$work/ours.wav")"
echo "peer:  $(pocketsphinx_continuous -infile "$work/peer.wav" 2>/dev/null | tr '\n' ' ')"
uptime
paired "$runs" 1 600 "sh -c 'pocketsphinx_continuous -infile $work/peer.wav 2>/dev/null'" -- "$build/bin/command-listener-probe" "$work/ours.wav"
