#!/usr/bin/python3
"""Writes the blind cleanup corpus: per-microphone 48 kHz WAV files and one JSON manifest per conversation.

Usage: generate.py OUTPUT_DIR

Every word and every filler is synthesised alone, trimmed at a fixed threshold and placed with known gaps, so each
span in the manifest is exact in samples.

Engines: espeak-ng (German and English voices and variants at three rates, with its own fillers, each written as
espeak-ng reads it: `espeak-ng --ipa` gives ɛː, ɛːm, øː, həm; ʌm, ʌ, ɜːm, həm), piper's neural voices of
rhasspy/piper-voices run through onnxruntime here (phonemes from `espeak-ng -q --ipa -v <the voice's espeak voice>`,
ids by the voice's phoneme_id_map: "^", then each phoneme followed by the pad "_", then "$"; inputs input,
input_lengths and scales = [noise_scale, length scale, noise_w] from its config; a fixed seed on each noise node),
and synthetic held vowels at the speaker's pitch (held-flat, held-falling, and held-nasal ending in a hum) in half
the conversations. The voices are downloaded from the Hugging Face hub into
$XDG_CACHE_HOME/brisolette-blind-corpus/piper (else ~/.cache/…); onnxruntime is not a Debian package, so the script
makes a pinned venv beside them and runs itself in it. If the venv cannot be made or the hub cannot be reached it
stops with exit code 2, saying which, before it writes any file. The output is the same byte for byte on every run.

Spans: each piece is synthesised at its engine's rate, resampled to 48 kHz by `sox rate -v`, scaled to a fixed peak
and trimmed to the first and last RMS window above the trim threshold; pieces are placed one after the other with
drawn gaps, so a word's span is exactly its first to last placed sample. Fillers are then lowered a little. A lone
piper word that runs on into a long murmur is drawn again, then with "," or "." after it, and the shortest is kept.
Gaps: short ones between words, one long pause in half the sentences, longer ones between turns. Each filler is
placed in one of five ways in turn (PLACEMENTS): paused (a pause before and after), breath (a short gap, a
band-limited noise breath, the filler, a pause), glued-after (straight after the previous word, then a pause),
glued-before (a pause, then straight into the next word) and doubled (two fillers close together, pauses around the
pair). Each microphone carries its own speaker plus every other speaker at the conversation's bleed level,
BLEED_DELAY later, and its own white room tone; speakers never overlap.

NAME.json: sample_rate, length, bleed_db, bleed_delay_samples, room_tone_dbfs, trim_threshold_dbfs, mics (file,
engine, voice, rate), and the lists words (text, mic, start, end), fillers (kind, source, voice, rate, placement,
mic, start, end; held vowels also fall_semitones, seconds), pauses (kind long, turn, before-filler, after-filler or
between-fillers; mic, start, end) and breaths (level_db, mic, start, end). Spans are in samples from the file's
start, end exclusive, on the speaker's own microphone; the same sound is on the others at the bleed level,
bleed_delay_samples later.
"""
import json
import os
import subprocess
import sys
import urllib.request

RATE = 48000
SEED = 184
TRIM_DBFS = -45.0          # a sample window louder than this starts/ends a word
TRIM_WINDOW = 96           # 2 ms RMS windows at 48 kHz
ROOM_DBFS = -55.0          # room tone on every microphone (RMS)
WORD_PEAK_DBFS = -6.0
BLEED_DELAY = 96           # 2 ms acoustic path to the other microphones
HUB = "https://huggingface.co/rhasspy/piper-voices/resolve/main/"
PIPER_VOICES = {
    "en_US-ljspeech-medium": "en/en_US/ljspeech/medium/en_US-ljspeech-medium",
    "en_US-john-medium": "en/en_US/john/medium/en_US-john-medium",
    "en_GB-cori-high": "en/en_GB/cori/high/en_GB-cori-high",
}
VENV_PACKAGES = ["onnxruntime==1.20.1", "onnx==1.17.0", "numpy==1.26.4"]


def fail(message):
    sys.stderr.write("generate.py: " + message + "\n")
    sys.exit(2)


def cache_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "brisolette-blind-corpus")


