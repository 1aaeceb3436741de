#!/usr/bin/env bash
# A German producer's first automatic production on a computer without a speech model: from an empty HOME
# the app starts with no argument, "Anlegen" creates a session, the header's "Auto-Produktion" opens the sheet,
# "Importieren …" takes two German microphones (espeak-ng and sox, the second with -20 dB of the first),
# "Sprache" stays Deutsch and "Auto-Produktion starten" runs. The sheet, read by tesseract (deu), names the
# skipped transcription and its reason beside the stages; "Spracherkennung öffnen …" leads to the settings'
# System page, whose place "Spracherkennung" lists no model. The status line says "abgeschlossen" with the
# skipped stage. python3 reads the run's record from the saved document and sox the exported programme.
# Usage: autopilot_without_model.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert tesseract sox espeak-ng python3
tesseract --list-langs 2>/dev/null | grep -qx deu || { echo "SKIP: tesseract has no German (tesseract-ocr-deu)"; exit 77; }
harness_start "$artifacts"

voices=$HARNESS_TMP/voices
mkdir -p "$voices"
(
    cd "$voices"
    espeak-ng -v de -w a.wav "Willkommen zur Sendung. Heute sprechen wir über das Wetter in den Bergen."
    espeak-ng -v de+m3 -w b.wav "Danke für die Einladung. Letzte Woche war es sehr kalt und windig."
    la=$(soxi -D a.wav)
    sox a.wav -r 48000 -b 24 a48.wav pad 0.5
    sox b.wav -r 48000 -b 24 b48.wav pad "$(awk "BEGIN {print $la + 1.0}")" 0.5
    sox -m -v 1 a48.wav -v 0.1 b48.wav Host.wav
    sox -m -v 0.1 a48.wav -v 1 b48.wav Gast.wav
) >/dev/null 2>&1 || harness_fail "cannot make the dialogue"

