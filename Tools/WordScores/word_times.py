#!/usr/bin/python3
"""How far a recogniser's word times lie from the known word boundaries of a cleanup corpus.

word_times.py LAYOUT.tsv WORDS.tsv [TRACK]
LAYOUT.tsv: cleanup-corpus' spans (kind, track, first, end frame, text); WORDS.tsv: word-scores' lines
(file index, start, end, confidence, word). The heard words are matched to the spoken ones in order
(longest matching runs of equal words); the start and end errors of the matched pairs are printed.
"""
import difflib
import re
import sys


def key(word):
    return re.sub(r"[^\w]", "", word.lower())


def main():
    track = sys.argv[3] if len(sys.argv) > 3 else "1"
    spoken = []
    for line in open(sys.argv[1], encoding="utf-8"):
        kind, on, first, end, *text = line.rstrip("\n").split("\t")
        if kind == "word" and on == track:
            for w in (text[0] if text else "").split():
                spoken.append((int(first) / 48000, int(end) / 48000, key(w)))
    heard = []
    for line in open(sys.argv[2], encoding="utf-8"):
        _, start, end, _, word = line.rstrip("\n").split("\t", 4)
        heard.append((float(start), float(end), key(word)))
    # A corpus entry of two words ("for a") carries one span: only single words are scored.
    matcher = difflib.SequenceMatcher(None, [s[2] for s in spoken], [h[2] for h in heard], autojunk=False)
    starts, ends = [], []
    for a, b, n in matcher.get_matching_blocks():
        for i in range(n):
            s, h = spoken[a + i], heard[b + i]
            starts.append(abs(h[0] - s[0]) * 1000)
            ends.append(abs(h[1] - s[1]) * 1000)
    if not starts:
        print("no heard word matches a spoken one")
        return 1
    starts.sort()
    ends.sort()

    def at(values, q):
        return values[min(len(values) - 1, int(q * len(values)))]

    print(f"{len(starts)} of {len(spoken)} spoken words matched ({len(heard)} heard)")
    for name, values in (("start", starts), ("end", ends)):
        print(f"{name}: median {at(values, 0.5):.0f} ms, 90th percentile {at(values, 0.9):.0f} ms, "
              f"within 50 ms {sum(v <= 50 for v in values) / len(values):.0%}, max {values[-1]:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
