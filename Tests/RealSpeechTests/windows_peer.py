# The binding alone on the windows the engine's chunked runner hears, planned here from the runner's rules
# rather than taken from it: chunks of 1,200,000 frames, each window 96,000 frames further on each side, cut
# to its audible part (above 1e-6 and the window's peak -50 dB) with 12,000 frames of margin, gain
# min(0.8 / peak, 10), written as 16-bit WAV; of each window's words (peer.mjs "words", tokens joined at
# their spaces) only those whose midpoint lies in the chunk's own part are kept. It tells what the windows
# cost apart from the road. Arguments: model, part-N.f32 (48 kHz float32), language. Prints the words heard.
import json
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

model, work, language = sys.argv[1:4]
peer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer.mjs")
x = np.fromfile(work, dtype="<f4").astype(np.float64)
chunk, margin, trim = 1_200_000, 96_000, 12_000
heard = []
with tempfile.TemporaryDirectory() as tmp:
    for start in range(0, x.size, chunk):
        end = min(start + chunk, x.size)
        if not np.any(np.abs(x[start:end]) > 1e-6):
            continue
        a, b = max(0, start - margin), min(x.size, end + margin)
        peak = np.max(np.abs(x[a:b]))
        loud = np.nonzero(np.abs(x[a:b]) > max(1e-6, peak * 10 ** (-50 / 20)))[0]
        first, last = max(a, a + loud[0] - trim), min(b, a + loud[-1] + 1 + trim)
        gain = 10.0 if peak <= 1e-12 else min(0.8 / peak, 10.0)
        path = os.path.join(tmp, "window.wav")
        with wave.open(path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(48_000)
            w.writeframes(np.round(np.clip(x[first:last] * gain, -1, 1) * 32767).astype("<i2").tobytes())
        run = subprocess.run(["node", peer, model, path, language, "words"], capture_output=True, text=True,
                             check=True)
        words = []
        for text, t0, t1 in json.loads(run.stdout):
            if not text.strip():
                continue
            if text.startswith(" ") or not words:
                words.append([text.strip(), t0, t1])
            else:
                words[-1][0] += text
                words[-1][2] = t1
        heard += [t for t, t0, t1 in words if start <= first + (t0 + t1) / 2 * 48_000 < end]
print(" ".join(heard))
