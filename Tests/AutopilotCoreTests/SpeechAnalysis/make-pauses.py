#!/usr/bin/python3
"""Builds two microphones of a dialogue with long pauses into a folder, for measuring shortened pauses.

Writes mic-a.f32 and mic-b.f32 (headerless float32 mono, 48 kHz): each speaker's espeak-ng words, each word
synthesised alone with its whole tail, the other speaker at -20 dB, and a room tone of white noise at -55 dBFS
of its own. A word's edges are its first and last sample above -50 dBFS (5 dB over the room tone; espeak-ng's
tails then fade for another 100-250 ms under the room tone, where no meter tells them from it). words-a.f32
and words-b.f32 hold the words between their edges alone, without room tone, so the gaps between words can be
read from exact zeros; pauses.tsv lists each pause between two words' edges (start frame, end frame).
"""
import os
import subprocess
import sys

import numpy as np

RATE = 48000
PHRASES = [("de+m3", "Guten Morgen und willkommen"), ("de+f2", "Danke für die Einladung"),
           ("de+m3", "Wie war die Reise"), ("de+f2", "Sie war lang aber schön"),
           ("de+m3", "Erzähl uns mehr"), ("de+f2", "Gerne mache ich das"),
           ("de+m3", "Dann fangen wir an"), ("de+f2", "Die Berge im Süden")]
PAUSES = [1.62, 1.91, 2.33, 2.78, 3.41, 1.74, 2.06]


def spoken(voice, text, work, n):
    wav = os.path.join(work, "p%d.wav" % n)
    subprocess.run(["espeak-ng", "-v", voice, "-w", wav, text], check=True, capture_output=True)
    out = wav + ".f32"
    subprocess.run(["sox", wav, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", out,
                    "rate", "-v", str(RATE)], check=True, capture_output=True)
    s = np.fromfile(out, dtype="<f4").astype(np.float64)
    s *= 0.5 / np.max(np.abs(s))
    heard = np.nonzero(np.abs(s) > 1e-5)[0]
    s = s[heard[0]:heard[-1] + 1]
    loud = np.nonzero(np.abs(s) > 10 ** (-50 / 20))[0]
    return s, loud[0], loud[-1] + 1


def main():
    target = sys.argv[1]
    os.makedirs(target, exist_ok=True)
    voices = {"de+m3": [], "de+f2": []}
    at, n, pauses = int(0.5 * RATE), 0, []
    for i, (voice, text) in enumerate(PHRASES):
        for word in text.split():
            n += 1
            w, first, last = spoken(voice, word, target, n)
            voices[voice].append((at - first, w, first, last))
            at += last - first + int(0.04 * RATE)
        at -= int(0.04 * RATE)
        if i < len(PAUSES):
            gap = int(round(PAUSES[i] * RATE))
            pauses.append((at, at + gap))
            at += gap
    total = at + int(0.5 * RATE)
    whole, edged = {}, {}
    for voice, words in voices.items():
        s, e = np.zeros(total), np.zeros(total)
        for start, w, first, last in words:
            s[start:start + len(w)] += w
            e[start + first:start + last] += w[first:last]
        whole[voice], edged[voice] = s, e
    rng = np.random.default_rng(184)
    for name, own, other in [("a", "de+m3", "de+f2"), ("b", "de+f2", "de+m3")]:
        (edged[own] + 0.1 * edged[other]).astype("<f4").tofile(os.path.join(target, "words-%s.f32" % name))
        (whole[own] + 0.1 * whole[other] + rng.normal(0.0, 10 ** (-55 / 20), total)).astype("<f4").tofile(
            os.path.join(target, "mic-%s.f32" % name))
    with open(os.path.join(target, "pauses.tsv"), "w", encoding="utf-8") as f:
        for start, end in pauses:
            f.write("%d\t%d\n" % (start, end))


if __name__ == "__main__":
    main()
