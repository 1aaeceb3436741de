#!/usr/bin/env python3
"""Whether OCR text (standard input) holds NEEDLE as tesseract may read it: letters it confuses (0/O/D, 1/l/I,
5/S, 8/B, 9/g, 6/b, 2/Z) count as one, spaces are ignored, and one more character may be misread, dropped or
added, two in a needle of twelve or more (tesseract read the "a0" of a build hash "280" in an about box). A
build hash of another commit differs in most of its characters, so it still fails.
Usage: ocr_match.py NEEDLE < text    (exit 0: found, 1: not found)"""
import sys

CLASSES = ["0ODQo", "1lIi|!j", "2Zz", "5Ss$", "6bG", "8B&", "9gq", "(\x7b", ")\x7d"]
FOLD = {c: group[0] for group in CLASSES for c in group}


def fold(text):
    return "".join(FOLD.get(c, c) for c in text if not c.isspace())


def distance_in(needle, text):
    """The fewest edits that turn NEEDLE into some part of TEXT (an approximate substring search)."""
    previous = list(range(len(needle) + 1))
    best = previous[-1]
    for t in text:
        current = [0]
        for i, n in enumerate(needle, 1):
            current.append(min(previous[i] + 1, current[i - 1] + 1, previous[i - 1] + (n != t)))
        best = min(best, current[-1])
        previous = current
    return best


def main():
    needle = fold(sys.argv[1])
    allowed = 2 if len(needle) >= 12 else 1 if len(needle) >= 6 else 0
    found = any(distance_in(needle, fold(line)) <= allowed for line in sys.stdin.read().splitlines())
    sys.exit(0 if found else 1)


if __name__ == "__main__":
    main()