def ensure_venv():
    """Re-runs this script inside a pinned venv outside the checkout (onnxruntime is not a Debian package)."""
    if os.environ.get("BLIND_CORPUS_IN_VENV") == "1":
        return
    venv = os.path.join(cache_dir(), "venv-ort-1.20.1-onnx-1.17.0")
    python = os.path.join(venv, "bin", "python3")
    stamp = os.path.join(venv, "installed.txt")
    if not os.path.exists(stamp) or open(stamp).read().split() != VENV_PACKAGES:
        try:
            subprocess.run(["/usr/bin/python3", "-m", "venv", "--clear", venv], check=True)
            subprocess.run([python, "-m", "pip", "install", "-q"] + VENV_PACKAGES, check=True)
        except (subprocess.CalledProcessError, OSError) as error:
            fail("cannot create the venv with %s in %s (%s); the package index must be reachable"
                 % (" ".join(VENV_PACKAGES), venv, error))
        with open(stamp, "w") as f:
            f.write("\n".join(VENV_PACKAGES) + "\n")
    env = dict(os.environ, BLIND_CORPUS_IN_VENV="1")
    os.execve(python, [python, os.path.abspath(__file__)] + sys.argv[1:], env)


ensure_venv()

import numpy as np  # noqa: E402  (from the venv)
import onnx  # noqa: E402
import onnxruntime as ort  # noqa: E402


# ---------------------------------------------------------------- engines

def resample(x, rate):
    """sox's rate effect (very high quality), deterministic."""
    if rate == RATE:
        return x.astype(np.float32)
    out = subprocess.run(["sox", "-t", "f32", "-r", str(rate), "-c", "1", "-", "-t", "f32", "-r", str(RATE), "-",
                          "rate", "-v"], input=x.astype(np.float32).tobytes(), capture_output=True, check=True)
    return np.frombuffer(out.stdout, dtype=np.float32).copy()


def espeak_word(text, voice, speed):
    out = subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "--stdout", text],
                         capture_output=True, check=True).stdout
    # a RIFF header of 44 bytes, 16-bit mono at 22,050 Hz
    pcm = np.frombuffer(out[44:], dtype="<i2").astype(np.float32) / 32768.0
    return resample(pcm, 22050)


class Piper:
    def __init__(self, name):
        folder = os.path.join(cache_dir(), "piper")
        os.makedirs(folder, exist_ok=True)
        paths = {}
        for ext in (".onnx", ".onnx.json"):
            path = os.path.join(folder, name + ext)
            if not os.path.exists(path):
                url = HUB + PIPER_VOICES[name] + ext
                try:
                    urllib.request.urlretrieve(url, path + ".part")
                except Exception as error:  # any network or HTTP failure must stop the run
                    fail("cannot download %s (%s); the Hugging Face hub must be reachable" % (url, error))
                os.replace(path + ".part", path)
            paths[ext] = path
        self.config = json.load(open(paths[".onnx.json"], encoding="utf-8"))
        options = ort.SessionOptions()
        options.intra_op_num_threads = 1
        options.inter_op_num_threads = 1
        # onnxruntime's global seed does not reach RandomNormalLike; a seed on each node makes the noise repeatable
        model = onnx.load(paths[".onnx"])
        for n, node in enumerate(node for node in model.graph.node if node.op_type.startswith("Random")):
            node.attribute.append(onnx.helper.make_attribute("seed", float(SEED + n)))
        self.session = ort.InferenceSession(model.SerializeToString(), options, providers=["CPUExecutionProvider"])
        self.espeak_voice = self.config["espeak"]["voice"]
        self.rate = self.config["audio"]["sample_rate"]

    def ids(self, text, ending=""):
        ipa = subprocess.run(["espeak-ng", "-q", "--ipa", "-v", self.espeak_voice, text],
                             capture_output=True, check=True, text=True).stdout
        phonemes = " ".join(ipa.split()) + ending
        table = self.config["phoneme_id_map"]
        ids = list(table["^"]) + list(table["_"])
        for p in phonemes:
            if p in table:
                ids += table[p] + table["_"]
        return ids + list(table["$"])

    def word(self, text, length_scale, ending=""):
        ids = np.array([self.ids(text, ending)], dtype=np.int64)
        inference = self.config["inference"]
        scales = np.array([inference["noise_scale"], length_scale, inference["noise_w"]], dtype=np.float32)
        audio = self.session.run(None, {"input": ids, "input_lengths": np.array([ids.shape[1]], dtype=np.int64),
                                        "scales": scales})[0]
        return resample(audio.reshape(-1), self.rate)


