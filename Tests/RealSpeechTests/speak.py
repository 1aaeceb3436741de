# Speaks a script of sentences (one a line) with two or more espeak-ng voices taking turns, over room noise at
# -50 dBFS RMS, as 48 kHz mono files of ten sentences each (so that they can be recognised side by side):
# part-N.f32, headerless float32 (the engine's work file), part-N.wav, 16-bit (the binding's own input), and
# part-N.txt, the sentences spoken. Arguments: script, first voice, second voice, output folder, and
# optionally a bleed level in dB: then each voice also on a microphone of its own, the other voice on it at
# that level, with its own room noise (part-N-micK.f32, part-N-micK.txt: voice K's sentences; part-N-spans.tsv:
# each sentence's voice, first and end sample). Further voices after the bleed level join the turns, each with
# a microphone of its own.
# Prints the number of parts.
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np
from scipy.signal import resample_poly

script, voices, out = sys.argv[1], sys.argv[2:4] + sys.argv[6:], sys.argv[4]
bleed = float(sys.argv[5]) if len(sys.argv) > 5 else None
rate = 48_000
pause = np.zeros(int(0.5 * rate), dtype=np.float64)

sentences = [line.strip() for line in open(script, encoding="utf-8") if line.strip()]
noise = np.random.default_rng(149)


def hiss(size):
    h = noise.standard_normal(size)
    return h * 10 ** (-50 / 20) / np.sqrt(np.mean(h**2))


def write(n, spoken, parts, voiced):
    speech = np.concatenate(parts)
    scale = 0.5 / np.max(np.abs(speech))
    speech *= scale
    mixed = np.clip(speech + hiss(speech.size), -1, 1)
    base = os.path.join(out, f"part-{n}")
    if bleed is not None:
        for k in range(len(voices)):
            own = np.concatenate([p if v == k else np.zeros_like(p) for p, v in zip(parts, voiced)]) * scale
            others = np.concatenate([p if v not in (k, -1) else np.zeros_like(p) for p, v in zip(parts, voiced)])
            mic = np.clip(own + others * scale * 10 ** (bleed / 20) + hiss(own.size), -1, 1)
            mic.astype("<f4").tofile(f"{base}-mic{k + 1}.f32")
            with open(f"{base}-mic{k + 1}.txt", "w", encoding="utf-8") as f:
                f.write("\n".join(t for t, v in zip(spoken, [v for v in voiced if v >= 0]) if v == k) + "\n")
        with open(f"{base}-spans.tsv", "w", encoding="utf-8") as f:
            at = 0
            for p, v in zip(parts, voiced):
                if v >= 0:
                    f.write(f"{v + 1}\t{at}\t{at + p.size}\n")
                at += p.size
    mixed.astype("<f4").tofile(base + ".f32")
    with wave.open(base + ".wav", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.round(mixed * 32767).astype("<i2").tobytes())
    with open(base + ".txt", "w", encoding="utf-8") as f:
        f.write("\n".join(spoken) + "\n")


with tempfile.TemporaryDirectory() as tmp:
    count = 0
    for first in range(0, len(sentences), 10):
        parts, voiced = [pause], [-1]
        for i in range(first, min(first + 10, len(sentences))):
            path = os.path.join(tmp, f"{i}.wav")
            subprocess.run(["espeak-ng", "-v", voices[i % len(voices)], "-w", path, sentences[i]], check=True)
            with wave.open(path) as w:
                assert w.getnchannels() == 1 and w.getsampwidth() == 2, path
                own = w.getframerate()
                samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2") / 32768.0
            g = np.gcd(rate, own)
            parts += [resample_poly(samples, rate // g, own // g), pause]
            voiced += [i % len(voices), -1]
        write(count, sentences[first : first + 10], parts, voiced)
        count += 1
print(count)
