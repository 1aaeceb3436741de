#!/usr/bin/env python3
"""Checks the tokens of the order corpus and of token-cases.txt against an outside reference.

Each word, number and quoted token's key must be Python's own fold of its text: full- and half-width
forms to their ordinary forms, lower case, "ß" as "ss", canonical decomposition without the non-spacing
marks, composed again, and "-", "'", "’", "‐" removed ("&" reads as "und"). A plain number's value must be Python's float of
its digits. The tokens must cover every character of the text that is not white space, in order, without
overlap, and a word's or number's text is the text its range covers.

Usage: check-tokens.py PROBE FIXTURES
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

REMOVED = {"-", "'", "\u2019", "\u2010"}
PLAIN_NUMBER = re.compile(r"^[-+\u2212]?[0-9]+([.,][0-9]+)?$")


def reference_key(text):
    widths = []
    for c in text:
        d = unicodedata.decomposition(c)
        if d.startswith("<wide>") or d.startswith("<narrow>"):
            widths.append("".join(chr(int(h, 16)) for h in d.split()[1:]))
        else:
            widths.append(c)
    lower = "".join(widths).lower().replace("\u00df", "ss")
    bare = "".join(c for c in unicodedata.normalize("NFD", lower) if unicodedata.category(c) != "Mn")
    return "".join(c for c in unicodedata.normalize("NFC", bare) if c not in REMOVED)


def texts(fixtures):
    out = []
    with open(os.path.join(fixtures, "token-cases.txt"), "rb") as f:
        for raw in f.read().split(b"\n"):
            if raw and not raw.startswith(b"#"):
                out.append(raw)
    with open(os.path.join(fixtures, "orders-corpus.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#") and not line.startswith("@") and "=>" in line:
                out.extend(o.strip().encode() for o in line.rpartition("=>")[0].split("||"))
    return out


def check(source, tokens):
    problems = []
    valid = True
    try:
        source.decode("utf-8")
    except UnicodeDecodeError:
        valid = False
    covered = 0
    for t in tokens:
        lower, upper = t["range"]["lower"], t["range"]["upper"]
        gap = source[covered:lower].decode("utf-8", "replace")
        if lower < covered or gap.strip() != "":
            problems.append(f"{t['text']!r}: {gap!r} before it is in no token")
        covered = upper
        if t["text"] == "&":
            if t["key"] != "und":
                problems.append(f"'&': key {t['key']!r}, not 'und'")
        elif t["kind"] in ("word", "number", "quoted") and t["key"] != reference_key(t["text"]):
            problems.append(f"{t['text']!r}: key {t['key']!r}, reference {reference_key(t['text'])!r}")
        if valid and t["kind"] in ("word", "number"):
            spanned = source[lower:upper].decode("utf-8")
            if spanned != t["text"] and spanned != t["text"] + "-":
                problems.append(f"{t['text']!r}: its range covers {spanned!r}")
        if t["kind"] == "number" and PLAIN_NUMBER.match(t["text"]):
            expected = float(t["text"].replace(",", ".").replace("\u2212", "-"))
            if t.get("value") != expected:
                problems.append(f"{t['text']!r}: value {t.get('value')}, reference {expected}")
    rest = source[covered:].decode("utf-8", "replace")
    if rest.strip() != "":
        problems.append(f"{rest!r} at the end is in no token")
    return problems


def main():
    probe, fixtures = sys.argv[1], sys.argv[2]
    sources = texts(fixtures)
    with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as f:
        f.write(b"\n".join(sources) + b"\n")
        path = f.name
    try:
        result = subprocess.run([probe, "tokens", "--lines", path], capture_output=True, check=True)
    finally:
        os.unlink(path)
    lines = json.loads(result.stdout)["lines"]
    if len(lines) != len(sources):
        raise SystemExit(f"{len(sources)} texts, {len(lines)} answers")
    failed = 0
    for source, tokens in zip(sources, lines):
        problems = check(source, tokens)
        if problems:
            failed += 1
            print(f"{source!r}:")
            for p in problems:
                print("   ", p)
    print(f"{len(sources)} texts, {sum(len(t) for t in lines)} tokens: {failed} with a difference")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
