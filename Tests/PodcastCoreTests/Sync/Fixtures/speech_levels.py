#!/usr/bin/python3
"""RMS level in dB of every 4,800-sample window of 16-bit mono WAV files, -160 for digital silence.

Usage: speech_levels.py OUT A.wav B.wav ...  writes one line per window: the window's first frame and the
level of each file (a file that has ended counts as silence)."""
import sys
import wave

import numpy as np

WINDOW = 4800


def levels(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1 and w.getframerate() == 48000
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
    count = -(-len(samples) // WINDOW)
    padded = np.zeros(count * WINDOW)
    padded[: len(samples)] = samples
    # The last window holds only the samples that are there, as ffmpeg measures it.
    out = []
    for i in range(count):
        piece = samples[i * WINDOW : (i + 1) * WINDOW]
        rms = np.sqrt(np.mean(piece * piece))
        out.append(20 * np.log10(rms) if rms > 0 else -160.0)
    return out


def main():
    out, files = sys.argv[1], sys.argv[2:]
    tracks = [levels(f) for f in files]
    n = max(len(t) for t in tracks)
    with open(out, "w") as f:
        for i in range(n):
            values = [t[i] if i < len(t) else -160.0 for t in tracks]
            f.write("%d %s\n" % (i * WINDOW, " ".join("%.6f" % v for v in values)))


main()
