#!/usr/bin/env python3
# The pause and silence previews' recordings, as headerless 48 kHz mono float files in FOLDER:
# host.f32 holds four espeak-ng phrases, each trimmed by sox, joined by three gaps of 3.0 s of digital
# silence; studio.f32 is a -50 dBFS noise bed as long as host.f32 with a second voice over Host's first
# phrase. layout.tsv lists the phrases of Host and the second voice in frames ("phrase START END",
# "voice START END").
# Usage: make-pause-silence.py FOLDER
import array
import os
import random
import subprocess
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
RATE = 48000


def spoken(name, voice, text):
    wav = os.path.join(out, name + ".wav")
    raw = os.path.join(out, name + ".raw")
    subprocess.run(["espeak-ng", "-v", voice, "-w", wav, text], check=True, capture_output=True)
    # The voice's own lead and tail of silence trimmed away.
    subprocess.run(["sox", wav, "-r", str(RATE), "-c", "1", "-b", "32", "-e", "floating-point", "-t", "raw", raw,
                    "silence", "1", "0.02", "0.5%", "reverse", "silence", "1", "0.02", "0.5%", "reverse"],
                   check=True, capture_output=True)
    samples = array.array("f")
    with open(raw, "rb") as f:
        samples.frombytes(f.read())
    os.remove(wav)
    os.remove(raw)
    return samples


phrases = ["Guten Morgen und herzlich willkommen", "Heute sprechen wir über das Wetter",
           "Dann geht es um die Berge im Süden", "Zum Schluss ein Gruß an alle"]
gap = array.array("f", bytes(4 * 3 * RATE))
host = array.array("f")
layout = []
for i, text in enumerate(phrases):
    if i:
        host.extend(gap)
    part = spoken("phrase%d" % i, "de+m3", text)
    layout.append(("phrase", len(host), len(host) + len(part)))
    host.extend(part)

random.seed(7)
level = 10 ** (-50 / 20) * 3 ** 0.5  # uniform noise of this peak has an RMS of -50 dBFS
studio = array.array("f", (random.uniform(-level, level) for _ in range(len(host))))
voice = spoken("voice", "de+f2", "Ja genau, guten Morgen")
start, end = layout[0][1], layout[0][2]
voice = voice[: end - start]
for i, v in enumerate(voice):
    studio[start + i] += v
layout.append(("voice", start, start + len(voice)))

with open(os.path.join(out, "host.f32"), "wb") as f:
    host.tofile(f)
with open(os.path.join(out, "studio.f32"), "wb") as f:
    studio.tofile(f)
with open(os.path.join(out, "layout.tsv"), "w") as f:
    for kind, a, b in layout:
        f.write("%s\t%d\t%d\n" % (kind, a, b))
