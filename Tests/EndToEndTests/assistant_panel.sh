#!/usr/bin/env bash
# A new user's assistant: from an empty HOME the app starts with no argument, "Anlegen" creates a session,
# "Optionen" → "Assistent ein-/ausblenden" in the menu bar shows the panel in the side column, the order
# "Spur 1 in Moderator umbenennen" is typed, Return shows the plan, Return runs it and Ctrl+S saves: python3
# reads track 1 "Moderator" from the document; Ctrl+Z and Ctrl+S give the old name back. An order no rule
# reads shows at once that no language model is there, and its button opens the settings.
# Then a seeded session opened from the command line with an espeak-ng recording that holds two fillers:
# the typed order "Füllwörter entfernen" shows the filler list in the panel, its "Ausführen" cuts the
# fillers out of the saved document, and one Ctrl+Z restores it. Last, spoken: with "en_US" in the settings
# file and the null device's input playing pocketsphinx's "go forward" recording, Alt+Space held for 4 s
# puts the recognised order into the field (read through AT-SPI). The app runs with its accessibility
# bridge on, inside a private D-Bus session.
# Usage: assistant_panel.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xset xdotool import convert sox espeak-ng python3
harness_start "$artifacts"
export TMPDIR=$HARNESS_TMP/tmp
mkdir -p "$TMPDIR"

# document FOLDER: the saved session document's JSON on standard output.
document() {
    python3 - "$1" <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    print(f.read())
PY
}

track1() {
    document "$1" | python3 -c 'import json, sys; print(json.load(sys.stdin)["tracks"][0]["name"])'
}

# saved_until TEST...: Ctrl+S in `main` until the command TEST passes (40 s at most): a loaded machine may
# still be running the edit when the first save comes.
saved_until() {
    local end=$((SECONDS + 40))
    while :; do
        harness_keys "$main" ctrl+s
        sleep 1.5
        "$@" && return 0
        [ $SECONDS -lt $end ] || return 1
    done
}

# ---- 1. a new user renames a track by a typed order ----
harness_app "$app"
harness_create_session
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
[ -d "$folder" ] || harness_fail "no session folder"
harness_keys "$main" ctrl+s
sleep 1.5
old=$(track1 "$folder") || harness_fail "no saved document"

harness_assistant_panel 3-options-menu
harness_shot 4-panel
harness_atspi entry Auftrag centre >/dev/null || harness_fail "the assistant panel did not appear"

xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool type --delay 20 "Spur 1 in Moderator umbenennen"
xdotool key Return
sleep 1.5
harness_shot 5-plan
xdotool key Return
sleep 1.5
harness_shot 6-ran
is_track1() { [ "$(track1 "$folder")" = "$1" ]; }
saved_until is_track1 Moderator || harness_fail "track 1 is not \"Moderator\" but \"$(track1 "$folder")\""
# Escape drops what the panel shows, then leaves the field: Ctrl+Z is the studio's again.
harness_keys "$main" Escape
sleep 0.3
xdotool key Escape
sleep 0.3
xdotool key --clearmodifiers ctrl+z
sleep 1
saved_until is_track1 "$old" || harness_fail "Ctrl+Z did not give back \"$old\": \"$(track1 "$folder")\""
harness_shot 7-undone
# An order no rule reads, with no language model installed: the failure and the model's hint come at once
# (not after the reading's 20 s), with the way to the settings' models.
read -r x y < <(harness_atspi entry Auftrag centre) || harness_fail "the assistant panel is gone"
xdotool mousemove "$x" "$y" click 1
sleep 0.3
xdotool type --delay 20 "Quaxel bumm fidibus"
xdotool key Return
harness_shown "Kein Sprachmodell" --with-text >/dev/null || harness_fail "no hint that no language model is there"
harness_shot 7a-no-model
harness_atspi button "Spracherkennung in den Einstellungen*" press >/dev/null || harness_fail "the panel offers no way to the models"
harness_window BrisolettePro 740 590 10 >/dev/null
harness_shot 7b-model-settings
kill -TERM "$HARNESS_APP"
for _ in $(seq 50); do kill -0 "$HARNESS_APP" 2>/dev/null || break; sleep 0.1; done

# ---- 2. the filler preview on a seeded session ----
work=$HARNESS_TMP/audio
mkdir -p "$work"
harness_filler_speech "$work" >/dev/null 2>&1 || harness_fail "cannot make the recording"
seeded="$HARNESS_TMP/Folge mit Fuellwoertern"
"$seed" "$seeded" >/dev/null || harness_fail "session-seed failed"
# Spoken commands read English in this run.
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"
mkdir -p "$(dirname "$ini")"
python3 - "$ini" <<'PY'
import os, sys
path = sys.argv[1]
lines = open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []
lines = [l for l in lines if not l.startswith("assistant.speech.locale=")]
if "[General]" not in lines:
    lines.insert(0, "[General]")
