# Gives the delayed AAC track of a test movie the priming skip that ffmpeg's mov muxer drops when a track
# starts late: the empty edit becomes START s, the media edit skips SKIP priming samples and ends at END s.
# Usage: movie-priming.py MOVIE START END SKIP
import struct, sys
path, start, end, skip = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
d = bytearray(open(path, 'rb').read())
m = d.find(b'mvhd'); v = d[m + 4]
ts = struct.unpack('>I', d[m + 8 + (16 if v else 8): m + 12 + (16 if v else 8)])[0]
at = 0
while True:
    e = d.find(b'elst', at)
    if e < 0: break
    at = e + 4
    v = d[e + 4]; n = struct.unpack('>I', d[e + 8:e + 12])[0]
    size = 20 if v else 12; fmt = '>QqI' if v else '>IiI'
    rows = [list(struct.unpack(fmt, d[e + 12 + i * size: e + 12 + (i + 1) * size])) for i in range(n)]
    if n == 2 and rows[0][1] == -1 and rows[1][1] == 0:
        rows[0][0] = round(start * ts); rows[1][1] = skip; rows[1][0] = round((end - start) * ts)
        for i, r in enumerate(rows):
            d[e + 12 + i * size: e + 12 + (i + 1) * size] = struct.pack(fmt, *r)
open(path, 'wb').write(d)
