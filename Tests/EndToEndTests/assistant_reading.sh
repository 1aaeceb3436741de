#!/usr/bin/env bash
# The assistant plans what the producer said. From an empty HOME the app starts with no argument,
# "Anlegen" makes the new session (four tracks), two 7-minute recordings are imported onto tracks 1 and 2
# and the panel is shown from "Optionen". Typed orders, each shown as a plan and run with a second Return:
# "alle ausser Spur 1 stumm" mutes tracks 2–4 only; "Stille entfernen auf Spur 1 und 2" is one step on
# both tracks (read from the panel through AT-SPI) and "Okay, abbrechen" drops it; "loesche alles nach
# 5:00" leaves the first five minutes of both recordings. python3 reads each result from the saved document.
# Usage: assistant_reading.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xdotool import sox python3
harness_start "$artifacts"

# order TEXT SHOT: the order typed into the panel's field and Return pressed; screenshot SHOT.
order() {
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+a BackSpace
    xdotool type --delay 20 "$1"
    xdotool key Return
    sleep 2
    harness_shot "$2"
}

wav=$HARNESS_TMP/Interview.wav
sox -n -r 48000 -c 1 -b 16 "$wav" synth 420 sine 220 vol 0.3 || harness_fail "cannot make the recording"
sox -n -r 48000 -c 1 -b 16 "$HARNESS_TMP/Gast.wav" synth 420 sine 330 vol 0.3 || harness_fail "cannot make the recording"
harness_app "$app"
harness_create_session
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
[ -d "$folder" ] || harness_fail "no session folder"
harness_import_files 3-imported "\"$wav\" \"$HARNESS_TMP/Gast.wav\""
whole='assert len(s["tracks"]) == 4 and [[c["length"] for c in t.get("clips", [])] for t in s["tracks"][:2]] == [[420 * 48000]] * 2, "not both recordings, whole"'
harness_saved "$whole"

harness_assistant_panel
harness_shot 4-panel
harness_shown "Auftrag" --with-text >/dev/null || harness_fail "the assistant panel did not appear"

# ---- 1. "außer" leaves track 1 out ----
# xdotool types characters outside the keymap through a borrowed keycode, which drops them under load:
# the orders are written as producers also type them, with "ss" and "oe".
order "alle ausser Spur 1 stumm" 5-except-plan
xdotool key Return
sleep 1.5
harness_shot 6-except-ran
harness_saved 'm = [t["mute"] for t in s["tracks"]]; assert m == [False, True, True, True], m'
echo "muted: tracks 2, 3 and 4"

# ---- 2. one silence step on both tracks, then "Okay, abbrechen" ----
order "Stille entfernen auf Spur 1 und 2" 7-silence-plan
line=$(harness_shown "Stille entfernen ·" --with-text) || harness_fail "no silence step in the panel"
echo "plan: $line"
[ "$(printf '%s\n' "$line" | grep -c '^Stille entfernen')" = 1 ] || harness_fail "not one silence step: $line"
case "$line" in
*"Spur 1"*"Spur 2"*) ;;
*) harness_fail "the silence step does not name Spur 1 and Spur 2: $line" ;;
esac
order "Okay, abbrechen" 8-cancelled
if harness_shown "Stille entfernen ·" --with-text >/dev/null 2>&1; then
    harness_fail "\"Okay, abbrechen\" left the plan in the panel"
fi
harness_saved "$whole"

# ---- 3. "alles nach 5:00" is that range, not the session ----
order "loesche alles nach 5:00" 9-delete-plan
harness_shown "Bereich 5:00–7:00 auswählen" --with-text >/dev/null || harness_fail "the plan does not select 5:00–7:00"
xdotool key Return
sleep 2
harness_shot 10-deleted
harness_saved '
for t in s["tracks"][:2]:
    clips = t["clips"]
    assert len(clips) == 1 and clips[0]["start"] == 0, clips
    assert abs(clips[0]["length"] - 300 * 48000) <= 480, clips[0]["length"]'
echo "kept: the first 5:00 of both recordings"
echo "SKIP (spoken part): the German order needs a whisper.cpp model, which is never fetched behind the user's back"
echo "PASS"
