#!/usr/bin/env bash
# The whole autopilot with transcription by the generated tiny whisper.cpp model, one build against
# another in turn (A B A B ..., Benchmarks/paired-runs.sh): three mono microphones of espeak-ng German
# speech taking turns, padded with pink noise by sox, the second 0.25 s late. Checks that both builds
# give the same words and markers, and states the helper round trips and the cores the runs kept busy.
# Not a timed test.
# Usage: autopilot_transcription.sh NEW_PROBE OLD_PROBE SECONDS [RUNS]
set -euo pipefail
new=$(realpath "$1")
old=$(realpath "$2")
seconds=$3
runs=${4:-3}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
raw="-t raw -r 48000 -c 1 -e floating-point -b 32"

words="Heute sprechen wir über das Wetter, die Bahn, den Garten und warum der Kaffee am Morgen so wichtig
ist. Meine Nachbarin hat gestern einen neuen Hund bekommen, der sehr laut bellt. Im Studio ist es ruhig,
aber draußen regnet es seit Stunden. Wer hat eigentlich die Zeitung von letzter Woche gelesen?"
voices=(de de+f3 de+m4)
mkdir -p "$work/Episode/Media"
for i in 0 1 2; do
    python3 - "$i" "$seconds" "$words" >"$work/text-$i.xml" <<'PY'
import random, sys
i, seconds = int(sys.argv[1]), int(sys.argv[2])
random.seed(i + 7)
w = sys.argv[3].split()
turns = [" ".join(random.choice(w) for _ in range(10)) for _ in range(seconds // 10 + 2)]
print(f'<speak><break time="{3600 * i}ms"/>' + "".join(f'{t} <break time="7200ms"/>' for t in turns) + "</speak>")
PY
    espeak-ng -m -v "${voices[$i]}" -s 165 -f "$work/text-$i.xml" -w "$work/speech-$i.wav"
    sox "$work/speech-$i.wav" $raw "$work/voice-$i.f32" vol 0.5 rate -v 48000 pad 0 "$seconds" trim 0 "$seconds"
    sox -n $raw "$work/noise-$i.f32" synth "$seconds" pinknoise vol 0.003
    sox -m $raw "$work/voice-$i.f32" $raw "$work/noise-$i.f32" $raw "$work/mic-$i.f32"
done
mv "$work/mic-0.f32" "$work/Episode/Media/mic1.f32"
sox $raw "$work/mic-1.f32" $raw "$work/Episode/Media/mic2.f32" pad 0.25 trim 0 "$seconds"
mv "$work/mic-2.f32" "$work/Episode/Media/mic3.f32"
rm -f "$work"/voice-* "$work"/noise-* "$work"/mic-* "$work"/speech-* "$work"/text-*
"$new" --model "$work/Episode/tiny.bin"

for build in new old; do
    cat >"$work/$build.sh" <<SH
set -e
rm -rf "$work/Episode/Export" "$work/Episode/AutopilotWork" "$work/Episode/tmp" "$work/Episode/requests.txt"
mkdir -p "$work/Episode/tmp"
"${!build}" "$work/Episode" mic1.f32 mic2.f32 mic3.f32 >"$work/$build-out.txt" 2>"$work/$build-stages.txt"
echo "$build \$(grep ^run "$work/$build-out.txt"), \$(wc -l <"$work/Episode/requests.txt") helper round trips" >>"$work/runs.txt"
grep -v ^run "$work/$build-out.txt" >"$work/$build-words.txt"
SH
done
echo "== autopilot of 3 x $seconds s with whisper.cpp transcription (tiny model): A new, B old; taskset $(taskset -pc $$ | sed 's/.*: //'), $(nproc) cores"
uptime
. "$here/../paired-runs.sh"
paired "$runs" 0 7200 "sh $work/old.sh" -- sh "$work/new.sh"
uptime
cat "$work/runs.txt"
echo "stages of the last new run:"
cat "$work/new-stages.txt"
echo "stages of the last old run:"
cat "$work/old-stages.txt"
if cmp -s "$work/new-words.txt" "$work/old-words.txt"; then
    echo "words and markers: the same ($(grep -o '@' "$work/new-words.txt" | wc -l) words)"
else
    echo "words and markers differ"
    diff "$work/new-words.txt" "$work/old-words.txt" | head -20
    exit 1
fi
