#!/usr/bin/env python3
"""Independent reference for the meters and the analyser, written from the rules, not from our code.

  metering_reference.py filters OUT.json
      scipy's Butterworth sections of the 31 third-octave bands and the high band; magnitudes at 200
      frequencies per band and the largest pole radius.
  metering_reference.py analyser JOBS.json OUT.f64
      for each signal, band levels at the frames where the analyser delivered pictures (scipy sosfilt, lfilter, numpy hold).
  metering_reference.py ballistics JOBS.json OUT.json
      for each run, per display tick the meter inputs taken from the signal and the expected meter and correlation display.
"""
import json
import math
import sys

import numpy as np

signal = None  # scipy.signal, imported only where needed: it takes a second to load


def need_scipy():
    global signal
    if signal is None:
        from scipy import signal as s
        signal = s

RATE = 48000


def centres():
    return [1000 * 10 ** (k / 10) for k in range(-17, 14)]


HIGH_EDGE = 1000 * 10 ** 1.35


def band_sos(high_band):
    need_scipy()
    bands = [signal.butter(3, [c * 10 ** -0.05, c * 10 ** 0.05], 'bandpass', fs=RATE, output='sos')
             for c in centres()]
    if high_band:
        bands.append(signal.butter(6, HIGH_EDGE, 'highpass', fs=RATE, output='sos'))
    return bands


def filters(out_path):
    result = []
    for index, sos in enumerate(band_sos(True)):
        if index < 31:
            c = centres()[index]
            freqs = np.geomspace(c / 4, min(c * 4, 23990.0), 200)
        else:
            freqs = np.geomspace(8000.0, 23990.0, 200)
        _, h = signal.sosfreqz(sos, worN=freqs, fs=RATE)
        poles = np.concatenate([np.roots([1, s[4], s[5]]) for s in sos])
        result.append({'frequencies': freqs.tolist(), 'magnitudes': np.abs(h).tolist(),
                       'poleRadius': float(np.max(np.abs(poles)))})
    with open(out_path, 'w') as f:
        json.dump(result, f)


RISE = {'impulse': 0.035, 'fast': 0.125, 'slow': 1.0, 'peak': 0.01}
FALL = {'impulse': 2.9, 'peak': 40 / 3}


def clean(x):
    x = x.astype(np.float64)
    x[~np.isfinite(x)] = 0.0
    return x


def analyser(job_path, out_path):
    with open(job_path) as f:
        jobs = json.load(f)
    out = []
    for job in jobs:
        out.extend(analyse_signal(job))
    np.concatenate(out).astype(np.float64).tofile(out_path) if out else open(out_path, 'wb').close()


def analyse_signal(job):
    left = clean(np.fromfile(job['left'], dtype=np.float32))
    right = clean(np.fromfile(job['right'], dtype=np.float32))
    n = min(len(left), len(right))
    left, right = left[:n], right[:n]
    out = []
    sos_list = band_sos(True)
    # Band signals per channel source, shared by every run.
    cache = {}

    def band_power(channel, band):
        key = (channel, band)
        if key not in cache:
            sos = sos_list[band]
            if channel == 'stereo':
                u = signal.sosfilt(sos, left)
                v = signal.sosfilt(sos, right)
                cache[key] = (u * u + v * v) * 0.5
            else:
                x = {'left': left, 'right': right, 'mid': (left + right) * 0.5,
                     'side': (left - right) * 0.5}[channel]
                u = signal.sosfilt(sos, x)
                cache[key] = u * u
        return cache[key]

    for run in job['runs']:
        alpha = 1 - math.exp(-1 / (RISE[run['ballistics']] * RATE))
        bands = 32 if run['highBand'] else 31
        at = np.array(run['pictures'], dtype=np.int64) - 1  # last frame of each picture's block
        levels = np.zeros((len(at), bands))
        for b in range(bands):
            power = signal.lfilter([alpha], [1, alpha - 1], band_power(run['channel'], b))
            if run['ballistics'] in FALL:
                # held[n] = max over k <= n of power[k] * phi^(n - k), in the log domain.
                c = FALL[run['ballistics']] / 10 / RATE * math.log(10)
                k = np.arange(n, dtype=np.float64)
                with np.errstate(divide='ignore'):
                    lp = np.log(power)
                value = np.exp(np.maximum.accumulate(lp + k * c) - k * c)
            else:
                value = power
            levels[:, b] = 10 * np.log10(np.maximum(2 * value[at], 1e-20))
        out.append(levels.ravel())
    return out


def decibels(x):
    x = float(x)
    if not (x > 0) or not math.isfinite(x):
        return -120.0
    return max(20 * math.log10(x), -120.0)


