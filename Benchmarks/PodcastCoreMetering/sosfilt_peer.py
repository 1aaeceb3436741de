#!/usr/bin/env python3
"""Peer figures for AnalyzerBenchmark: scipy.signal.sosfilt streaming the 31 band-pass sections and the high
band's over stereo blocks of 256 and 8,192 frames (both channels in one call per band, the state carried,
the band power taken), on the machine the benchmark ran on."""
import timeit

import numpy as np
from scipy import signal

RATE = 48000
centres = [1000 * 10 ** (k / 10) for k in range(-17, 14)]
bands = [signal.butter(3, [c * 10 ** -0.05, c * 10 ** 0.05], 'bandpass', fs=RATE, output='sos') for c in centres]
bands.append(signal.butter(6, 1000 * 10 ** 1.35, 'highpass', fs=RATE, output='sos'))

rng = np.random.default_rng(1)
for frames in (256, 8192):
    block = rng.uniform(-0.5, 0.5, size=(2, frames))
    state = [np.zeros((3, 2, 2)) for _ in bands]

    def run():
        for b, sos in enumerate(bands):
            y, state[b] = signal.sosfilt(sos, block, axis=-1, zi=state[b])
            np.mean(y * y)

    n = 200 if frames == 256 else 50
    t = min(timeit.repeat(run, number=n, repeat=5)) / n
    print(f'sosfilt, {frames} stereo frames, 32 bands: {t * 1e6:.1f} us per block')
