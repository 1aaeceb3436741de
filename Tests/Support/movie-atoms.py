#!/usr/bin/env python3
"""Prints the top-level atoms of a QuickTime/MP4 file in file order, one type a line."""
import struct
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
at = 0
while at + 8 <= len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    if size == 1:
        size = struct.unpack(">Q", data[at + 8:at + 16])[0]
    elif size == 0:
        size = len(data) - at
    if size < 8:
        sys.exit("bad atom at %d" % at)
    print(kind.decode("latin-1"))
    at += size
