#!/usr/bin/python3
# A voice helper that speaks Narrelle's frame protocol and misbehaves as FAKE_NARRELLE_MODE says. Every
# command line it reads is appended to FAKE_NARRELLE_LOG.
import json
import math
import os
import signal
import struct
import sys
import time

mode = os.environ.get("FAKE_NARRELLE_MODE", "split")
log = os.environ.get("FAKE_NARRELLE_LOG")
out = sys.stdout.buffer


def frame(kind, payload, split=False):
    data = bytes([kind]) + struct.pack("<I", len(payload)) + payload
    if split:
        for b in data:
            out.write(bytes([b]))
            out.flush()
    else:
        out.write(data)
        out.flush()


def event(obj, split=False):
    frame(1, json.dumps(obj).encode(), split)


def audio(line, seconds, split=False):
    n = int(24000 * seconds)
    samples = [0.4 * math.sin(2 * math.pi * 330 * i / 24000) for i in range(n)]
    frame(2, struct.pack("<i", line) + struct.pack(f"<{n}f", *samples), split)


event({"event": "hello", "pid": os.getpid()})
if mode == "not-reading":
    time.sleep(120)
for raw in sys.stdin:
    if log:
        with open(log, "a") as f:
            f.write(raw)
    cmd = json.loads(raw)
    line = cmd.get("line", 0)
    if cmd["cmd"] == "prepare":
        event({"event": "ready", "model": cmd["model"], "seconds": 0.1})
    elif cmd["cmd"] != "speak":
        continue
    elif mode == "split":
        for _ in range(3):
            audio(line, 0.1, split=True)
        event({"event": "done", "line": line, "audio": 0.3}, split=True)
    elif mode == "hang":
        pass
    elif mode == "silent-after-audio":
        audio(line, 0.1)
    elif mode == "sigkill":
        os.kill(os.getpid(), signal.SIGKILL)
    elif mode == "oversize":
        out.write(bytes([2]) + struct.pack("<I", 9 << 20))
        out.flush()
    elif mode == "bad-audio":
        frame(2, struct.pack("<i", line) + b"\x00\x00")
    elif mode == "garbage":
        frame(1, b'{"event": "done", "line": \xff\xfe}')
    elif mode == "failed":
        event({"event": "failed", "line": line, "model": cmd["model"], "message": "Unbekanntes Modell."})
time.sleep(30)
