#!/usr/bin/python3
# Prints the best normalised cross-correlation (lags up to 20 ms) of two mono WAV files, trimmed to where
# they sound, and the ratio of their sounding lengths.
import sys
import numpy as np
import scipy.io.wavfile as wav


def load(path):
    rate, data = wav.read(path)
    data = data.astype(np.float64)
    if data.ndim > 1:
        data = data[:, 0]
    if np.abs(data).max() > 2:
        data /= 32768.0
    loud = np.nonzero(np.abs(data) > 0.001 * np.abs(data).max() + 1e-9)[0]
    return rate, data[loud[0]:loud[-1] + 1]


ra, a = load(sys.argv[1])
rb, b = load(sys.argv[2])
assert ra == rb, (ra, rb)
best = 0.0
n = min(len(a), len(b))
for lag in range(-ra // 50, ra // 50 + 1, 1):
    x = a[max(0, lag):n + min(0, lag)]
    y = b[max(0, -lag):n - max(0, lag)]
    m = min(len(x), len(y))
    x, y = x[:m], y[:m]
    c = float(np.dot(x, y) / (np.linalg.norm(x) * np.linalg.norm(y) + 1e-12))
    best = max(best, c)
print(f"{best:.5f} {len(a) / len(b):.5f}")
