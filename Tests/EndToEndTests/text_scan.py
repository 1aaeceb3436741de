#!/usr/bin/python3
"""The texts compiled into the studio, read from the program file: no "(en)"-style plural, no "Kanal/Kanäle",
no English "Ctrl", no other platform's key glyphs and no decimal point in a number with its unit in a German
text. Numbers made at run time (the console's readouts) are checked by the app tests' tables.

Usage: text_scan.py PROGRAM
Every run of at least five printable UTF-8 characters in the file is a candidate text, as `strings` finds
them but without cutting at umlauts."""
import re
import sys

TEXT = re.compile(rb"(?:[\x20-\x7e]|[\xc2-\xdf][\x80-\xbf]|[\xe0-\xef][\x80-\xbf]{2}|[\xf0-\xf4][\x80-\xbf]{3}){5,}")
WORD = "A-Za-zÄÖÜäöüß"
SLIPS = [
    ("plural in brackets", re.compile(rf"(?<![{WORD}])[A-ZÄÖÜ][{WORD}]{{3,}}\((?:en|e|n|s|er)\)(?=[\s.,;:!?“”\"]|$)")),
    ("slash plural", re.compile(r"Kanal/Kanäle|/Kanäle")),
    ("English key name", re.compile(r"(?<![A-Za-z_])Ctrl(?:\+\S| [A-Z0-9](?![a-z]))")),
    ("key glyph", re.compile("[↩⌤⎋⌫⇥⌘⌥⇧⌃]")),
    # "Ziel -16.0 LUFS", "48.0 kHz": a German text writes "−16,0 LUFS", "48,0 kHz".
    ("decimal point", re.compile(r"(?<![\w.])[−+-]?\d+\.\d+ ?(?:dB|dBFS|LUFS|LU|kHz|Hz|ms|s|%)(?!\w)")),
]
# A German word next to the slip: the text is shown to the user, not a code name. A word of three letters at
# least, so that bytes of compressed data that happen to decode ("姫Lo⌫ßj") are no text.
GERMAN = re.compile(rf"(?<![{WORD}])(?=[{WORD}]{{3}})[{WORD}]*[äöüßÄÖÜ][{WORD}]*|\b(?:und|oder|nicht|mit|der|die|das|ist|wird|Spur|drücken|stoppt)\b")
# The studio's texts are written in Latin letters: a run with characters of the CJK or Hangul blocks is data.
DATA = re.compile("[\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff]")


def main():
    data = open(sys.argv[1], "rb").read()
    found = set()
    for match in TEXT.finditer(data):
        text = match.group().decode("utf-8", "replace")
        if DATA.search(text):
            continue
        for kind, slip in SLIPS:
            hit = slip.search(text)
            if hit and (kind not in ("key glyph", "decimal point") or GERMAN.search(text)):
                found.add(f"{kind}: {text.strip()[:160]}")
    for line in sorted(found):
        print(line)
    print(f"{len(found)} slips in {sys.argv[1]}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
