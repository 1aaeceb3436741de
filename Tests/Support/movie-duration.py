#!/usr/bin/env python3
# Stretches the picture track of a one-track movie with uniform sample durations to SECONDS, in its media
# header and its sample table, and drops its edit list. Usage: movie-duration.py MOVIE SECONDS
import struct
import sys

path, seconds = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, 'rb').read())
i = data.find(b'mdhd')
struct.pack_into('>II', data, i + 16, 1000, seconds * 1000)
i = data.find(b'stts')
count = struct.unpack_from('>I', data, i + 12)[0]
struct.pack_into('>I', data, i + 16, seconds * 1000 // count)
i = data.find(b'edts')
if i >= 0:
    data[i:i + 4] = b'free'
open(path, 'wb').write(data)
