#!/usr/bin/env python3
"""Peer of SpectrumBenchmark: scipy.signal.sosfilt streaming the same third-octave bank (31 bands and the
high band) over one second of stereo noise in 800-frame blocks, the state carried and the band power taken;
prints the processor seconds per second of audio."""
import time

import numpy as np
from scipy import signal

RATE = 48000
centres = [1000 * 10 ** (k / 10) for k in range(-17, 14)]
bands = [signal.butter(3, [c * 10 ** -0.05, c * 10 ** 0.05], 'bandpass', fs=RATE, output='sos') for c in centres]
bands.append(signal.butter(6, 1000 * 10 ** 1.35, 'highpass', fs=RATE, output='sos'))

rng = np.random.default_rng(1)
blocks = [rng.uniform(-0.5, 0.5, size=(2, 800)) for _ in range(60)]
best = None
for _ in range(5):
    state = [np.zeros((3, 2, 2)) for _ in bands]
    start = time.process_time()
    for block in blocks:
        for b, sos in enumerate(bands):
            y, state[b] = signal.sosfilt(sos, block, axis=-1, zi=state[b])
            np.mean(y * y)
    spent = time.process_time() - start
    best = spent if best is None else min(best, spent)
print(f'{best:.6f}')
