# Which heard words were misheard, and how well a confidence threshold marks them.
# A folder of parts from speak.py (part-N.txt, the sentences; part-N.f32, the audio) and the words heard in
# them, one a line: part, start s, end s, confidence, word (tab-separated, as Tools/WordScores prints them).
# Each part's words are aligned against its sentences by difflib, both normalised as wer.py does; a heard
# word outside the matching blocks (a substitution or an insertion) was misheard.
# Marked: threshold > confidence, the review's rule. Arguments: language, folder, words file, threshold.
# Prints words, misheard, marked, marked and misheard, precision, recall, the share right of the unmarked
# words, minutes of audio, markers per minute and the reliability bins.
import difflib
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wer import normalise  # noqa: E402


def read_words(path):
    words = []
    for line in open(path, encoding="utf-8"):
        part, start, end, confidence, text = line.rstrip("\n").split("\t")
        words.append({"part": int(part), "start": float(start), "end": float(end),
                      "confidence": float(confidence), "text": text})
    return words


def judge(language, folder, words):
    """Sets each word's "right" from the alignment of its part against that part's sentences."""
    for part in sorted({w["part"] for w in words}):
        reference = normalise(open(os.path.join(folder, f"part-{part}.txt"), encoding="utf-8").read(), language)
        heard = [w for w in words if w["part"] == part]
        tokens, owner = [], []
        for i, w in enumerate(heard):
            for t in normalise(w["text"], language):
                tokens.append(t)
                owner.append(i)
            w["right"] = bool(normalise(w["text"], language))
        matched = set()
        for block in difflib.SequenceMatcher(None, reference, tokens, autojunk=False).get_matching_blocks():
            matched.update(range(block.b, block.b + block.size))
        for j, i in enumerate(owner):
            if j not in matched:
                heard[i]["right"] = False
    return words


def minutes(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) / 4 / 48000
               for f in os.listdir(folder) if f.endswith(".f32")) / 60


def reliability(words, score, bins=4):
    """[mean score, share right, words] for bins of equal count by score: on a calibrated scale the two agree."""
    ordered = sorted(words, key=lambda w: w[score])
    out = []
    for b in range(bins):
        chunk = ordered[b * len(ordered) // bins:(b + 1) * len(ordered) // bins]
        if chunk:
            out.append([sum(w[score] for w in chunk) / len(chunk), sum(w["right"] for w in chunk) / len(chunk),
                        len(chunk)])
    return out


def figures(words, threshold, spoken_minutes, score="confidence"):
    marked = [w for w in words if threshold > w[score]]
    unmarked = [w for w in words if not threshold > w[score]]
    misheard = [w for w in words if not w["right"]]
    hit = [w for w in marked if not w["right"]]
    return {"words": len(words), "misheard": len(misheard), "marked": len(marked), "marked_misheard": len(hit),
            "precision": len(hit) / len(marked) if marked else None,
            "recall": len(hit) / len(misheard) if misheard else None,
            "unmarked_right": sum(w["right"] for w in unmarked) / len(unmarked) if unmarked else None,
            "minutes": spoken_minutes, "per_minute": len(marked) / spoken_minutes,
            "reliability": reliability(words, score)}


if __name__ == "__main__":
    language, folder, path, threshold = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    words = judge(language, folder, read_words(path))
    print(json.dumps(figures(words, threshold, minutes(folder))))
