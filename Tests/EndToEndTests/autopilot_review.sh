#!/usr/bin/env bash
# A producer works through the autopilot's review: from an empty HOME the app starts with no argument,
# "Anlegen" creates a session, the autopilot runs on two microphones of an English dialogue (espeak-ng and
# sox: each voice loud on its own file, -20 dB on the other, the second file 0.3 s late), Ctrl+S saves, and
# the side column's "Review" opens the review sheet. tesseract (deu) reads the sheet: every marker row names
# its time and its track, and the open-marker count on the card equals the saved document's (python3).
# The exported subtitles hold no word on both speakers at once; the uncertain words' rows are read back against
# the saved words.
# Usage: autopilot_review.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox espeak-ng python3 tesseract
harness_start "$artifacts"

harness_autopilot_dialogue
harness_app "$app"
harness_create_session
harness_autopilot_english
harness_autopilot_saved 'markers = session.get("reviewMarkers", [])
print(sum(1 for m in markers if m.get("decision", "pending") == "pending"))' \
    "finished run"
open=$(echo "$saved" | sed -n 1p)
wav=$(echo "$saved" | sed -n 2p)

# The "Unsicher erkannt" rows against the saved words: every word below the review's threshold (0.65 for this
# engine) lies in a row of its track, and rows of one track are more than 30 s apart (closer words share one).
rows=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
session = json.load(open(os.path.join(folder, layout["document"])))
rows = [m for m in session["reviewMarkers"] if m["message"].startswith("Unsicher erkannt: ")]
for t in session["transcripts"]:
    mine = sorted((m for m in rows if m.get("trackID") == t["trackID"]), key=lambda m: m["start"])
    for a, b in zip(mine, mine[1:]):
        if b["start"] - a["end"] <= 30 * 48000:
            sys.exit(f"two rows of {t['speaker']} {(b['start'] - a['end']) / 48000:.1f} s apart")
    for w in t["words"]:
        if w["confidence"] < 0.65 and not any(m["start"] <= w["start"] and w["end"] <= m["end"] for m in mine):
            sys.exit(f"{w['text']!r} of {t['speaker']} in no row")
print(len(rows), "rows of uncertain words")
PY
)
python3 -c "$rows" "$HOME/Documents/Neue Session" || harness_fail "the uncertain words' rows read wrong"

# The side column's "Review", found by tesseract on the screen (the studio sits at its origin).
xdotool windowmove "$main" 0 0
sleep 0.5
import -window root "$HARNESS_TMP/studio.png"
convert "$HARNESS_TMP/studio.png" -negate -resize 300% "$HARNESS_TMP/studio-ocr.png"
tesseract "$HARNESS_TMP/studio-ocr.png" - -l deu --psm 11 tsv 2>/dev/null >"$HARNESS_TMP/studio.tsv"
at=$(python3 - "$HARNESS_TMP/studio.tsv" <<'PY'
import csv, sys
for r in csv.DictReader(open(sys.argv[1], encoding="utf-8"), delimiter="\t", quoting=csv.QUOTE_NONE):
    x = (int(r["left"]) + int(r["width"]) // 2) // 3
    # The button's frame may come with the word ("[Review").
    if r.get("text", "").strip().strip("[]|") == "Review" and x > 900:
        print(x, (int(r["top"]) + int(r["height"]) // 2) // 3)
        break
PY
)
[ -n "$at" ] || harness_fail "no \"Review\" in the side column"
xdotool mousemove $at click 1
review=$(harness_window BrisolettePro 810 620 10)
sleep 1
harness_shot 8-review
import -window "$review" "$HARNESS_ARTIFACTS/review.png"
convert "$HARNESS_ARTIFACTS/review.png" -resize 200% -colorspace Gray -negate "$HARNESS_TMP/ocr.png"
tesseract "$HARNESS_TMP/ocr.png" "$HARNESS_TMP/ocr" -l deu --psm 4 >/dev/null 2>&1 || harness_fail "tesseract failed"
cp "$HARNESS_TMP/ocr.txt" "$HARNESS_ARTIFACTS/review.txt"
read_sheet=$(cat <<'PY'
import re, sys
text = open(sys.argv[1]).read()
open_markers = int(sys.argv[2])
found = re.search(r"(\d+) offene Review-Marker", text)
if not found or int(found.group(1)) != open_markers:
    sys.exit(f"the card counts {found.group(1) if found else 'nothing'}, the document {open_markers}")
stages = ("Lokales Transkript", "Import / Sync", "Sprecher angleichen", "Lautheit / True Peak", "Export")
rows = [l for l in text.splitlines() if l.strip().startswith(stages)]
if open_markers and not rows:
    sys.exit("no marker row read")
for line in rows:
    if not re.search(r"\d\d:\d\d[.,]\d\d\d", line) or not re.search(r"Host|Gast|Gesamtmix", line):
        sys.exit(f"a row without time or track: {line!r}")
print(len(rows), "rows,", open_markers, "open markers")
PY
)
python3 -c "$read_sheet" "$HARNESS_TMP/ocr.txt" "$open" || harness_fail "the review sheet reads wrong (review.txt)"

# The subtitles: no word at the same time on both speakers.
srt=${wav%.wav}.srt
once=$(cat <<'PY'
import sys
cues = []
for block in open(sys.argv[1]).read().strip().split("\n\n"):
    lines = block.split("\n")
    a, b = lines[1].split(" --> ")
    speaker, word = lines[2].split(": ", 1)
    cues.append((a, b, speaker, word.lower()))
twice = [c for i, c in enumerate(cues) for d in cues[i + 1:] if d[2] != c[2] and d[3] == c[3] and d[0] < c[1] and c[0] < d[1]]
if not cues or twice:
    sys.exit(f"{len(cues)} cues, twice: {twice[:5]}")
print(len(cues), "cues")
PY
)
python3 -c "$once" "$srt" || harness_fail "the subtitles hold words twice"
echo "PASS"
