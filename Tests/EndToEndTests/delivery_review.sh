#!/usr/bin/env bash
# Reviewing a delivery as a new user would: the app opens a session whose "Host" has a 3-s silent gap,
# Strg+Alt+B exports it to MP3 with the check on, the export sheet's "Exportkontrolle …" opens the review,
# "Datei prüfen" confirms the file, the finding is set to "Abgehört", "Bericht speichern …" writes the
# report to a typed path and Ctrl+S saves. python3 reads the report and the saved document. A byte is
# appended to the MP3, "Datei" → "Exportkontrolle …" opens the review again and "Datei prüfen" shows the
# mismatch. The sheet's lines are read back through the X selection (triple click on the label).
# Usage: delivery_review.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool xclip import sox python3 sha256sum
harness_start "$artifacts"

folder="$HARNESS_TMP/Folge"
mp3="$folder/Bounced Files/Folge.mp3"
report="$HARNESS_TMP/Folge-Pruefbericht.json"
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/tone.f32" synth 2 sine 440 vol 0.1
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gap.f32" trim 0 3
cat "$HARNESS_TMP/tone.f32" "$HARNESS_TMP/gap.f32" "$HARNESS_TMP/tone.f32" >"$HARNESS_TMP/host.f32"
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" trim 0 7
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"

# panel_type PATH: types the path into the file panel that opened over the given windows.
panel_type() {
    local path=$1 panel="" end=$((SECONDS + 10))
    shift
    while [ $SECONDS -lt $end ] && [ -z "$panel" ]; do
        for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
            case " $* " in *" $w "*) ;; *) panel=$w ;; esac
        done
        sleep 0.1
    done
    [ -n "$panel" ] || harness_fail "no file panel"
    sleep 0.5
    harness_type_into "$panel" "$path"
}
# sheet_of KNOWN: the visible 820-pixel-wide review sheet.
review_sheet() {
    local end=$((SECONDS + 10))
    while [ $SECONDS -lt $end ]; do
        for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
            geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}') || true
            case "$geometry" in 820x*) echo "$w"; return 0 ;; esac
        done
        sleep 0.1
    done
    harness_fail "no review sheet"
}
# last_line SHEET TEXT: waits until the line right above the sheet's bottom row reads TEXT.
last_line() {
    local sheet=$1 text=$2 seen="" end=$((SECONDS + 30))
    while [ $SECONDS -lt $end ]; do
        sleep 0.5
        local height
        height=$(xdotool getwindowgeometry "$sheet" | awk '/Geometry/ {split($2, g, "x"); print g[2]}')
        xdotool mousemove --window "$sheet" 60 $((height - 65)) click --repeat 3 --delay 80 1
        sleep 0.2
        seen=$(xclip -o -selection primary 2>/dev/null) || seen=""
        [ "$seen" = "$text" ] && return 0
    done
    harness_fail "the sheet does not read \"$text\" but \"$seen\""
}

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
harness_shot 1-studio

# Step 1: MP3 is two up from the last format; the check is on by default; Return presses "Exportieren …".
export_sheet=$(harness_key_window "$main" ctrl+alt+b)
sleep 0.5
harness_keys "$export_sheet" End Up Up
harness_keys "$export_sheet" Return
panel_type "$mp3" "$main" "$export_sheet"
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && [ ! -s "$mp3" ]; do sleep 0.2; done
[ -s "$mp3" ] || harness_fail "no exported MP3"
sleep 2 # the check runs after the file is in place
harness_shot 2-exported

# Step 2: the export sheet's "Exportkontrolle …" (bottom left) hands over to the review sheet.
xdotool mousemove --window "$export_sheet" 81 468 click 1
sheet=$(review_sheet)
sleep 0.5
harness_shot 3-review
xdotool mousemove --window "$sheet" 86 218 click 1 # "Datei prüfen"
last_line "$sheet" "Datei unverändert · gemessener Export bestätigt."
harness_shot 4-checked

# Step 3: the finding's picker (its row shifted left by the scroll bar), then the report's save panel.
xdotool mousemove --window "$sheet" 665 283 click 1
sleep 0.7
xdotool key Down Return
sleep 0.5
harness_shot 5-heard
xdotool mousemove --window "$sheet" 391 218 click 1 # "Bericht speichern …"
panel_type "$report" "$main" "$sheet"
end=$((SECONDS + 10))
while [ $SECONDS -lt $end ] && [ ! -s "$report" ]; do sleep 0.2; done
[ -s "$report" ] || harness_fail "no saved report"
harness_keys "$sheet" Escape
sleep 0.5
harness_keys "$main" ctrl+s

# Step 4: the saved report and the saved document agree with sha256sum and hold the decision.
digest=$(sha256sum "$mp3" | cut -d' ' -f1)
check=$(cat <<'PY'
import json, os, sys
folder, report, digest = sys.argv[1:4]
with open(report) as f:
    saved = json.load(f)
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
reports = session.get("deliveryReports", [])
assert len(reports) == 1, len(reports)
kept = reports[0]
assert kept["id"] == saved["id"] and kept["fileSHA256"] == saved["fileSHA256"] == digest, (kept, saved)
assert kept["filePath"].endswith("/Bounced Files/Folge.mp3"), kept["filePath"]
assert [f["decision"] for f in kept["findings"]] == ["heard"], kept["findings"]
assert [f["decision"] for f in saved["findings"]] == ["heard"], saved["findings"]
assert saved["findings"][0]["kind"] == "quietInterval", saved["findings"]
print("ok")
PY
)
ok=""
end=$((SECONDS + 20))
while [ $SECONDS -lt $end ]; do
    if ok=$(python3 -c "$check" "$folder" "$report" "$digest" 2>&1) && [ "$ok" = "ok" ]; then break; fi
    sleep 0.5
done
[ "$ok" = "ok" ] || harness_fail "report and document disagree: $ok"

# Step 5: one byte more, and the check through the menu ("Datei" → "Exportkontrolle …") fails.
printf 'x' >>"$mp3"
xdotool mousemove --window "$main" 25 12 click 1
sleep 0.7
xdotool mousemove 150 431 click 1
sheet=$(review_sheet)
sleep 0.5
xdotool mousemove --window "$sheet" 86 218 click 1
last_line "$sheet" "Datei seit der Messung verändert. Bitte neu exportieren und prüfen. Bisherige Hörentscheidungen gelten für die frühere Datei."
harness_shot 6-changed
echo "PASS"
