#!/usr/bin/env python3
"""ipc_raw_client.py: sends hand-made frames to the app's command socket and prints what comes back.

  ipc_raw_client.py SOCKET [--token-file F] [--dribble SECONDS] [--timeout SECONDS] FRAME...

FRAME is a JSON text sent as one frame (every "$TOKEN" replaced by the token file's content), "len:N" for a
bare length prefix of N, or "hex:..." for raw bytes. --dribble sends one byte at a time with that pause.
Each frame received is printed as its payload on one line, then "EOF" when the app closed the connection
(or "TIMEOUT" when nothing more came in time).
"""
import argparse
import socket
import struct
import sys
import time


def frames(args, token):
    for item in args.frames:
        if item.startswith("len:"):
            yield struct.pack(">I", int(item[4:]))
        elif item.startswith("hex:"):
            yield bytes.fromhex(item[4:])
        else:
            payload = item.replace("$TOKEN", token).encode()
            yield struct.pack(">I", len(payload)) + payload


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("socket")
    parser.add_argument("--token-file")
    parser.add_argument("--dribble", type=float, default=0)
    parser.add_argument("--timeout", type=float, default=10)
    parser.add_argument("frames", nargs="*")
    args = parser.parse_intermixed_args()
    token = open(args.token_file).read().strip() if args.token_file else ""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(args.socket)
    s.settimeout(args.timeout)
    try:
        for data in frames(args, token):
            if args.dribble > 0:
                for i in range(len(data)):
                    s.sendall(data[i:i + 1])
                    time.sleep(args.dribble)
            else:
                s.sendall(data)
    except (BrokenPipeError, ConnectionResetError):
        pass  # the app refused early; its answer is still worth reading

    def read(n):
        b = b""
        while len(b) < n:
            c = s.recv(n - len(b))
            if not c:
                return None
            b += c
        return b

    try:
        while True:
            head = read(4)
            if head is None:
                print("EOF")
                break
            payload = read(struct.unpack(">I", head)[0])
            if payload is None:
                print("EOF")
                break
            print(payload.decode("utf-8", "replace"), flush=True)
    except socket.timeout:
        print("TIMEOUT")
    except ConnectionResetError:
        print("EOF")


if __name__ == "__main__":
    main()
