# Refits the calibration of pocketsphinx's word scores (Sources/Platform/Speech/WordConfidence.cpp) and
# prints its figures. The tuning speech is Tests/RealSpeechTests/Fixtures/english-podcast.txt in two pairs
# of espeak-ng voices; the held-out speech is english-review.txt (other sentences) in the voices of the
# review test and in a third pair. With --whisper MODEL, whisper-words' scores instead: the tuning speech is
# german-podcast.txt and english-podcast.txt in a pair each, the held-out speech german-podcast.txt in another
# pair and english-review.txt. Each heard word is judged right or misheard against its sentences
# (word_marks.py); the share right as a function of the raw score is fitted by pool-adjacent-violators
# over ten bins of equal count, each knot a bin's mean raw score and its pooled share.
# Arguments: the word-scores program, a work folder [--whisper MODEL]. Prints the knots as C++ and the figures
# as JSON.
import json
import os
import subprocess
import sys

tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tests", "RealSpeechTests")
sys.path.insert(0, tests)
from word_marks import figures, judge, minutes, read_words  # noqa: E402

program, work = sys.argv[1], sys.argv[2]
whisper = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--whisper" else None
fixtures = os.path.join(tests, "Fixtures")
sets = {
    "tuning": [("english-podcast.txt", "en-us", "en-us+f2"), ("english-podcast.txt", "en-gb", "en-us+m3")],
    "held-out": [("english-review.txt", "en-us", "en-us+f2"), ("english-review.txt", "en-gb-x-rp", "en-us+f4")],
}
if whisper:
    sets = {
        "tuning": [("german-podcast.txt", "de+m1", "de+f2"), ("english-podcast.txt", "en-us", "en-us+f2")],
        "held-out": [("german-podcast.txt", "de+m3", "de+f4"), ("english-review.txt", "en-gb-x-rp", "en-us+f4")],
    }
thresholds = [0.65]  # the default preset's lowWordConfidence and the studio's


def heard(script, first, second):
    folder = os.path.join(work, f"{os.path.splitext(script)[0]}-{first}-{second}")
    os.makedirs(folder, exist_ok=True)
    count = int(subprocess.run([sys.executable, os.path.join(tests, "speak.py"), os.path.join(fixtures, script),
                                first, second, folder], check=True, capture_output=True, text=True).stdout)
    parts = [os.path.join(folder, f"part-{n}.f32") for n in range(count)]
    with open(os.path.join(folder, "words.tsv"), "w", encoding="utf-8") as out:
        language = "de" if script.startswith("german") else "en"
        recogniser = ["--whisper", whisper] if whisper else []
        subprocess.run([program, "--raw", *recogniser, "de-DE" if language == "de" else "en-US", *parts], check=True,
                       stdout=out)
    words = judge(language, folder, read_words(os.path.join(folder, "words.tsv")))
    return words, minutes(folder)


def fit(words, bins=10):
    ordered = sorted(words, key=lambda w: w["confidence"])
    groups = []
    for b in range(bins):
        chunk = ordered[b * len(ordered) // bins:(b + 1) * len(ordered) // bins]
        groups.append([sum(w["confidence"] for w in chunk), sum(w["right"] for w in chunk), len(chunk)])
    pooled = []  # pool-adjacent-violators: merge a bin into the one before while its share is lower
    for g in groups:
        pooled.append(g)
        while len(pooled) > 1 and pooled[-1][1] / pooled[-1][2] <= pooled[-2][1] / pooled[-2][2]:
            last = pooled.pop()
            pooled[-1] = [a + b for a, b in zip(pooled[-1], last)]
    return [(s / n, r / n) for s, r, n in pooled]


def calibrated(knots, raw):
    if raw <= knots[0][0]:
        return knots[0][1]
    if raw >= knots[-1][0]:
        return knots[-1][1]
    for (x0, y0), (x1, y1) in zip(knots, knots[1:]):
        if raw <= x1:
            return y0 + (raw - x0) / (x1 - x0) * (y1 - y0)


measured = {}
for name, pairs in sets.items():
    measured[name] = [heard(*pair) for pair in pairs]
knots = fit([w for words, _ in measured["tuning"] for w in words])
table = "whisperKnots" if whisper else "pocketsphinxKnots"
print("constexpr std::array<std::pair<double, double>, %d> %s{{" % (len(knots), table))
print(",\n".join("    {%.3f, %.3f}" % k for k in knots) + "}};")
report = {}
for name, runs in measured.items():
    for (script, first, second), (words, spoken) in zip(sets[name], runs):
        for w in words:
            w["calibrated"] = calibrated(knots, w["confidence"])
        for t in thresholds:
            report[f"{name} {first}/{second} at {t}"] = {
                "raw": figures(words, t, spoken), "calibrated": figures(words, t, spoken, "calibrated")}
print(json.dumps(report, indent=1))