lines.insert(lines.index("[General]") + 1, "assistant.speech.locale=en_US")
open(path, "w", encoding="utf-8").write("\n".join(lines) + "\n")
PY
if [ -f /usr/share/pocketsphinx/test/data/goforward.raw ]; then
    sox -t raw -r 16000 -e signed -b 16 -c 1 /usr/share/pocketsphinx/test/data/goforward.raw \
        -r 48000 -c 1 "$work/goforward.wav" || harness_fail "cannot resample the test recording"
    export BRISOLETTE_NULL_INPUT=$work/goforward.wav
fi

harness_app "$app" "$seeded"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1
harness_import_files 8-imported "\"$work/Host.wav\""
clips() {
    document "$seeded" | python3 -c '
import json, sys
s = json.load(sys.stdin)
host = s["tracks"][0].get("clips", [])
print(len(host), sum(c["length"] for c in host))'
}
imported() { [ "$(clips | cut -d' ' -f1)" = 1 ]; }
saved_until imported
before=$(clips)
[ "${before%% *}" = 1 ] || harness_fail "the recording is not one clip on track 1: $before"

# The panel starts hidden in every new run: the menu shows it again.
if ! ATSPI_WAIT=1 harness_atspi entry Auftrag centre >/dev/null; then
    harness_assistant_panel
fi
xdotool windowfocus --sync "$main" 2>/dev/null || true
# xdotool types characters outside the keymap through a borrowed keycode, which drops them under load.
xdotool type --delay 20 "Filler entfernen"
xdotool key Return
sleep 8
harness_shot 9-filler-list
# The list lies below the window's lower edge in the panel's scroll area: its "Ausführen" is pressed as
# assistive technology presses it.
harness_atspi button "Ausführen" press || harness_fail "the filler list's \"Ausführen\" is not in the panel"
sleep 6
harness_shot 10-fillers-removed
changed() { after=$(clips); [ "$after" != "$before" ]; }
saved_until changed || harness_fail "the fillers' removal changed nothing: $after"
python3 - "$before" "$after" <<'PY' || harness_fail "the removal is not the two fillers with their pauses: $before → $after"
import sys
b, a = (list(map(int, v.split())) for v in sys.argv[1:3])
cut = (b[1] - a[1]) / 48000
print("clips", b[0], "→", a[0], "cut", cut, "s")
# The two fillers with the closed-up pauses around them (the list says about 1.9 s).
assert a[0] >= 2 and 0.8 <= cut <= 2.5, cut
PY
harness_keys "$main" Escape
sleep 0.3
xdotool key Escape
sleep 0.3
xdotool key --clearmodifiers ctrl+z
sleep 1
restored() { [ "$(clips)" = "$before" ]; }
saved_until restored || harness_fail "one Ctrl+Z did not restore the recording: $(clips)"
harness_shot 11-restored

# ---- 3. spoken: Alt+Space held ----
if [ -z "${BRISOLETTE_NULL_INPUT:-}" ]; then
    echo "SKIP (spoken part): pocketsphinx-testdata is not installed"
elif ! harness_atspi button Sprechen centre >/dev/null; then
    echo "SKIP (spoken part): this build has no live recogniser, so the talk button and Alt+Space are off"
else
    read -r x y < <(harness_atspi entry Auftrag centre)
    xdotool mousemove "$x" "$y" click 1
    xdotool key --clearmodifiers ctrl+a BackSpace
    # Held at least 4 s and until the live transcript in the field has the sentence's start: on a loaded
    # machine the recogniser may start late, and a release before it runs would latch instead. The server's
    # auto-repeat is off meanwhile: under load Qt can take a repeat's release/press pair for a real release
    # and press (the key monitor's handling of repeats is the offscreen key table's).
    xset r off
    xdotool keydown alt+space
    sleep 4
    for _ in $(seq 1 40); do
        case "$(ATSPI_WAIT=2 harness_atspi entry Auftrag text 2>/dev/null)" in "go forward"*) break ;; esac
        sleep 0.5
    done
    sleep 1
    xdotool keyup alt+space
    xset r on
    heard=""
    for _ in $(seq 1 40); do
        heard=$(ATSPI_WAIT=2 harness_atspi entry Auftrag text 2>/dev/null) || heard=""
        case "$heard" in "go forward"*) break ;; esac
        sleep 0.5
    done
    harness_shot 12-spoken
    [ -n "$heard" ] || heard=$(harness_atspi entry Auftrag text) || harness_fail "the order field cannot be read"
    case "$heard" in
    "go forward"*) echo "heard: $heard" ;;
    *) harness_fail "the order field holds \"$heard\", not \"go forward …\"" ;;
    esac
fi
echo "PASS"
