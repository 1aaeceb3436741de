#!/usr/bin/python3
"""The review's "Unsicher erkannt" marks against the words whisper misheard, on speech with a known script.

Usage:
  calibrate.py tuning DIR [held-out]           the tuning corpus (Tests/Support/CleanupCorpus) as conversations;
                                               held-out: the same kinds with seeds the thresholds never saw
  calibrate.py words DIR MODEL_FILE TAG [JOBS] each conversation's kept words (review-mark-words), NAME.TAG.tsv
  calibrate.py score DIR TAG [THRESHOLD GAP]   precision and recall per language over the thresholds; rows an hour

A conversation is either a folder NAME/ of the cleanup-corpus tool (track1.f32 …, layout.tsv) or a manifest
NAME.json of Tests/CleanupCorpusBlind beside its WAV files. Each track's kept words are aligned to that
microphone's own script words by edit distance (normalised as Tests/RealSpeechTests/wer.py does); a heard word
with a token substituted or inserted is misheard (a bleed word kept on the wrong track too). Heard words lying
mostly over a filler of that microphone are the cleanup's matter and left out. Marked: the threshold above the
word's confidence, or the stage's room-tone mark. Rows: a track's marked words, one after the other, join one row
while the gap from one to the next is at most GAP seconds (-1: a row each, as before), over each language's conversations played one after
the other as one episode (microphone k on track k); rows an hour = rows / the episode's length.
"""
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "Tests", "RealSpeechTests"))
from wer import normalise  # noqa: E402

RATE = 48000
# The tuning corpus: language, speakers, seed, bleed dB, glued fillers, spoken fillers; 60 s each.
TUNING = [(lang, speakers, seed, bleed, glued, spoken)
          for lang in ("de", "en")
          for speakers, seed, bleed, glued, spoken in ((2, 1, -20, 0, 0), (2, 2, -6, 1, 0), (3, 3, -12, 0, 1),
                                                       (3, 4, -20, 1, 1), (2, 5, -12, 0, 1))]


def build_bin(name):
    return os.path.join(os.environ.get("BUILD", os.path.join(ROOT, "build")), "bin", name)


def conversations(folder):
    """name -> {language, frames, tracks: [f32 path], script: [[(text, start, end)]], fillers: [[(start, end)]]}"""
    out = {}
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        if os.path.isdir(path) and os.path.exists(os.path.join(path, "layout.tsv")):
            language = entry.split("-")[0]
            tracks = sorted((f for f in os.listdir(path) if f.startswith("track") and f.endswith(".f32")),
                            key=lambda f: int(f[5:-4]))
            script = [[] for _ in tracks]
            fillers = [[] for _ in tracks]
            for line in open(os.path.join(path, "layout.tsv"), encoding="utf-8"):
                kind, track, start, end, text = line.rstrip("\n").split("\t")
                t = int(track) - 1
                if kind == "word":
                    script[t].append((text, int(start), int(end)))
                elif kind == "filler":
                    fillers[t].append((int(start), int(end)))
            frames = os.path.getsize(os.path.join(path, tracks[0])) // 4
            out[entry] = {"language": language, "frames": frames, "script": script, "fillers": fillers,
                          "tracks": [os.path.join(path, t) for t in tracks]}
        elif entry.endswith(".json") and entry != "summary.json":
            m = json.load(open(path, encoding="utf-8"))
            n = len(m["mics"])
            script = [[(w["text"], w["start"], w["end"]) for w in m["words"] if w["mic"] == k] for k in range(n)]
            fillers = [[(f["start"], f["end"]) for f in m["fillers"] if f["mic"] == k] for k in range(n)]
            tracks = []
            for mic in m["mics"]:
                wav = os.path.join(folder, mic["file"])
                f32 = wav[:-4] + ".f32"
                if not os.path.exists(f32):
                    import numpy as np
                    from scipy.io import wavfile
                    rate, data = wavfile.read(wav)
                    assert rate == RATE and data.ndim == 1
                    (data.astype(np.float32) / 32768).astype("<f4").tofile(f32)
                tracks.append(f32)
            out[m["name"]] = {"language": m["language"], "frames": m["length"], "script": script,
                              "fillers": fillers, "tracks": tracks}
    return out


def make_tuning(folder, held_out=False):
    os.makedirs(folder, exist_ok=True)
    for lang, speakers, seed, bleed, glued, spoken in TUNING:
        seed += 10 if held_out else 0
        name = f"{lang}-{speakers}mic-s{seed}"
        subprocess.run([build_bin("cleanup-corpus"), os.path.join(folder, name), lang, "60", str(speakers),
                        str(seed), str(bleed), str(glued), str(spoken)], check=True)


def words(folder, model, tag, jobs):
    locales = {"de": "de-DE", "en": "en-US"}

    def one(item):
        name, c = item
        out = os.path.join(folder, f"{name}.{tag}.tsv")
        if os.path.exists(out):
            return name, 0
        run = subprocess.run([build_bin("review-mark-words"), locales[c["language"]], model, out + ".part"] +
                             c["tracks"], capture_output=True, text=True)
        if run.returncode == 0:
            os.replace(out + ".part", out)
        sys.stderr.write(f"{name}: {run.returncode} {run.stderr[-300:]}\n")
        return name, run.returncode

    with ThreadPoolExecutor(jobs) as pool:
        failed = [n for n, rc in pool.map(one, conversations(folder).items()) if rc != 0]
    if failed:
        sys.exit("failed: " + " ".join(failed))


