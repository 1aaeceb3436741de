#!/usr/bin/env python3
"""Independent reference mix of a renderer session description, written as float64 samples.

Usage: reference_mixer.py description.json output.f64 [description.json output.f64 ...]

Stand-in inserts are pure delays times a gain; with delay compensation the output is aligned, so each
insert only scales its path. Fade ratios are float32, as the engine specifies; the rest is float64.
"""
import json
import math
import sys

import numpy as np

SUB_BLOCK = 256


def curve_at(points, frames):
    if not points:
        return np.ones(len(frames))
    xs = np.array([p[0] for p in points], dtype=np.float64)
    ys = np.array([p[1] for p in points], dtype=np.float64)
    return np.interp(frames.astype(np.float64), xs, ys)


def insert_gain(inserts):
    g = 1.0
    for _, gain in inserts:
        g *= gain
    return g


def balance(pan):
    left = math.cos(pan * math.pi / 2) if pan > 0 else 1.0
    right = math.cos(-pan * math.pi / 2) if pan < 0 else 1.0
    return left, right


def clip_signal(clip, frames):
    s, d = clip["start"], clip["duration"]
    a, b = clip["fadeIn"], clip["fadeOut"]
    lo, hi = max(s, 0), min(s + d, frames)
    if lo >= hi:
        return None, None
    t = np.arange(lo, hi, dtype=np.int64)
    ones = np.ones(len(t), dtype=np.float32)
    fade = np.minimum((t - s).astype(np.float32) / np.float32(a), np.float32(1)) if a > 0 else ones
    if b > 0:
        fade = np.minimum(fade, (s + d - 1 - t).astype(np.float32) / np.float32(b))
    fade = np.maximum(fade, np.float32(0)).astype(np.float64)
    src = np.fromfile(clip["file"], dtype=np.float32).astype(np.float64)
    src = np.where(np.isfinite(src), src, 0.0).reshape(-1, clip["channels"])
    index = clip["offset"] + t - s
    samples = src[index]
    return t, samples * (fade * clip["gain"])[:, None]


def mix(description_path, output_path):
    with open(description_path) as f:
        desc = json.load(f)
    frames = desc["frames"]
    strips = desc["strips"]
    subgroups = desc["subgroups"]
    track_latency = max([sum(l for l, _ in st["inserts"]) for st in strips] + [0])
    subgroup_latency = max([sum(l for l, _ in sg["inserts"]) for sg in subgroups] + [0])
    master_latency = sum(l for l, _ in desc["masterInserts"])
    total = track_latency + subgroup_latency + master_latency

    t_all = np.arange(frames, dtype=np.int64)
    # Curves are read at the first frame of the fixed 256-frame grid cell of the stage frame: a track stage
    # reads timeline frame t at stage frame t, the master stage processes frame t at stage frame t + total.
    track_grid = (t_all // SUB_BLOCK) * SUB_BLOCK
    master_grid = ((t_all + total) // SUB_BLOCK) * SUB_BLOCK - total

    master = np.zeros((frames, 2))
    groups = [np.zeros((frames, 2)) for _ in range(4)]
    for i, st in enumerate(strips):
        buf = np.zeros((frames, st["channels"]))
        for clip in desc["clips"]:
            if clip["track"] != i or clip["gain"] == 0.0:
                continue
            t, sig = clip_signal(clip, frames)
            if t is not None:
                buf[t] += sig
        g = curve_at(st["curve"], track_grid) * insert_gain(st["inserts"]) * st["gain"]
        buf *= g[:, None]
        if st["channels"] == 2:
            bl, br = balance(st["pan"])
            pair = np.stack([buf[:, 0] * bl, buf[:, 1] * br], axis=1)
        else:
            angle = (st["pan"] + 1.0) * math.pi / 4
            pair = np.stack([buf[:, 0] * math.cos(angle), buf[:, 0] * math.sin(angle)], axis=1)
        (master if st["route"] == 0 else groups[st["route"] - 1])[:] += pair
    for k, sg in enumerate(subgroups):
        bl, br = balance(sg["pan"])
        g = insert_gain(sg["inserts"]) * sg["gain"]
        master[:, 0] += groups[k][:, 0] * g * bl
        master[:, 1] += groups[k][:, 1] * g * br
    master *= (insert_gain(desc["masterInserts"]) * desc["masterGain"]
               * curve_at(desc["masterCurve"], master_grid))[:, None]
    out = master if desc["channels"] == 2 else (master[:, 0] + master[:, 1]) * 0.5
    out.astype(np.float64).tofile(output_path)


if __name__ == "__main__":
    args = sys.argv[1:]
    for i in range(0, len(args) - 1, 2):
        mix(args[i], args[i + 1])
