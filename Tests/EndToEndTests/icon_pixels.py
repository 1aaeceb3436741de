#!/usr/bin/python3
"""The installed icons show the logo's word mark on the studio's dark ground, read by their pixels.

Usage: icon_pixels.py LOGO.png ICON.png [ICON.png ...]
The reference is the logo itself, scaled by ImageMagick to the mark's width (7/8 of the icon) and laid on
the ground by numpy: a blank square, a missing ground or a misplaced mark fails."""
import subprocess
import sys

import numpy as np

CONVERT = "/usr/bin/convert"  # the real ImageMagick; a stand-in earlier on PATH may rewrite transparency
GROUND = np.array([0x16, 0x18, 0x1C], dtype=float)


def rgba(path, resize=None):
    args = [CONVERT, path] + (["-resize", resize] if resize else [])
    size = subprocess.run(args + ["-format", "%w %h", "info:"], check=True, capture_output=True, text=True).stdout.split()
    raw = subprocess.run(args + ["-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    w, h = int(size[0]), int(size[1])
    return np.frombuffer(raw, dtype=np.uint8).reshape(h, w, 4).astype(float)


def check(logo, icon):
    pixels = rgba(icon)
    h, w = pixels.shape[:2]
    if h != w:
        return f"{icon}: {w}×{h} is not square"
    if np.any(pixels[..., 3] < 255):
        return f"{icon}: has transparent pixels, the ground does not cover it"
    mark = rgba(logo, f"{w * 7 // 8}x")
    mh, mw = mark.shape[:2]
    # White mark over the ground: the expected colour rises from the ground towards white with the logo's cover.
    cover = (mark[..., 3] / 255.0) * (mark[..., :3].mean(axis=2) / 255.0)
    corner = pixels[0, 0, :3]
    if np.abs(corner - GROUND).max() > 2:
        return f"{icon}: corner is {corner.astype(int).tolist()}, not the dark ground"
    # Centring may round either way by a pixel; the best placement must match nearly exactly.
    best = None
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            expected = np.tile(GROUND, (h, w, 1))
            y0, x0 = (h - mh) // 2 + dy, (w - mw) // 2 + dx
            expected[y0:y0 + mh, x0:x0 + mw] += cover[..., None] * (255.0 - GROUND)
            error = np.abs(pixels[..., :3] - expected)
            score = (error.mean(), np.percentile(error, 99))
            best = score if best is None or score < best else best
    if best[0] > 1 or best[1] > 10:
        return f"{icon}: differs from the logo on the ground (mean {best[0]:.1f}, p99 {best[1]:.1f})"
    bright = (pixels[..., :3].mean(axis=2) > 128).mean()
    if not 0.002 < bright < 0.5:
        return f"{icon}: {bright:.1%} of its pixels are light, the mark is missing or the square is blank"
    return None


def main():
    logo, icons = sys.argv[1], sys.argv[2:]
    faults = [f for f in (check(logo, i) for i in icons) if f]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
