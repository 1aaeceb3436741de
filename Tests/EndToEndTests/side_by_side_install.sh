#!/usr/bin/env bash
# Two installed copies of different versions side by side (DESTDIR installs of this build into two
# prefixes; the second copy's version text is stamped "9.9" in its program, as another build would have
# it, and one of its guide pictures is cut short as an interrupted copy leaves it). From an empty HOME with
# no argument, copy A shows its own version and program folder; copy B, started while A runs, hands its
# document (a session document under a wrong extension) to the running studio, which says in German why it
# cannot open it; alone, copy B shows its own version and folder, says in German that a guide picture does
# not load, and refuses a ".brx" that is no session document in German. Each bridge names itself.
# Usage: side_by_side_install.sh BUILD_FOLDER SESSION_SEED SOURCE_FOLDER ARTEFACT_FOLDER
build=$1 seed=$2 source=$3 artifacts=$4
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert tesseract cmake python3 git
describe=$(git -C "$source" describe --always 2>/dev/null) || { echo "SKIP: $source is not a git checkout"; exit 77; }
version=$(sed -n 's/.*studioVersion() { return QStringLiteral("\(.*\)"); }/\1/p' "$build/generated/StudioVersion.cpp")
[ -n "$version" ] || harness_fail "no version text in $build/generated/StudioVersion.cpp"
harness_start "$artifacts"

declare -A program
for copy in a b; do
    DESTDIR=$HARNESS_TMP/$copy cmake --install "$build" --prefix "/opt/brisolette-$copy" \
        >"$HARNESS_ARTIFACTS/install-$copy.log" 2>&1 || harness_fail "cmake --install of copy $copy failed"
    program[$copy]=$HARNESS_TMP/$copy/opt/brisolette-$copy/lib/brisolette/bin
    "${program[$copy]}/Wendmoor" --claude-config | grep -qF "\"${program[$copy]}/Wendmoor\"" ||
        harness_fail "copy $copy's Wendmoor does not name itself in the client entry"
done
# Copy B's version: the same text with another project version, as long as the first (UTF-16, as Qt keeps it).
python3 - "${program[b]}/BrisolettePro" "$version" "9.9${version#*[0-9].[0-9]}" <<'PY' || harness_fail "cannot stamp copy B"
import sys
path, old, new = sys.argv[1], sys.argv[2].encode("utf-16-le"), sys.argv[3].encode("utf-16-le")
assert len(old) == len(new)
data = open(path, "rb").read()
assert data.count(old) == 1, data.count(old)
open(path, "wb").write(data.replace(old, new))
PY
images=${program[b]}/../share/brisolette/images
first=$(ls "$images" | head -1)
head -c 40 "$images/$first" >"$HARNESS_TMP/cut.png" && mv "$HARNESS_TMP/cut.png" "$images/$first"

mkdir -p "$HARNESS_TMP/Sitzungen"
document=$("$seed" "$HARNESS_TMP/Sitzungen/Zwei-Kopien" "Zwei-Kopien")
wrong=${document%.brx}.json
cp "$document" "$wrong"
broken=$HARNESS_TMP/Kaputt.brx
printf 'keine Session' >"$broken"

# help_item DOWNS: opens "Hilfe" (Left from "Datei") and chooses the item DOWNS enabled items down.
help_item() {
    xdotool mousemove --window "$main" 25 12 click 1
    sleep 0.7
    xdotool key Left
    sleep 0.3
    local n
    for n in $(seq "$1"); do
        xdotool key Down
        sleep 0.1
    done
    xdotool key Return
}

# read_window WINDOW NAME: the window's text as tesseract reads it from a three times larger shot.
read_window() {
    sleep 1
    import -window "$1" "$HARNESS_ARTIFACTS/$2.png"
    convert "$HARNESS_ARTIFACTS/$2.png" -resize 300% -colorspace Gray -negate "$HARNESS_TMP/$2-ocr.png"
    tesseract "$HARNESS_TMP/$2-ocr.png" - -l eng 2>/dev/null >"$HARNESS_ARTIFACTS/$2.txt"
    cat "$HARNESS_ARTIFACTS/$2.txt"
}

# about COPY PROJECT_VERSION: the about box of the running copy names its version and its program folder.
about() {
    help_item 2
    local box text
    box=$(harness_new_window BrisolettePro "$main" 10)
    text=$(read_window "$box" "about-$1")
    echo "$text" | python3 "$HARNESS_DIR/ocr_match.py" "$2 ($describe" || harness_fail "copy $1's about box does not show $2 ($describe (about-$1.txt)"
    echo "$text" | grep -qF "brisolette-$1/lib/brisolette/bin" || harness_fail "copy $1's about box names another program folder (about-$1.txt)"
    harness_keys "$box" Escape
    sleep 0.5
}

# ---- copy A, from an empty HOME with no argument ----
harness_app "${program[a]}/BrisolettePro"
harness_create_session
first_app=$HARNESS_APP
about a "${version%% *}"

# ---- copy B while A runs: its document goes to the running studio ----
"${program[b]}/BrisolettePro" "$wrong" >"$HARNESS_ARTIFACTS/app-b-handover.log" 2>&1 &
handover=$!
for _ in $(seq 100); do kill -0 "$handover" 2>/dev/null || break; sleep 0.1; done
kill -0 "$handover" 2>/dev/null && harness_fail "copy B did not hand over to the running copy A"
wait "$handover" || harness_fail "copy B ended with status $? on handing over"
sleep 2
kill -0 "$first_app" 2>/dev/null || harness_fail "copy A ended on the handed-over document (app.log)"
harness_shot handed-over
# The studio answers in its status line, the studio window's bottom row.
text=$(import -window root -crop 1000x50+0+910 +repage "$HARNESS_TMP/handover.png" && convert "$HARNESS_TMP/handover.png" \
    -resize 300% -colorspace Gray -negate "$HARNESS_TMP/handover-ocr.png" && tesseract "$HARNESS_TMP/handover-ocr.png" - -l eng 2>/dev/null)
echo "$text" >"$HARNESS_ARTIFACTS/handed-over.txt"
echo "$text" | grep -q "Sessiondatei" || harness_fail "no German message for $wrong (handed-over.txt)"
harness_keys "$main" ctrl+q
sleep 1
for _ in $(seq 50); do kill -0 "$first_app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first_app" 2>/dev/null && kill -TERM "$first_app"

# ---- copy B alone, in a HOME of its own ----
export HOME=$HARNESS_TMP/home-b XDG_CONFIG_HOME=$HARNESS_TMP/home-b/.config
mkdir -p "$XDG_CONFIG_HOME"
harness_app "${program[b]}/BrisolettePro" "$broken"
creation=$(harness_window BrisolettePro 853 710 30)
text=$(read_window "$creation" broken-document)
echo "$text" | grep -q "Sessiondatei" || harness_fail "no German message for a .brx that is no session (broken-document.txt)"
harness_create_session
about b 9.9
help_item 0
guide=$(harness_new_window BrisolettePro "$main" 10)
text=$(read_window "$guide" guide-b)
echo "$text" | grep -q "erste Folge" || harness_fail "copy B's guide does not show its text (guide-b.txt)"
echo "$text" | grep -q "nicht laden" || harness_fail "copy B's guide does not say that $first does not load (guide-b.txt)"
kill -0 "$HARNESS_APP" 2>/dev/null || harness_fail "copy B ended (app.log)"
echo "side by side: copy A ${version%% *} and copy B 9.9 ($describe), each with its own folder and bridge"
