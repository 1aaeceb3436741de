#!/usr/bin/python3
"""Scores the saved filler plans of blind-corpus-plans against the blind corpus' manifests.

Usage: score.py [--ticked] CORPUS_DIR PLANS_DIR [MODE ...]     (modes: sound, app, whisper; default all found)

--ticked counts every candidate as cut, the unsure ones as if the user had ticked them all.

A filler counts as removed when the chosen cuts on its microphone cover at least 80 % of its span; a word counts as
cut when any chosen cut on its microphone (its own in-place cuts and every gap-closing cut) overlaps its span by a
sample or more. Prints Markdown tables.
"""
import glob
import json
import os
import sys
from collections import defaultdict


def covered(cuts, a, b):
    parts = sorted((max(a, lo), min(b, hi)) for lo, hi in cuts if lo < b and a < hi)
    total, reach = 0, a
    for lo, hi in parts:
        lo = max(lo, reach)
        if hi > lo:
            total += hi - lo
            reach = hi
    return total


TICKED = "--ticked" in sys.argv
if TICKED:
    sys.argv.remove("--ticked")


def cuts_per_mic(candidates, mics):
    out = [[] for _ in range(mics)]
    for c in candidates:
        if not (c["chosen"] or TICKED):
            continue
        for m in range(mics):
            if not c["in_place"] or c["mic"] == m:
                out[m].append(tuple(c["cut"]))
    return out


def main():
    corpus, plans_dir = sys.argv[1], sys.argv[2]
    manifests = {}
    for path in sorted(glob.glob(os.path.join(corpus, "*.json"))):
        if os.path.basename(path) != "summary.json":
            m = json.load(open(path, encoding="utf-8"))
            manifests[m["name"]] = m
    modes = sys.argv[3:] or [m for m in ("sound", "app", "whisper")
                             if glob.glob(os.path.join(plans_dir, "*.%s.plans.json" % m))]
    removed = defaultdict(lambda: defaultdict(int))      # (mode, setting) -> (lang, source, voice, kind) -> n
    totals = defaultdict(int)
    twice = defaultdict(int)
    cut_words = defaultdict(list)                         # (mode, setting) -> ["text@s (ms)"]
    heard = {}
    for mode in modes:
        for name, m in manifests.items():
            path = os.path.join(plans_dir, "%s.%s.plans.json" % (name, mode))
            if not os.path.exists(path):
                sys.exit("score.py: %s is missing" % path)
            saved = json.load(open(path, encoding="utf-8"))
            heard[(mode, name)] = saved["words_recognized"]
            for plan in saved["plans"]:
                setting = (plan["sensitivity"], plan["close_gaps"])
                cuts = cuts_per_mic(plan["candidates"], len(m["mics"]))
                for f in m["fillers"]:
                    key = (m["language"], f["source"], f["voice"], f["kind"])
                    if mode == modes[0] and setting == ("normal", True):
                        totals[key] += 1
                    if covered(cuts[f["mic"]], f["start"], f["end"]) * 5 >= (f["end"] - f["start"]) * 4:
                        removed[(mode, setting)][key] += 1
                    under = sum(1 for c in plan["candidates"] if (c["chosen"] or TICKED) and c["mic"] == f["mic"]
                                and c["sound"][0] < f["end"] and f["start"] < c["sound"][1])
                    twice[(mode, setting)] += 1 if under > 1 else 0
                for w in m["words"]:
                    gone = covered(cuts[w["mic"]], w["start"], w["end"])
                    if gone > 0:
                        cut_words[(mode, setting)].append("%s: \"%s\"@%.2f s %d ms" % (
                            name, w["text"], w["start"] / 48000, round(gone / 48)))
    for mode in modes:
        missing = [n for n in manifests if mode != "sound" and not heard[(mode, n)]]
        if missing:
            print("**%s: no words recognised in %s**\n" % (mode, ", ".join(missing)))

    default = ("normal", True)   # the previews open with "normal", closing gaps
    header = [m for m in modes]
    print("Fillers removed at the default settings (normal, closing gaps), per engine, voice and kind:\n")
    print("| language | engine | voice | kind | fillers | " + " | ".join(header) + " |")
    print("|---|---|---|---|---|" + "---|" * len(header))
    for key in sorted(totals):
        print("| %s | %s | %s | %s | %d | " % (key + (totals[key],)) +
              " | ".join(str(removed[(mode, default)][key]) for mode in modes) + " |")
    for label, pick in (("German", lambda k: k[0] == "de"), ("English", lambda k: k[0] == "en"),
                        ("espeak-ng", lambda k: k[1] == "espeak"), ("piper", lambda k: k[1] == "piper"),
                        ("held vowels", lambda k: k[1] == "synthetic"), ("all", lambda k: True)):
        n = sum(v for k, v in totals.items() if pick(k))
        cells = []
        for mode in modes:
            r = sum(v for k, v in removed[(mode, default)].items() if pick(k))
            cells.append("%d (%d %%)" % (r, round(100 * r / n)) if n else "–")
        print("| **%s** | | | | %d | %s |" % (label, n, " | ".join(cells)))

    print("\nEvery setting: fillers removed of %d, fillers under two chosen candidates, words cut:\n"
          % sum(totals.values()))
    print("| mode | sensitivity | gaps | removed | counted twice | words cut |")
    print("|---|---|---|---|---|---|")
    for mode in modes:
        for sensitivity in ("streng", "normal", "locker"):
            for gaps in (False, True):
                s = (mode, (sensitivity, gaps))
                print("| %s | %s | %s | %d | %d | %d |" % (mode, sensitivity, "closed" if gaps else "in place",
                                                       sum(removed[s].values()), twice[s], len(cut_words[s])))
    print("\nWords cut:\n")
    for mode in modes:
        for sensitivity in ("streng", "normal", "locker"):
            for gaps in (False, True):
                words = cut_words[(mode, (sensitivity, gaps))]
                if words:
                    print("- %s, %s, %s: %s" % (mode, sensitivity, "closing gaps" if gaps else "in place",
                                                "; ".join(words)))


if __name__ == "__main__":
    main()
