#!/usr/bin/python3
"""Presentation values of the black frames of an export, enumerated with exact fractions.

Input lines: NUM DEN LOWER UPPER followed by pairs of gap bounds (sample frames at 48 kHz). Output lines:
the values k * DEN of every frame k whose time k * DEN / NUM seconds lies in a gap clipped to the export
range [LOWER, UPPER), ascending."""
import sys
from fractions import Fraction


def values(num, den, lower, upper, gaps):
    pieces = [(max(a, lower), min(b, upper)) for a, b in gaps]
    pieces = [(a, b) for a, b in pieces if a < b]
    out = []
    k = 0
    while True:
        position = Fraction(k * den * 48000, num)
        if position >= upper:
            return out
        if any(a <= position < b for a, b in pieces):
            out.append(k * den)
        k += 1


for line in open(sys.argv[1]):
    n = [int(x) for x in line.split()]
    num, den, lower, upper, rest = n[0], n[1], n[2], n[3], n[4:]
    gaps = list(zip(rest[0::2], rest[1::2]))
    print(" ".join(str(v) for v in values(num, den, lower, upper, gaps)))