def ballistics(job_path, out_path):
    with open(job_path) as f:
        jobs = json.load(f)
    with open(out_path, 'w') as f:
        json.dump([ballistics_run(job) for job in jobs], f)


def ballistics_run(job):
    stereo = np.fromfile(job['signal'], dtype=np.float32).reshape(-1, 2).astype(np.float64)
    total = len(stereo)
    rates = {'slow': 12.0, 'normal': 20.0, 'fast': 40.0}
    window = 14400
    squares = np.concatenate([np.zeros((1, 2)), np.cumsum(stereo * stereo, axis=0)])
    cross = np.concatenate([[0.0], np.cumsum(stereo[:, 0] * stereo[:, 1])])

    # Meter state, one dict per channel.
    chan = [dict(peak=-120.0, rms=-120.0, hold=-120.0, maximum=-120.0, clipped=False, until=0.0)
            for _ in range(2)]
    prev_time = None
    prev_hold = None
    corr = 0.0
    memory = 0.0
    last_tick = None
    position = 0  # frames heard so far
    ticks = []
    for tick in job['ticks']:
        t = tick['time']
        hold_mode = tick['hold']
        rate = rates[tick['decay']]
        end = min(total, max(position, int(math.floor(max(t, 0.0) * RATE))))
        seg = stereo[position:end]
        peaks = np.abs(seg).max(axis=0) if len(seg) else np.zeros(2)
        peaks = peaks.astype(np.float32)
        lo = max(0, end - window)
        rms = np.sqrt(np.maximum((squares[end] - squares[lo]) / window, 0.0)).astype(np.float32)
        clips = [bool(len(seg) and np.any(np.abs(seg[:, s]) >= 1.0)) for s in range(2)]
        # The normalised correlation of the frames since the last tick; 0 when a side is silent.
        product = None
        if end > position:
            energy = (squares[end] - squares[position])
            product = float((cross[end] - cross[position]) / math.sqrt(energy[0] * energy[1])) \
                if energy[0] > 0 and energy[1] > 0 else 0.0

        # Level meter, from the rules.
        if math.isfinite(t):
            previous = t if prev_time is None else prev_time
            now = max(t, previous)
            dt = max(now - previous, 0.0)
            if prev_hold != hold_mode:
                for c in chan:
                    c['until'] = now + 3
            for s, c in enumerate(chan):
                p = decibels(peaks[s])
                c['peak'] = max(p, c['peak'] - dt * rate)
                c['rms'] = decibels(rms[s])
                c['maximum'] = max(c['maximum'], p)
                if clips[s] or float(peaks[s]) >= 1.0:
                    c['clipped'] = True
                if hold_mode == 'off':
                    c['hold'] = p
                elif hold_mode == 'threeSeconds':
                    if p >= c['hold']:
                        c['hold'] = p
                        c['until'] = now + 3
                    elif now > c['until']:
                        c['hold'] = max(c['hold'] - rate * min(now - c['until'], dt), p)
                else:
                    c['hold'] = max(c['hold'], p)
            prev_time = now
            prev_hold = hold_mode

        # Correlation: not advanced on the first tick; the step is the time since the last tick, at most 1 s.
        if last_tick is not None:
            seconds = min(t - last_tick, 1.0)
            if math.isfinite(seconds) and seconds > 0:
                target = 0.0 if product is None else min(max(product, -1.0), 1.0)
                corr = target + (corr - target) * math.exp(-min(seconds, 60.0) / 0.47)
                if abs(corr) < 1e-9:
                    corr = 0.0
                memory = min(memory, corr)
        last_tick = t

        def lamp(v):
            if not math.isfinite(v):
                return 0
            v = min(max(v, -1.0), 1.0) * 10
            return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)

        ticks.append({'input': [float(peaks[0]), float(peaks[1]), float(rms[0]), float(rms[1])],
                      'clip': clips, 'product': product,
                      'display': [[c['peak'], c['rms'], c['hold'], c['maximum']] for c in chan],
                      'clipped': [c['clipped'] for c in chan],
                      'correlation': corr, 'memory': memory, 'lamps': [lamp(corr), lamp(memory)]})
        position = end
    return ticks


if __name__ == '__main__':
    mode = sys.argv[1]
    if mode == 'filters':
        filters(sys.argv[2])
    elif mode == 'analyser':
        analyser(sys.argv[2], sys.argv[3])
    elif mode == 'ballistics':
        ballistics(sys.argv[2], sys.argv[3])
    else:
        sys.exit('unknown mode ' + mode)
