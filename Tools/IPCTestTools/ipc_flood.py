#!/usr/bin/env python3
"""ipc_flood.py: a misbehaving client of the app's command socket, for tests and by hand.

  ipc_flood.py SOCKET hold COUNT       opens COUNT connections and never says hello
  ipc_flood.py SOCKET reconnect        connects again and again, keeping the last eight open
  ipc_flood.py SOCKET wendmoor PATH    starts the real Wendmoor (PATH) with --check again and again and
                                       kills each one as soon as it holds a socket: before, during or just
                                       after its hello, as a client that crashes or is ended at once

It prints "ready" once the flood is under way and keeps it up until its standard input ends; the wendmoor
flood then prints how its processes ended ("killed=N exit0=N exit1=N").
"""
import os
import signal
import socket
import subprocess
import sys
import threading
import time


def connect(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(2)
    try:
        s.connect(path)
    except OSError:
        s.close()
        return None
    return s


def holds_socket(pid):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:"):
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def wendmoor_loop(executable, stop, ended):
    while not stop.is_set():
        process = subprocess.Popen([executable, "--check"], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Killed at its first socket, or after 50 ms if it never opens one in time.
        until = time.monotonic() + 0.05
        while process.poll() is None and not holds_socket(process.pid) and time.monotonic() < until:
            pass
        if process.poll() is None:
            process.send_signal(signal.SIGKILL)
        code = process.wait()
        key = "killed" if code == -signal.SIGKILL else f"exit{code}"
        ended[key] = ended.get(key, 0) + 1


def main():
    path, mode = sys.argv[1], sys.argv[2]
    held = []
    stop = threading.Event()
    ended = {}
    worker = None
    if mode == "hold":
        for _ in range(int(sys.argv[3])):
            s = connect(path)
            if s is not None:
                held.append(s)
    elif mode == "wendmoor":
        worker = threading.Thread(target=wendmoor_loop, args=(sys.argv[3], stop, ended), daemon=True)
        worker.start()
        stop.wait(0.3)
    else:
        def loop():
            while not stop.is_set():
                s = connect(path)
                if s is not None:
                    held.append(s)
                while len(held) > 8:
                    held.pop(0).close()

        worker = threading.Thread(target=loop, daemon=True)
        worker.start()
        stop.wait(0.3)
    print("ready", flush=True)
    sys.stdin.read()
    stop.set()
    if mode == "wendmoor":
        worker.join(5)
        print(" ".join(f"{key}={count}" for key, count in sorted(ended.items())), flush=True)


main()