def held_vowel(rng, seconds, f0, fall_semitones, nasal_tail, formants):
    """A voiced vowel: harmonics shaped by formants, pitch falling by fall_semitones, optionally ending in a hum."""
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    pitch = f0 * 2.0 ** (-fall_semitones / 12.0 * t / seconds)
    pitch *= 1.0 + 0.004 * np.sin(2 * np.pi * 5.1 * t + rng.uniform(0, 6.28))   # a little vibrato
    phase = 2 * np.pi * np.cumsum(pitch) / RATE
    nasal_from = int(n * (1 - nasal_tail)) if nasal_tail > 0 else n
    x = np.zeros(n)
    for k in range(1, 40):
        freq = pitch * k
        vowel = sum(a / (1.0 + ((freq - fc) / bw) ** 2) for fc, bw, a in formants)
        hum = 1.0 / (1.0 + ((freq - 250.0) / 80.0) ** 2) + 0.05 / (1.0 + ((freq - 2200.0) / 200.0) ** 2)
        mix = np.where(np.arange(n) < nasal_from, vowel, hum)
        x += np.where(freq < RATE / 2 - 1000, mix, 0) * np.sin(k * phase) / k ** 0.5
    env = np.minimum(1.0, np.minimum(t / 0.03, (seconds - t) / 0.06))
    return (x * env).astype(np.float32)


VOWELS = {  # (centre Hz, bandwidth Hz, weight)
    "ɛː": [(550, 90, 1.0), (1800, 120, 0.5), (2500, 160, 0.25)],
    "ə": [(500, 90, 1.0), (1500, 120, 0.45), (2500, 160, 0.2)],
    "øː": [(400, 80, 1.0), (1500, 120, 0.4), (2200, 160, 0.2)],
    "ʌ": [(650, 90, 1.0), (1200, 120, 0.5), (2600, 160, 0.2)],
    "ɜː": [(520, 90, 1.0), (1400, 120, 0.45), (2500, 160, 0.2)],
}


# ---------------------------------------------------------------- level helpers

def trim(x):
    """First and last 2 ms window whose RMS exceeds TRIM_DBFS after peak normalisation; returns the trimmed part."""
    peak = float(np.max(np.abs(x))) if len(x) else 0.0
    if peak <= 0:
        fail("a synthesised word came out silent")
    x = x * (10 ** (WORD_PEAK_DBFS / 20) / peak)
    windows = len(x) // TRIM_WINDOW
    rms = np.sqrt(np.mean(x[:windows * TRIM_WINDOW].reshape(windows, TRIM_WINDOW) ** 2, axis=1) + 1e-20)
    loud = np.nonzero(20 * np.log10(rms) > TRIM_DBFS)[0]
    if len(loud) == 0:
        fail("a synthesised word has no window above the trim threshold")
    return x[loud[0] * TRIM_WINDOW:(loud[-1] + 1) * TRIM_WINDOW].astype(np.float32)


def breath(rng, seconds, level_db):
    n = int(seconds * RATE)
    noise = rng.standard_normal(n)
    spectrum = np.fft.rfft(noise)
    freqs = np.fft.rfftfreq(n, 1 / RATE)
    spectrum *= np.exp(-((freqs - 1500) / 1200) ** 2) + 0.3 * np.exp(-((freqs - 4000) / 1500) ** 2)
    x = np.fft.irfft(spectrum, n)
    x *= np.sin(np.pi * np.arange(n) / n) ** 2
    x *= 10 ** (level_db / 20) / (np.sqrt(np.mean(x ** 2)) + 1e-20)
    return x.astype(np.float32)


# ---------------------------------------------------------------- content

