#!/usr/bin/env python3
# How a track's windows are best split among whisper-words helpers: the 16 kHz WAV cut into 25 s windows (no
# context), heard from one queue by HELPERS helpers with THREADS threads each. Prints wall and CPU time and the
# real-time factor; writes the words heard to OUT when given (for Tests/RealSpeechTests/wer.py).
# Usage: taskset -c 0-3 whisper_split.py WHISPER-WORDS BINDING MODEL WAV HELPERS THREADS [OUT]
import json
import resource
import subprocess
import sys
import tempfile
import threading
import time
import wave

program, binding, model, wav = sys.argv[1:5]
helpers, threads = int(sys.argv[5]), int(sys.argv[6])
source = wave.open(wav)
rate, frames = source.getframerate(), source.getnframes()
data = source.readframes(frames)
step = 25 * rate
folder = tempfile.mkdtemp(prefix="whisper-split-")
files = []
for k, at in enumerate(range(0, frames, step)):
    name = f"{folder}/w{k}.wav"
    with wave.open(name, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(data[at * 2:(at + step) * 2])
    files.append(name)
queue, lock, texts = list(files), threading.Lock(), {}


def work():
    helper = subprocess.Popen([program, binding], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    while True:
        with lock:
            if not queue:
                break
            name = queue.pop(0)
        request = {"path": name, "language": "de", "model": model, "threads": threads}
        helper.stdin.write(json.dumps(request) + "\n")
        helper.stdin.flush()
        answer = {"working": True}
        while "working" in answer:
            answer = json.loads(helper.stdout.readline())
        texts[name] = " ".join(s["text"].strip() for s in answer.get("segments", []))
    helper.stdin.close()
    helper.wait()


began = time.time()
workers = [threading.Thread(target=work) for _ in range(helpers)]
for w in workers:
    w.start()
for w in workers:
    w.join()
wall = time.time() - began
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
seconds = frames / rate
print(f"{helpers} x {threads}: {seconds:.0f} s of sound, wall {wall:.1f} s, "
      f"CPU {usage.ru_utime + usage.ru_stime:.1f} s, real time {wall / seconds:.3f}")
if len(sys.argv) > 7:
    with open(sys.argv[7], "w") as out:
        out.write(" ".join(texts[f] for f in files))
