#!/usr/bin/python3
"""Builds the speech analysis signals from signals.table into a folder.

Writes cleanup.f32, dialog-a.f32 and dialog-b.f32 (headerless float32 mono, 48 kHz) and layout.tsv, which
lists every placed item with its exact start and end frame: words (file, frames, voice, text), fillers,
hum, clicks, pauses, ghosts and the NaN run. Each dialog track carries its own voice and the other one at
-20 dB (bleed); every file has a -50 dBFS white-noise bed.
"""
import os
import subprocess
import sys

import numpy as np

RATE = 48000
GAP = int(0.04 * RATE)
LENGTHS = {"cleanup": 32.0, "voice-a": 20.0, "voice-b": 20.0}


def spoken(voice, text, work, n):
    """One word at 48 kHz, trimmed to where it sounds."""
    wav = os.path.join(work, "w%d.wav" % n)
    subprocess.run(["espeak-ng", "-v", voice, "-w", wav, text], check=True, capture_output=True)
    out = wav + ".f32"
    subprocess.run(["sox", wav, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", out,
                    "rate", "-v", str(RATE)], check=True, capture_output=True)
    s = np.fromfile(out, dtype="<f4").astype(np.float64)
    loud = np.nonzero(np.abs(s) > 0.002)[0]
    return s[loud[0]:loud[-1] + 1]


def filler(f0, seconds, out):
    """A steady voiced sound: sawtooth, formant band-pass, 30 ms attack and decay."""
    subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "32", "-e", "floating-point", "-t", "raw",
                    out, "synth", "%.3f" % seconds, "sawtooth", str(f0), "sinc", "250-1200",
                    "fade", "h", "0.03", "%.3f" % seconds, "0.03", "norm", "-8"], check=True,
                   capture_output=True)
    return np.fromfile(out, dtype="<f4").astype(np.float64)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1]
    os.makedirs(target, exist_ok=True)
    rows = []
    for line in open(os.path.join(here, "signals.table"), encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if line:
            parts = line.split()
            rows.append((parts[0], float(parts[1]), parts[2], parts[3:]))
    signals = {name: np.zeros(int(seconds * RATE)) for name, seconds in LENGTHS.items()}
    layout = []
    count = 0
    for i, (name, start, kind, args) in enumerate(rows):
        at = int(round(start * RATE))
        out = signals[name]
        if kind == "speech":
            voice, texts = args[0], args[1:]
            pieces = []
            for text in texts:
                count += 1
                pieces.append((text, spoken(voice, text, target, count)))
            total = sum(len(p) for _, p in pieces) + GAP * (len(pieces) - 1)
            following = [r for r in rows[i + 1:] if r[0] == name]
            if following and following[0][2] == "pause":
                at = int(round(following[0][1] * RATE)) - total
            if following and at + total > int(round(following[0][1] * RATE)):
                sys.exit("speech at %s %.2f runs into the next row" % (name, start))
            for text, p in pieces:
                peak = np.max(np.abs(p))
                out[at:at + len(p)] += p * (0.5 / peak)
                layout.append((name, at, at + len(p), "word", voice, text))
                at += len(p) + GAP
        elif kind == "filler":
            count += 1
            f0, seconds = float(args[0]), float(args[1])
            p = filler(f0, seconds, os.path.join(target, "f%d.f32" % count))
            out[at:at + len(p)] += p
            layout.append((name, at, at + len(p), "filler", args[0], ""))
        elif kind == "hum":
            seconds = float(args[1])
            t = np.arange(int(round(seconds * RATE))) / RATE
            out[at:at + len(t)] += 0.25 * np.sin(2 * np.pi * float(args[0]) * t)
            layout.append((name, at, at + len(t), "hum", args[0], ""))
        elif kind == "clicks":
            n = int(round(float(args[0]) * RATE))
            for f in range(at + (-at) % 48, at + n, 48):
                out[f] += 0.02
            layout.append((name, at, at + n, "clicks", "", ""))
        elif kind == "pause":
            n = int(round(float(args[0]) * RATE))
            layout.append((name, at, at + n, "pause", args[1], ""))
        elif kind == "ghost":
            previous = [r for r in layout if r[0] == name and r[3] == "pause"][-1]
            n = int(round(float(args[0]) * RATE))
            middle = (previous[1] + previous[2]) // 2
            layout.append((name, middle - n // 2, middle - n // 2 + n, "ghost", "", args[1]))
        elif kind == "nan":
            n = int(round(float(args[0]) * RATE))
            layout.append((name, at, at + n, "nan", "", ""))
    rng = np.random.default_rng(54)
    for name, s in signals.items():
        s += rng.normal(0.0, 10 ** (-50 / 20), len(s))
    for name, at, end, kind, _, _ in layout:
        if kind == "nan":
            signals[name][at:end] = np.nan
    a, b = signals["voice-a"], signals["voice-b"]
    dialog = {"dialog-a": a + 0.1 * b, "dialog-b": b + 0.1 * a}
    for name, s in [("cleanup", signals["cleanup"])] + list(dialog.items()):
        s.astype("<f4").tofile(os.path.join(target, name + ".f32"))
    with open(os.path.join(target, "layout.tsv"), "w", encoding="utf-8") as f:
        for row in layout:
            f.write("\t".join(str(x) for x in row) + "\n")


if __name__ == "__main__":
    main()