SENTENCES = {
    "de": [
        "Willkommen zurück zu unserer kleinen Sendung über Gärten und Balkone",
        "Heute sprechen wir über Tomaten die im Winter im Keller reifen",
        "Ich habe letzte Woche drei neue Sorten ausprobiert",
        "Die gelbe Sorte war süß aber ziemlich klein",
        "Das Wichtigste ist eigentlich genug Licht am Fenster",
        "Meine Nachbarin gießt ihre Pflanzen jeden Morgen um sieben",
        "Wir haben dazu viele Fragen von Hörerinnen bekommen",
        "Eine davon kam aus Bremen und war wirklich lustig",
        "Sie wollte wissen ob Musik beim Wachsen hilft",
        "Ehrlich gesagt weiß ich das nicht genau",
        "Am Ende zählt vor allem die Erde und das Wasser",
        "Nächste Woche reden wir dann über Kräuter in der Küche",
    ],
    "en": [
        "Welcome back to our little show about bicycles and long rides",
        "Today we are talking about repairing a flat tyre on the road",
        "I tried three different pumps last weekend",
        "The small one was light but rather slow",
        "The most important thing is a spare tube in your bag",
        "My neighbour rides to work every morning at seven",
        "We got a lot of questions from our listeners",
        "One of them came from Leeds and it was really funny",
        "She wanted to know whether music helps you ride faster",
        "Honestly I do not know the answer to that",
        "In the end it comes down to patience and good brakes",
        "Next week we will talk about riding in the rain",
    ],
}

SPOKEN_FILLERS = {"de": ["äh", "ähm", "öh", "hm"], "en": ["um", "uh", "erm", "hmm"]}
PIPER_FILLERS = ["um", "uh", "erm"]
HELD_KINDS = {  # kind: (vowel, nasal tail share); the fall is drawn per filler
    "de": [("held-flat", "ɛː", 0.0), ("held-falling", "ɛː", 0.0), ("held-nasal", "ə", 0.4)],
    "en": [("held-flat", "ɜː", 0.0), ("held-falling", "ʌ", 0.0), ("held-nasal", "ʌ", 0.4)],
}

# (id, language, speakers as (engine, voice, rate or length scale, f0 for held vowels), bleed dB, held vowels too)
CONVERSATIONS = [
    ("de-2mic-espeak-a", "de", [("espeak", "de", 150, 110), ("espeak", "de+f2", 175, 200)], -30, False),
    ("de-2mic-espeak-b", "de", [("espeak", "de+m3", 200, 100), ("espeak", "de+f4", 150, 210)], -6, True),
    ("de-3mic-espeak", "de", [("espeak", "de", 175, 110), ("espeak", "de+m3", 150, 100),
                              ("espeak", "de+f2", 200, 200)], -20, False),
    ("de-3mic-espeak-held", "de", [("espeak", "de+f4", 175, 210), ("espeak", "de", 200, 115),
                                   ("espeak", "de+m3", 150, 100)], -6, True),
    ("en-2mic-espeak", "en", [("espeak", "en-us", 150, 110), ("espeak", "en-gb+f2", 200, 200)], -20, False),
    ("en-3mic-espeak", "en", [("espeak", "en-gb", 175, 115), ("espeak", "en-us+m3", 200, 100),
                              ("espeak", "en-gb+f2", 150, 205)], -30, True),
    ("en-2mic-piper", "en", [("piper", "en_US-ljspeech-medium", 1.0, 190), ("piper", "en_US-john-medium", 1.1, 105)],
     -6, False),
    ("en-3mic-piper", "en", [("piper", "en_US-john-medium", 0.9, 105), ("piper", "en_GB-cori-high", 1.0, 200),
                             ("piper", "en_US-ljspeech-medium", 1.15, 190)], -20, True),
    ("en-2mic-mixed", "en", [("piper", "en_GB-cori-high", 1.1, 200), ("espeak", "en-us", 175, 110)], -30, False),
    ("en-3mic-mixed", "en", [("espeak", "en-gb+f2", 175, 200), ("piper", "en_US-ljspeech-medium", 0.9, 190),
                             ("piper", "en_US-john-medium", 1.0, 105)], -6, True),
]

PLACEMENTS = ["paused", "breath", "glued-after", "glued-before", "doubled"]


# ---------------------------------------------------------------- one conversation