def read_heard(path, tracks):
    heard = [[] for _ in range(tracks)]
    for line in open(path, encoding="utf-8"):
        t, start, end, confidence, guessed, text = line.rstrip("\n").split("\t")
        heard[int(t)].append({"start": int(start), "end": int(end), "confidence": float(confidence),
                              "guessed": guessed == "1", "text": text})
    return heard


def misheard_tokens(reference, tokens):
    """Indices of heard tokens substituted or inserted in a least-edit alignment to the reference."""
    n, m = len(reference), len(tokens)
    d = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        d[i][0] = i
    for j in range(m + 1):
        d[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (reference[i - 1] != tokens[j - 1]))
    wrong, i, j = set(), n, m
    while i > 0 or j > 0:
        if i > 0 and j > 0 and d[i][j] == d[i - 1][j - 1] + (reference[i - 1] != tokens[j - 1]):
            if reference[i - 1] != tokens[j - 1]:
                wrong.add(j - 1)
            i, j = i - 1, j - 1
        elif j > 0 and d[i][j] == d[i][j - 1] + 1:
            wrong.add(j - 1)
            j -= 1
        else:
            i -= 1
    return wrong


def tokens_of(text, language):
    # "Großmutter" and "Grossmutter" are one word.
    return [t.replace("ß", "ss") for t in normalise(text, language)]


def judged(c, heard):
    """Each track's scored words, each with "right"; words mostly over a filler left out."""
    out = []
    for t, words_ in enumerate(heard):
        kept = []
        for w in words_:
            over = sum(max(0, min(w["end"], b) - max(w["start"], a)) for a, b in c["fillers"][t])
            if 2 * over <= w["end"] - w["start"]:
                kept.append(w)
        reference = [tok for text, _, _ in c["script"][t] for tok in tokens_of(text, c["language"])]
        tokens, owner = [], []
        for i, w in enumerate(kept):
            toks = tokens_of(w["text"], c["language"])
            w["right"] = bool(toks)
            for tok in toks:
                tokens.append(tok)
                owner.append(i)
        for j in misheard_tokens(reference, tokens):
            kept[owner[j]]["right"] = False
        out.append(kept)
    return out


def marked(w, threshold):
    return w["guessed"] or threshold > w["confidence"]


def rows(tracks, threshold, gap):
    count = 0
    for words_ in tracks:
        last = None
        for w in words_:
            if not marked(w, threshold):
                continue
            if last is None or w["start"] - last > gap * RATE:
                count += 1
            last = w["end"]
    return count


def score(folder, tag, fixed=None):
    by_language = {}
    for name, c in conversations(folder).items():
        path = os.path.join(folder, f"{name}.{tag}.tsv")
        if not os.path.exists(path):
            continue
        # Rows count all words the track kept (fillers included: they are marked alike).
        heard = read_heard(path, len(c["tracks"]))
        entry = by_language.setdefault(c["language"], {"scored": [], "all": [], "seconds": 0, "names": []})
        entry["scored"].extend(judged(c, heard))
        # The language's conversations one after the other as one episode: microphone k on track k.
        offset = round(entry["seconds"] * RATE)
        for k, words_ in enumerate(heard):
            while len(entry["all"]) <= k:
                entry["all"].append([])
            entry["all"][k].extend(dict(w, start=w["start"] + offset, end=w["end"] + offset) for w in words_)
        entry["seconds"] += c["frames"] / RATE
        entry["names"].append(name)
    report = {}
    for language, e in sorted(by_language.items()):
        flat = [w for t in e["scored"] for w in t]
        wrong = sum(not w["right"] for w in flat)

        def pr(threshold):
            m = [w for w in flat if marked(w, threshold)]
            hit = sum(not w["right"] for w in m)
            return (hit / len(m) if m else 0.0), (hit / wrong if wrong else 0.0), len(m)

        sweep = []
        for k in range(0, 57):
            threshold = round(0.20 + 0.0125 * k, 4)
            p, r, n = pr(threshold)
            sweep.append({"threshold": threshold, "precision": round(p, 3), "recall": round(r, 3), "marked": n})
        # The threshold that serves both: the largest of the smaller of precision and recall.
        best = max(sweep, key=lambda s: (min(s["precision"], s["recall"]), s["precision"] + s["recall"]))
        hours = e["seconds"] / 3600
        rows_by_gap = {g: round(rows(e["all"], best["threshold"], g) / hours) for g in (0, 5, 10, 20, 30, 45, 60)}
        out = {"conversations": len(e["names"]), "minutes": round(e["seconds"] / 60, 2), "words": len(flat),
               "misheard": wrong, "best": best, "rows_per_hour_by_gap": rows_by_gap, "sweep": sweep}
        for label, threshold in (("at 0.65", 0.65),) + ((("at chosen", fixed[language]),) if fixed else ()):
            p, r, n = pr(threshold)
            out[label] = {"threshold": threshold, "precision": round(p, 3), "recall": round(r, 3), "marked": n,
                          "marks_per_hour": round(n / hours),
                          "rows_per_hour": {g: round(rows(e["all"], threshold, g) / hours)
                                            for g in ((-1, fixed["gap"]) if fixed else (-1,))}}
        report[language] = out
    return report


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "tuning":
        make_tuning(sys.argv[2], len(sys.argv) > 3 and sys.argv[3] == "held-out")
    elif command == "words":
        words(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]) if len(sys.argv) > 5 else 3)
    elif command == "score":
        fixed = json.loads(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4] != "--sweep" else None
        report = score(sys.argv[2], sys.argv[3], fixed)
        if "--sweep" not in sys.argv:
            for r in report.values():
                del r["sweep"]
        print(json.dumps(report, indent=1))
    else:
        sys.exit(__doc__)
