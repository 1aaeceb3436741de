#!/usr/bin/env bash
# A producer's day from an empty HOME, started with no argument: "Anlegen" creates a session, three WAVs are
# imported, Ctrl+A and Ctrl+Shift+J glue them, the keypad's Enter adds a chapter, Ctrl+S saves, Ctrl+Z undoes
# the chapter and Ctrl+S saves again (the glued media's copies are there already); the first track's header
# menu removes that track; the assistant's panel takes the typed order "Export WAV 48 kHz / 24 Bit" (Return
# shows the plan, Return runs it) and then a second typed order, which must land in the order field and not
# in the timeline's shortcuts; Ctrl+Q quits, the app opens the session again from the command line and
# Ctrl+S saves once more. Every save must change the document (its modification time), python3 reads each
# saved document, and the app must still run at every step until the quit.
# Usage: producer_day.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert sox python3
harness_start "$artifacts"

for i in 1 2 3; do
    sox -n -r 48000 -c 1 -b 24 "$HARNESS_TMP/Sprecher$i.wav" synth $((2 + i)) sine $((200 + 110 * i)) vol 0.3
done

alive() { kill -0 "$HARNESS_APP" 2>/dev/null || harness_fail "the app ended during: $1 (see app.log)"; }
modified() { stat -c %y "$document"; }
# saved STEP: Ctrl+S must rewrite the document within 10 s, and python3 must read it.
saved() {
    local before
    before=$(modified)
    harness_keys "$main" ctrl+s
    local end=$((SECONDS + 10))
    while [ $SECONDS -lt $end ] && [ "$(modified)" = "$before" ]; do sleep 0.2; done
    alive "$1"
    [ "$(modified)" != "$before" ] || { harness_shot "$1"; harness_fail "Ctrl+S did not save: $1"; }
    python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$document" || harness_fail "unreadable document after: $1"
    echo "saved ($1): $(modified)"
}
# doc PYTHON_EXPRESSION: evaluated with `d`, the saved document.
doc() { python3 -c "import json, sys; d = json.load(open(sys.argv[1])); print($1)" "$document"; }

# ---- create, import, glue, chapter, save, undo, save ----
harness_app "$app"
harness_create_session
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
document="$folder/Neue Session.brx"
[ -f "$document" ] || harness_fail "no session document in $folder"
harness_import_files 3-imported "\"$HARNESS_TMP/Sprecher1.wav\" \"$HARNESS_TMP/Sprecher2.wav\" \"$HARNESS_TMP/Sprecher3.wav\""
alive import
harness_keys "$main" ctrl+a
sleep 0.3
harness_keys "$main" ctrl+shift+j
sleep 4
harness_shot 4-glued
alive glue
harness_keys "$main" KP_Enter
sleep 1
xdotool key Return # the chapter's name as offered
sleep 0.5
saved "after glue and chapter"
[ "$(doc 'len(d.get("chapters", []))')" = 1 ] || harness_fail "the saved document has no chapter"
harness_keys "$main" ctrl+z
sleep 0.5
saved "after the undo"
[ "$(doc 'len(d.get("chapters", []))')" = 0 ] || harness_fail "the undo of the chapter was not saved"
[ "$(doc 'sum("konsolidiert" in a["name"] for a in d["assets"] if a.get("originalFile"))')" = 3 ] ||
    harness_fail "the glued media lost their files in the document: $(doc '[(a["name"], a.get("originalFile")) for a in d["assets"]]')"
harness_shot 5-saved-after-undo

# ---- the first track's header menu removes that track ----
import -window root "$HARNESS_TMP/rows.png"
tracks=$(doc 'len(d["tracks"])')
first=$(doc 'd["tracks"][0]["name"]')
# The header column's first row: its name sits 60 px right of the column's left edge, below the ruler.
xdotool mousemove --window "$main" 60 390 click 3
sleep 0.7
harness_shot 6-header-menu
xdotool key Up Return # "Spur entfernen" is the menu's last item
sleep 1.5
alive "the header menu's removal"
harness_shot 7-track-removed
saved "after the track removal"
[ "$(doc 'len(d["tracks"])')" = $((tracks - 1)) ] || harness_fail "no track was removed"
[ "$(doc 'd["tracks"][0]["name"]')" != "$first" ] || harness_fail "the first track is still there"

# ---- the assistant: a typed export, then a second typed order ----
bounces="$folder/Bounced Files"
clips=$(doc 'sorted((c["start"], c["length"]) for t in d["tracks"] for c in t.get("clips", []))')
xdotool mousemove --window "$main" 393 8 click 1 # "Optionen"
sleep 0.7
xdotool mousemove --window "$main" 467 95 click 1 # "Assistent ein-/ausblenden"
sleep 1.5
harness_shot 8-assistant
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool type --delay 20 "Export WAV 48 kHz / 24 Bit"
xdotool key Return
sleep 1.5
harness_shot 9-plan
xdotool key Return
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && ! ls "$bounces"/*.wav >/dev/null 2>&1; do sleep 0.5; done
ls "$bounces"/*.wav >/dev/null 2>&1 || harness_fail "the assistant's export wrote no file"
sleep 2
alive "the assistant's export"
harness_shot 10-exported
# The second order is typed at once, as a producer does: no key may reach the timeline.
xdotool type --delay 20 "Spur 1 in Moderator umbenennen"
xdotool key Return
sleep 1.5
harness_shot 11-second-plan
xdotool key Return
sleep 1.5
harness_shot 12-second-ran
saved "after the assistant's orders"
[ "$(doc 'd["tracks"][0]["name"]')" = Moderator ] ||
    harness_fail "the second order did not rename track 1: $(doc 'd["tracks"][0]["name"]')"
[ "$(doc 'sorted((c["start"], c["length"]) for t in d["tracks"] for c in t.get("clips", []))')" = "$clips" ] ||
    harness_fail "typed text changed the clips"

# ---- quit, reopen, save ----
harness_keys "$main" Escape
sleep 0.3
harness_keys "$main" ctrl+q
for _ in $(seq 100); do kill -0 "$HARNESS_APP" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HARNESS_APP" 2>/dev/null && { harness_shot 13-quit; harness_fail "Ctrl+Q did not end the app"; }
wait "$HARNESS_APP" || harness_fail "the app ended with $? at Ctrl+Q"
harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 2
harness_shot 14-reopened
harness_keys "$main" KP_Enter
sleep 1
xdotool key Return
sleep 0.5
saved "after the reopen"
[ "$(doc 'd["tracks"][0]["name"]')" = Moderator ] || harness_fail "the reopened session lost the rename"
harness_shot 15-saved-after-reopen
echo "PASS"