class Voices:
    def __init__(self):
        self.piper = {}
        self.cache = {}

    def say(self, engine, voice, rate, text):
        key = (engine, voice, rate, text)
        if key not in self.cache:
            if engine == "espeak":
                raw = espeak_word(text, voice, rate)
            else:
                if voice not in self.piper:
                    self.piper[voice] = Piper(voice)
                # a lone word sometimes runs on into a long murmur; draw again (the node seeds advance)
                limit = (0.35 + 0.09 * len(text)) * rate * RATE
                draws = []
                for attempt in range(12):
                    ending = ["", ",", "."][attempt // 4]   # some voices settle on a short word only before a mark
                    draws.append(trim(self.piper[voice].word(text, rate, ending)))
                    if len(draws[-1]) <= limit:
                        break
                raw = min(draws, key=len)
                if len(raw) > 1.5 * limit:
                    fail("piper voice %s gives no plausible length for %r" % (voice, text))
                self.cache[key] = raw
                return raw
            self.cache[key] = trim(raw)
        return self.cache[key]


def build(spec, voices, rng):
    name, language, speakers, bleed_db, with_held = spec
    events = []   # (speaker, start, samples, record or None)
    words, fillers, pauses, breaths = [], [], [], []
    cursor = int(0.8 * RATE)
    sentences = list(SENTENCES[language])
    rng.shuffle(sentences)
    kinds = []

    def place(speaker, audio, record, collection):
        nonlocal cursor
        start = cursor
        events.append((speaker, start, audio))
        if record is not None:
            record.update(mic=speaker, start=start, end=start + len(audio))
            collection.append(record)
        cursor += len(audio)

    def gap(seconds, speaker, kind=None):
        nonlocal cursor
        n = int(round(seconds * RATE))
        if kind is not None:
            pauses.append({"mic": speaker, "start": cursor, "end": cursor + n, "kind": kind})
        cursor += n

    def filler_audio(speaker, index):
        engine, voice, rate, f0 = speakers[speaker]
        choices = [("spoken", t) for t in (PIPER_FILLERS if engine == "piper" else SPOKEN_FILLERS[language])]
        if with_held:
            choices += [("held", k) for k in HELD_KINDS[language]]
        kind, what = choices[index % len(choices)]
        level = float(rng.uniform(-3.0, 0.0))
        if kind == "spoken":
            audio = voices.say(engine, voice, rate, what)
            record = {"kind": what, "source": engine, "voice": voice, "rate": rate, "text": what}
        else:
            held_kind, vowel, nasal = what
            fall = 0.0 if held_kind == "held-flat" else float(rng.uniform(2.0, 7.0))
            if held_kind == "held-nasal":
                fall = float(rng.uniform(0.0, 5.0))
            seconds = float(rng.uniform(0.35, 0.7))
            audio = trim(held_vowel(rng, seconds, f0 * float(rng.uniform(0.95, 1.05)), fall, nasal, VOWELS[vowel]))
            record = {"kind": held_kind, "source": "synthetic", "voice": "held vowel %s" % vowel,
                      "rate": None, "fall_semitones": round(fall, 2), "seconds": round(seconds, 3)}
        return audio * np.float32(10 ** (level / 20)), record

    filler_index = 0
    turn = 0
    target = int(rng.uniform(38, 52) * RATE)
    while cursor < target and sentences:
        speaker = turn % len(speakers)
        engine, voice, rate, _ = speakers[speaker]
        text = sentences.pop().split()
        slots = sorted(rng.choice(np.arange(1, len(text)), size=min(2, len(text) - 1), replace=False).tolist())
        long_pause_at = int(rng.integers(2, len(text))) if rng.random() < 0.5 else -1
        for w, word in enumerate(text):
            if w in slots:
                placement = PLACEMENTS[filler_index % len(PLACEMENTS)]
                count = 2 if placement == "doubled" else 1
                if placement in ("paused", "doubled"):
                    gap(float(rng.uniform(0.25, 0.45)), speaker, "before-filler")
                elif placement == "breath":
                    gap(0.08, speaker)
                    b = breath(rng, float(rng.uniform(0.25, 0.4)), float(rng.uniform(-38, -32)))
                    place(speaker, b, {"level_db": None}, breaths)
                    gap(0.06, speaker)
                elif placement == "glued-before":
                    gap(float(rng.uniform(0.2, 0.35)), speaker, "before-filler")
                for c in range(count):
                    audio, record = filler_audio(speaker, filler_index)
                    record["placement"] = placement
                    place(speaker, audio, record, fillers)
                    kinds.append(record["kind"])
                    filler_index += 1
                    if c + 1 < count:
                        gap(float(rng.uniform(0.12, 0.25)), speaker, "between-fillers")
                if placement == "glued-after":
                    gap(float(rng.uniform(0.25, 0.4)), speaker, "after-filler")
                elif placement != "glued-before":
                    gap(float(rng.uniform(0.25, 0.45)), speaker, "after-filler")
            elif w > 0:
                if w == long_pause_at:
                    gap(float(rng.uniform(1.0, 2.2)), speaker, "long")
                else:
                    gap(float(rng.uniform(0.03, 0.09)), speaker)
            place(speaker, voices.say(engine, voice, rate, word), {"text": word}, words)
        turn += 1
        gap(float(rng.uniform(0.5, 1.6)), speaker, "turn")
    length = cursor + int(1.5 * RATE)

    dry = np.zeros((len(speakers), length), dtype=np.float64)
    for speaker, start, audio in events:
        dry[speaker, start:start + len(audio)] += audio
    gain = 10 ** (bleed_db / 20)
    mics = []
    for m in range(len(speakers)):
        mix = dry[m].copy()
        for other in range(len(speakers)):
            if other != m:
                mix[BLEED_DELAY:] += gain * dry[other, :-BLEED_DELAY]
        mix += rng.standard_normal(length) * 10 ** (ROOM_DBFS / 20)
        mics.append(mix)
    for b in breaths:
        b["level_db"] = round(float(20 * np.log10(np.sqrt(np.mean(dry[b["mic"], b["start"]:b["end"]] ** 2)))), 1)
    return {
        "name": name, "language": language, "sample_rate": RATE, "length": length, "bleed_db": bleed_db,
        "bleed_delay_samples": BLEED_DELAY, "room_tone_dbfs": ROOM_DBFS, "trim_threshold_dbfs": TRIM_DBFS,
        "mics": [{"index": i, "file": "%s-mic%d.wav" % (name, i + 1), "engine": s[0], "voice": s[1], "rate": s[2]}
                 for i, s in enumerate(speakers)],
        "words": words, "fillers": fillers, "pauses": pauses, "breaths": breaths,
    }, mics


def write_wav(path, x):
    import wave
    pcm = np.clip(np.round(x * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(pcm.tobytes())


def main():
    if len(sys.argv) != 2:
        fail("usage: generate.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    voices = Voices()
    # every voice is fetched before the first file is written: a missing hub leaves no partial corpus
    for spec in CONVERSATIONS:
        for engine, voice, _, _ in spec[2]:
            if engine == "piper" and voice not in voices.piper:
                voices.piper[voice] = Piper(voice)
    summary = {"conversations": 0, "seconds": 0.0, "words": 0, "fillers": {}, "pauses": 0}
    for index, spec in enumerate(CONVERSATIONS):
        rng = np.random.default_rng(SEED * 1000 + index)
        manifest, mics = build(spec, voices, rng)
        for info, x in zip(manifest["mics"], mics):
            write_wav(os.path.join(out, info["file"]), x)
        with open(os.path.join(out, manifest["name"] + ".json"), "w", encoding="utf-8") as f:
            json.dump(manifest, f, ensure_ascii=False, indent=1)
        summary["conversations"] += 1
        summary["seconds"] += manifest["length"] / RATE
        summary["words"] += len(manifest["words"])
        summary["pauses"] += len(manifest["pauses"])
        for filler in manifest["fillers"]:
            key = "%s | %s | %s" % (filler["source"], filler["voice"], filler["kind"])
            summary["fillers"][key] = summary["fillers"].get(key, 0) + 1
    summary["seconds"] = round(summary["seconds"], 1)
    with open(os.path.join(out, "summary.json"), "w", encoding="utf-8") as f:
        json.dump(summary, f, ensure_ascii=False, indent=1, sort_keys=True)
    print(json.dumps(summary, ensure_ascii=False, indent=1, sort_keys=True))


if __name__ == "__main__":
    main()
