#!/usr/bin/env python3
# The analysis commands' recordings, as headerless 48 kHz mono float files in FOLDER:
# host.f32: three sox-made 1 kHz bursts of 1.0 s at -6 dBFS joined by two pauses of 2.0 s of -60 dBFS noise;
# guest.f32: the same -60 dBFS noise bed with one 1 kHz burst of exact peak -2.5 dBFS over Host's first
# burst; silent.f32: 2.0 s of digital silence; tones.f32: 4.0 s of 440 Hz at -20 dBFS then 4.0 s at -30 dBFS.
# speech.f32: espeak-ng words with two "äh"-like sounds (a sawtooth through a formant band-pass) between
# them, over the -60 dBFS noise bed.
# layout.tsv lists Host's bursts ("burst START END"), the spoken words ("word START END TEXT") and the
# fillers ("filler START END") in frames.
# Usage: make-analysis-session.py FOLDER
import array
import math
import os
import random
import subprocess
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
RATE = 48000


def sox(seconds, *effect):
    raw = subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "32", "-e", "floating-point", "-t", "raw",
                          "-", "synth", str(seconds)] + list(effect), check=True, capture_output=True).stdout
    samples = array.array("f")
    samples.frombytes(raw)
    return samples


random.seed(11)
level = 10 ** (-60 / 20) * 3 ** 0.5  # uniform noise of this peak has an RMS of -60 dBFS


def noise(frames):
    return array.array("f", (random.uniform(-level, level) for _ in range(frames)))


burst = sox(1.0, "sine", "1000", "vol", "-6dB")
host = array.array("f")
guest = array.array("f")
layout = []
for i in range(3):
    if i:
        host.extend(noise(2 * RATE))
        guest.extend(noise(2 * RATE))
    layout.append(("burst", len(host), len(host) + len(burst)))
    host.extend(burst)
    if i == 0:
        # 48 samples a period: every twelfth sample sits on the crest, so the peak is exact.
        peak = 10 ** (-2.5 / 20)
        guest.extend(array.array("f", (peak * math.sin(2 * math.pi * 1000 * n / RATE) for n in range(len(burst)))))
    else:
        guest.extend(noise(len(burst)))

tones = sox(4.0, "sine", "440", "vol", "-20dB")
tones.extend(sox(4.0, "sine", "440", "vol", "-30dB"))



def spoken(text, n):
    wav = os.path.join(out, "word%d.wav" % n)
    subprocess.run(["espeak-ng", "-v", "de+m3", "-w", wav, text], check=True, capture_output=True)
    raw = subprocess.run(["sox", wav, "-r", str(RATE), "-c", "1", "-b", "32", "-e", "floating-point", "-t", "raw",
                          "-", "silence", "1", "0.02", "0.5%", "reverse", "silence", "1", "0.02", "0.5%", "reverse",
                          "norm", "-6"], check=True, capture_output=True).stdout
    os.remove(wav)
    samples = array.array("f")
    samples.frombytes(raw)
    return samples


speech = noise(7 * RATE)
rows = [(0.5, "word", "Guten"), (1.1, "word", "Morgen"), (2.0, "filler", "120 0.45"), (2.8, "word", "heute"),
        (3.4, "word", "sprechen"), (4.5, "filler", "135 0.35"), (5.2, "word", "danke")]
for n, (at, kind, arg) in enumerate(rows):
    start = int(at * RATE)
    if kind == "word":
        part = spoken(arg, n)
    else:
        f0, seconds = arg.split()
        part = sox(seconds, "sawtooth", f0, "sinc", "250-1200", "fade", "h", "0.03", seconds, "0.03", "norm", "-8")
    for i, v in enumerate(part):
        speech[start + i] += v
    layout.append((kind, start, start + len(part)) + ((arg,) if kind == "word" else ()))

for name, samples in (("speech", speech), ("host", host), ("guest", guest), ("silent", array.array("f", bytes(4 * 2 * RATE))),
                      ("tones", tones)):
    with open(os.path.join(out, name + ".f32"), "wb") as f:
        samples.tofile(f)
with open(os.path.join(out, "layout.tsv"), "w") as f:
    for row in layout:
        f.write(" ".join(str(v) for v in row) + "\n")