# ocr WINDOW SHOT: the window's screenshot and the words tesseract reads in it (light on dark, so inverted and
# enlarged threefold), as TSV.
ocr() {
    import -window "$1" "$HARNESS_ARTIFACTS/$2.png" 2>/dev/null || return 1
    convert "$HARNESS_ARTIFACTS/$2.png" -negate -resize 300% "$HARNESS_TMP/$2-ocr.png"
    tesseract "$HARNESS_TMP/$2-ocr.png" - -l deu --psm 11 tsv 2>/dev/null >"$HARNESS_ARTIFACTS/$2.tsv"
}
# read_whole SHOT TEXTS...: whether every text is read whole (its words one after another).
read_whole() {
    local shot=$1
    shift
    python3 - "$HARNESS_ARTIFACTS/$shot.tsv" "$@" <<'PY'
import csv, sys
rows = [r for r in csv.DictReader(open(sys.argv[1], encoding="utf-8"), delimiter="\t", quoting=csv.QUOTE_NONE)
        if r.get("text", "").strip() and float(r["conf"] or -1) >= 0]
text = " ".join(r["text"] for r in rows).casefold()
missing = [t for t in sys.argv[2:] if t.casefold() not in text]
for t in sys.argv[2:]:
    print(("  found   " if t not in missing else "  MISSING ") + t)
sys.exit(1 if missing else 0)
PY
}
# word_after SHOT FIRST SECOND: the centre (in the window) of the word SECOND that follows FIRST.
word_after() {
    python3 - "$HARNESS_ARTIFACTS/$1.tsv" "$2" "$3" <<'PY'
import csv, sys
rows = [r for r in csv.DictReader(open(sys.argv[1], encoding="utf-8"), delimiter="\t", quoting=csv.QUOTE_NONE)
        if r.get("text", "").strip()]
for a, b in zip(rows, rows[1:]):
    if a["text"].strip() == sys.argv[2] and b["text"].strip() == sys.argv[3]:
        print((int(b["left"]) + int(b["width"]) // 2) // 3, (int(b["top"]) + int(b["height"]) // 2) // 3)
        break
else:
    sys.exit(1)
PY
}

harness_app "$app"
harness_create_session

# "Auto-Produktion" in the header.
xdotool mousemove --window "$main" 1052 54 click 1
sheet=$(harness_window BrisolettePro 760 720 10)
sleep 0.5
harness_shot 3-sheet

# "Importieren …": the open panel takes both files, quoted.
xdotool mousemove --window "$sheet" 232 181 click 1
panel=""
end=$((SECONDS + 10))
while [ -z "$panel" ] && [ $SECONDS -lt $end ]; do
    for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
        [ "$w" != "$main" ] && [ "$w" != "$sheet" ] && panel=$w
    done
    sleep 0.1
done
[ -n "$panel" ] || harness_fail "no open panel over the sheet"
sleep 0.5
xdotool windowfocus --sync "$panel" 2>/dev/null || true
xdotool type --delay 5 "\"$voices/Host.wav\" \"$voices/Gast.wav\""
xdotool key Return
sleep 3
harness_shot 4-imported
# "Auto-Produktion starten", Deutsch as it stands.
xdotool mousemove --window "$sheet" 644 683 click 1
sleep 1
harness_shot 5-running

# The run ends with the sheet open: it then names what it skipped.
end=$((SECONDS + 240))
done_reading=""
while [ $SECONDS -lt $end ]; do
    sleep 2
    ocr "$sheet" 6-sheet-after || continue
    if read_whole 6-sheet-after "Lokales Transkript übersprungen" >/dev/null; then
        done_reading=yes
        break
    fi
done
[ -n "$done_reading" ] || harness_fail "the sheet never named the skipped transcription (6-sheet-after.tsv)"
sleep 1
ocr "$sheet" 6-sheet-after
# tesseract reads "›" as ">".
read_whole 6-sheet-after "Lokales Transkript übersprungen: Kein whisper.cpp-Sprachmodell installiert." \
    "Unter Einstellungen > System > Spracherkennung ein mehrsprachiges" "Spracherkennung öffnen" ||
    harness_fail "the sheet does not say which stage was skipped and why"
# Beside the stage's own switch: "Lokales Transkript" then its mark.
python3 - "$HARNESS_ARTIFACTS/6-sheet-after.tsv" <<'PY' || harness_fail "the stage row does not say übersprungen"
import csv, sys
rows = [r for r in csv.DictReader(open(sys.argv[1], encoding="utf-8"), delimiter="\t", quoting=csv.QUOTE_NONE)
        if r.get("text", "").strip()]
# Boxes are at three times the size. The mark is small grey text that tesseract may read in two pieces.
stage = [r for r in rows if r["text"].strip() == "Transkript"]
marks = [r for r in rows if r["text"].strip().endswith("sprungen") and int(r["left"]) > 3 * 600]
# On the stage label's line (within half a row), at the stages column's right edge.
ok = any(abs(int(m["top"]) - int(s["top"])) < 30 for s in stage for m in marks)
print("stage mark beside its row:", ok)
sys.exit(0 if ok else 1)
PY

at=$(word_after 6-sheet-after Spracherkennung "öffnen") || harness_fail "no \"Spracherkennung öffnen …\" to click"
xdotool mousemove --window "$sheet" $at click 1
settings=$(harness_window BrisolettePro 740 590 10)
sleep 1
ocr "$settings" 7-settings-system || harness_fail "no shot of the settings"
read_whole 7-settings-system "Spracherkennung" "Noch kein Modell installiert" "Herunterladen" ||
    harness_fail "the way did not lead to the settings' Spracherkennung"
harness_keys "$settings" ctrl+w
sleep 0.5

# The sheet closed on the way; the studio's status line says "abgeschlossen" and names the stage.
ocr "$main" 8-studio || harness_fail "no shot of the studio"
# tesseract reads "·" as "-".
read_whole 8-studio "Auto-Produktion abgeschlossen" "Lokales Transkript übersprungen" ||
    harness_fail "the status line does not name the skipped stage"

place="$HOME/Documents/Neue Session"
check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
session = json.load(open(os.path.join(folder, layout["document"])))
run = session.get("autopilot")
assert run and run["report"].get("exportFile"), "no finished run"
assert "transcription" in run["enabled"] and "transcription" not in run["completed"], run["completed"]
assert {"sync", "leveling", "normalization", "export"} <= set(run["completed"]), run["completed"]
missing = [m["message"] for m in session.get("reviewMarkers", []) if m["stage"] == "transcription"]
assert len(missing) == 2 and all(m.startswith("Transkript fehlt: Kein whisper.cpp-Sprachmodell installiert.")
                                 for m in missing), missing
assert not session.get("transcripts"), "transcripts without a model"
print(run["report"]["exportFile"])
PY
)
harness_save_until "$check" 9-saved "a run that skipped the transcription" "$place"
wav=$saved
seconds=$(soxi -D "$wav") || harness_fail "sox cannot read the export $wav"
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 5 else 1)" "$seconds" ||
    harness_fail "the export lasts $seconds s"
echo "skipped transcription named on the sheet and the status line; export $seconds s: $wav"
echo "PASS"
