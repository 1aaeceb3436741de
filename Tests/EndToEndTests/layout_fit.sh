#!/usr/bin/env bash
# The studio as a new user first sees it, read back by OCR: from an empty HOME with no argument the first
# session is created, then the studio window at 1390 × 960 and at 1920 × 1200 shows its tools bar, header and
# side column, and the transcript panel after a click on "Transkript". Each screenshot is read by tesseract
# (German) and every text of the table must be found whole; a cut text ("Lücke schlie", "Übersprechen
# anderer Mikrofonspuren au") is not. Last, the assistant's failure for an order it cannot read, with the
# hint that names the models folder.
# Usage: layout_fit.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert tesseract python3
tesseract --list-langs 2>/dev/null | grep -qx deu || { echo "SKIP: tesseract has no German (tesseract-ocr-deu)"; exit 77; }
harness_start "$artifacts"

# Enabled controls only: tesseract does not read grey on grey.
studio_texts=("Audio importieren" "Einfügemarke folgt" "Scrollen" "Mixer" "Öffnen" "Sichern" "Auto-Produktion"
    "Transkript" "Review" "Assistent")
transcript_texts=("Umfang" "Spur" "Übersprechen anderer Mikrofonspuren" "ausblenden" "Text folgt Wiedergabe")

# ocr SHOT: the words tesseract reads in the screenshot (light on dark, so inverted and enlarged threefold), as TSV.
ocr() {
    convert "$HARNESS_ARTIFACTS/$1.png" -negate -resize 300% "$HARNESS_TMP/$1-ocr.png"
    tesseract "$HARNESS_TMP/$1-ocr.png" - -l deu --psm 11 tsv 2>/dev/null >"$HARNESS_ARTIFACTS/$1.tsv"
}

# found SHOT TEXTS...: every text is read whole (its words one after another), else the check fails.
found() {
    local shot=$1
    shift
    python3 - "$HARNESS_ARTIFACTS/$shot.tsv" "$@" <<'PY' || harness_fail "texts not read whole in $shot"
import csv, sys
rows = [r for r in csv.DictReader(open(sys.argv[1], encoding="utf-8"), delimiter="\t", quoting=csv.QUOTE_NONE)
        if r.get("text", "").strip() and float(r["conf"] or -1) >= 0]
# The words in tesseract's reading order: a text is whole when its words follow one another.
text = " ".join(r["text"] for r in rows).casefold()
missing = [t for t in sys.argv[2:] if t.casefold() not in text]
for t in sys.argv[2:]:
    print(("  found   " if t not in missing else "  MISSING ") + t)
sys.exit(1 if missing else 0)
PY
}

# click_text SHOT TEXT: clicks the middle of the first word box that reads TEXT (boxes are at three times the size).
click_text() {
    local at
    at=$(python3 - "$HARNESS_ARTIFACTS/$1.tsv" "$2" <<'PY'
import csv, sys
for r in csv.DictReader(open(sys.argv[1], encoding="utf-8"), delimiter="\t", quoting=csv.QUOTE_NONE):
    if r.get("text", "").strip() == sys.argv[2]:
        x = (int(r["left"]) + int(r["width"]) // 2) // 3
        y = (int(r["top"]) + int(r["height"]) // 2) // 3
        print(x, y)
        break
PY
)
    [ -n "$at" ] || harness_fail "\"$2\" not found to click in $1"
    # The screenshot is of the whole screen and the window sits at its origin.
    xdotool mousemove $at click 1
}

harness_app "$app"
harness_create_session
xdotool windowmove "$main" 0 0
for size in 1390x960 1920x1200; do
    xdotool windowsize "$main" "${size%x*}" "${size#*x}"
    sleep 1.5
    harness_shot "studio-$size"
    ocr "studio-$size"
    echo "studio at $size:"
    found "studio-$size" "${studio_texts[@]}"
    click_text "studio-$size" Transkript
    sleep 1.5
    harness_shot "transcript-$size"
    ocr "transcript-$size"
    echo "transcript panel at $size:"
    found "transcript-$size" "${transcript_texts[@]}"
    # Back to the inspector for the next size.
    click_text "transcript-$size" Transkript
    sleep 0.5
done

# The assistant's failure at 1390 × 960 with the hint that names the models folder under HOME: run with a
# long TMPDIR, the path wraps in the side column instead of being cut at its edge.
xdotool windowsize "$main" 1390 960
sleep 1.5
harness_assistant_panel
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+a BackSpace
xdotool type --delay 20 "Bitte mach das irgendwie schoener und besser"
xdotool key Return
sleep 2
harness_shot assistant-failure-1390x960
ocr assistant-failure-1390x960
echo "assistant's failure at 1390x960 (HOME $HOME):"
# Without the llama.cpp binding (scripts/setup) the hint asks for the system's parts and names no folder.
binding=$(dirname "$0")/../../Helpers/LanguageModel/node_modules/@node-llama-cpp/linux-x64/bins/linux-x64/llama-addon.node
if [ -f "$binding" ]; then
    found assistant-failure-1390x960 "Kein Sprachmodell" "GGUF-Datei" "Befehlsparser"
else
    echo "  (no llama.cpp binding: the hint names no folder)"
    found assistant-failure-1390x960 "Freie Formulierung braucht" "Befehlsparser"
fi
echo "PASS"
