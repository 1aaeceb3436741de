#!/bin/sh
# Two microphone tracks of synthetic German speech, 48 kHz mono 16 bit, placed by sox:
# A speaks 0–8 s, B 8.3–15 s, both 15–18 s, A alone 18–25 s, then 4 s of silence, then A 29–33 s.
# Usage: make_two_speakers.sh DIR  (writes DIR/a.wav and DIR/b.wav)
set -eu
dir=$1
cd "$dir"

text_a="Guten Tag und herzlich willkommen zu unserer heutigen Sendung über die lange Geschichte der Eisenbahn in Mitteleuropa wir sprechen über Dampflokomotiven Stellwerke Bahnhöfe und die Menschen die dort gearbeitet haben"
text_b="Donaudampfschifffahrtsgesellschaft ja genau das wollte ich auch noch sagen denn die Schifffahrt auf der Donau hat mit der Eisenbahn lange um die Reisenden gerungen und am Ende oft verloren"

espeak-ng -v de -s 170 -w a_raw.wav "$text_a"
espeak-ng -v de+f3 -s 170 -w b_raw.wav "$text_b"
for v in a b; do
    # 48 kHz, leading silence removed, three times over so that every stretch finds material.
    sox "${v}_raw.wav" -r 48000 -b 16 -c 1 "${v}_once.wav" silence 1 0.02 -45d
    sox "${v}_once.wav" "${v}_once.wav" "${v}_once.wav" "${v}_long.wav"
done

silence() { sox -n -r 48000 -b 16 -c 1 "$1" trim 0 "$2"; }

sox a_long.wav a1.wav trim 0 8
sox a_long.wav a2.wav trim 8 10
sox a_long.wav a3.wav trim 18 4
silence s7.wav 7
silence s4.wav 4
sox a1.wav s7.wav a2.wav s4.wav a3.wav a.wav

sox b_long.wav b1.wav trim 0 9.7
silence s83.wav 8.3
silence s15.wav 15
sox s83.wav b1.wav s15.wav b.wav
