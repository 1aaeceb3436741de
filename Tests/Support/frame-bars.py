#!/usr/bin/env python3
# Raw grey pictures that carry their own number: 16 vertical bars, bar k white when bit k of the frame
# number is set (bit 0 on the left). Usage: frame-bars.py WIDTH HEIGHT FRAMES > raw
import sys

import numpy as np

width, height, frames = (int(v) for v in sys.argv[1:4])
bar = width // 16
out = sys.stdout.buffer
for n in range(frames):
    row = np.full(width, 16, dtype=np.uint8)
    for k in range(16):
        if n >> k & 1:
            row[k * bar:(k + 1) * bar] = 235
    out.write(np.tile(row, (height, 1)).tobytes())
