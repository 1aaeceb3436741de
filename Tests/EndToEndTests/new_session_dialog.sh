#!/usr/bin/env bash
# The new-session dialog over the studio, opened and let go as a sheet, and Return on the button a keyboard user
# Tabbed to, as a screen reader hears it (AT-SPI). From an empty HOME the first session is made in the start-up
# window; in "Neue Audiospur" Return on "Abbrechen" adds no track, Return on its pop-up list adds one (the saved
# document holds five); in "Fades …" over an imported clip Return on "Abbrechen" applies nothing, Return in its
# length field applies it. Ctrl+N shows the dialog over the studio, Escape lets it go, Return on its "Abbrechen"
# too. Over unsaved work Ctrl+N asks "Aktuelle Session ersetzen?" with the keyboard on "Abbrechen", whose Return
# replaces nothing; after Tab to "Ersetzen" and Return, Return on the dialog's "Abbrechen" keeps the studio's
# session, and a typed name and Return create a second session. The dialog
# goes with the creation, only the studio window stays mapped, and the second session's folder holds a document
# that python3 reads back with no clips and the default track counts. After two Save As the next start lists
# three rows of that title, each naming its folder; Return on one opens it, on "Letzte Session
# wiederherstellen" (after a crash) recovers, and on the start window's "Abbrechen" ends the app: none of them
# makes a session.
# Usage: new_session_dialog.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xdotool import python3 xwininfo sox
harness_start "$artifacts"
printf 'XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
# The private HOME lies in the system's temporary folder, whose sessions the recent list leaves out: the app's
# temporary folder is one beside it.
export TMPDIR=$HARNESS_TMP/tmp
mkdir -p "$TMPDIR"
docs="$HOME/Dokumente"

# mapped_creation_windows: how many mapped windows carry the creation title.
mapped_creation_windows() {
    local id n=0
    for id in $(xwininfo -root -tree | grep -F 'Session anlegen' | awk '{print $1}'); do
        xwininfo -id "$id" | grep -q 'Map State: IsViewable' && n=$((n + 1))
    done
    echo "$n"
}

# dialog_over_main SHOT: Ctrl+N in the studio; prints the dialog's window once it shows.
dialog_over_main() {
    harness_keys "$main" ctrl+n
    local dialog
    dialog=$(harness_new_window BrisolettePro "$main" 10 853)
    sleep 0.7
    harness_shot "$1"
    echo "$dialog"
}

# heard: what a screen reader hears as the control with the keyboard ("push button: Abbrechen").
heard() {
    harness_atspi_python "$HARNESS_DIR/atspi_app.py" focused || echo "nothing"
}

# sessions_in_documents: the session folders in the documents folder, one a line.
sessions_in_documents() {
    find "$docs" -mindepth 2 -maxdepth 2 -name .zb-session-layout.json -printf '%h\n' | sort
}

# new_track SHOT: "Neue Audiospur" (Ctrl+Shift+N) in the studio; waits for its dialog.
new_track() {
    harness_keys "$main" ctrl+shift+n
    local dialog
    dialog=$(harness_new_window BrisolettePro "$main" 10)
    sleep 0.7
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    harness_shot "$1"
}

# gone WHAT: fails unless only the studio window is left within 5 s.
gone() {
    for _ in $(seq 50); do
        [ -z "$(harness_seek_new_window BrisolettePro "$main" 1 2>/dev/null)" ] && return 0
    done
    harness_fail "$1 stays open"
}

harness_app "$app"
harness_create_session
[ "$(mapped_creation_windows)" = 0 ] || harness_fail "a creation window stays over the first studio"
folder="$docs/Neue Session"
[ -d "$folder" ] || harness_fail "no first session in $folder"

# "Neue Audiospur": Return on "Abbrechen" adds nothing; Return on the pop-up list (no button) adds a track.
new_track 3a-new-track
harness_tab_to Abbrechen
harness_shot 3b-new-track-on-abbrechen
xdotool key Return
gone "Neue Audiospur after Return on Abbrechen"
new_track 3c-new-track-again
case "$(heard)" in *button*) harness_fail "Neue Audiospur opens with the keyboard on a button: $(heard)" ;; esac
xdotool key Return
gone "Neue Audiospur after Return on its list"
harness_saved 'assert len(s["tracks"]) == 5, "tracks: %d" % len(s["tracks"])'

# "Fades …" (Ctrl+F) over every clip (Ctrl+A) of an imported file: Return on "Abbrechen" applies nothing, a typed
# length and Return in its field apply it (20 ms: 960 frames at 48 kHz).
sox -n -r 48000 -c 1 "$HOME/Ton.wav" synth 4 sine 220 vol 0.3 || harness_fail "sox failed"
harness_import_files 3d-imported "$HOME/Ton.wav"
# fades_dialog: Ctrl+A and Ctrl+F in the studio; sets `fades` to the dialog, which takes the keys, and chooses
# "Fade-in und Fade-out" (a range preselects crossfades, which one clip has none of) from its length field.
fades_dialog() {
    harness_keys "$main" ctrl+a
    fades=$(harness_key_window "$main" ctrl+f)
    sleep 0.7
    xdotool windowfocus --sync "$fades" 2>/dev/null || true
    xdotool key shift+Tab Up Tab
    sleep 0.3
}
fades_dialog
harness_tab_to Abbrechen
harness_shot 3e-fades-on-abbrechen
xdotool key Return
gone "Fades after Return on Abbrechen"
harness_saved 'c = [c for t in s["tracks"] for c in t.get("clips", [])]; assert c and all(x["fadeIn"] == 0 for x in c), c'
fades_dialog
xdotool key ctrl+a
xdotool type --delay 5 20
xdotool key Return
gone "Fades after Return in its field"
harness_saved 'c = [c for t in s["tracks"] for c in t.get("clips", [])]; assert c and all(x["fadeIn"] == 960 for x in c), c'

first=$(dialog_over_main 4-dialog)
[ "$(mapped_creation_windows)" = 1 ] || harness_fail "Ctrl+N shows no single creation dialog"
harness_keys "$first" Escape
sleep 1
[ "$(mapped_creation_windows)" = 0 ] || harness_fail "Escape left the creation dialog mapped"

# The dialog's "Abbrechen" by Return lets it go and makes nothing.
sheet=$(dialog_over_main 4b-dialog-for-abbrechen)
xdotool windowfocus --sync "$sheet" 2>/dev/null || true
harness_tab_to Abbrechen
harness_shot 4c-dialog-on-abbrechen
xdotool key Return
sleep 1
[ "$(mapped_creation_windows)" = 0 ] || harness_fail "Return on Abbrechen left the creation dialog mapped"
[ "$(sessions_in_documents)" = "$folder" ] || harness_fail "Return on Abbrechen made a session: $(sessions_in_documents)"

# An unsaved track: Ctrl+N now asks "Aktuelle Session ersetzen?" first, with the keyboard on "Abbrechen".
new_track 4d-unsaved-track
xdotool key Return
gone "Neue Audiospur"
new="$docs/Zweite Folge"
# replace_question SHOT: Ctrl+N in the studio and the question it asks, which takes the keys (no window
# manager hands them over).
replace_question() {
    harness_keys "$main" ctrl+n
    local question
    question=$(harness_new_window BrisolettePro "$main" 10)
    sleep 1
    xdotool windowfocus --sync "$question" 2>/dev/null || true
    harness_shot "$1"
    [ "$(heard)" = "push button: Abbrechen" ] || harness_fail "the replace question opens on $(heard), not on Abbrechen"
}
replace_question 5-replace-question
xdotool key Return
sleep 1.5
[ "$(mapped_creation_windows)" = 0 ] || harness_fail "Return on the question's Abbrechen showed the creation dialog"
# "Ersetzen" by Tab and Return, then Return on the dialog's "Abbrechen": the studio's session stays.
replace_question 5b-replace-question-again
# One Tab from "Abbrechen" reaches "Ersetzen" (seen in the screenshot; the accessibility bridge names Qt's button
# box there, not the button).
xdotool key Tab
sleep 0.5
harness_shot 5c-replace-on-ersetzen
[ "$(heard)" != "push button: Abbrechen" ] || harness_fail "Tab stays on Abbrechen"
xdotool key Return
second=$(harness_new_window BrisolettePro "$main" 10 853)
sleep 0.7
[ "$(mapped_creation_windows)" = 1 ] || harness_fail "Ersetzen shows no single creation dialog"
xdotool windowfocus --sync "$second" 2>/dev/null || true
harness_tab_to Abbrechen
harness_shot 5d-dialog-on-abbrechen
xdotool key Return
sleep 1.5
[ "$(mapped_creation_windows)" = 0 ] || harness_fail "Return on Abbrechen after Ersetzen left the creation dialog mapped"
[ "$(sessions_in_documents)" = "$folder" ] || harness_fail "Return on Abbrechen after Ersetzen made a session"
case "$(xdotool getwindowname "$main")" in
"Neue Session"*) ;;
*) harness_fail "after Return on Abbrechen the studio shows '$(xdotool getwindowname "$main")'" ;;
esac
# Once more, and a typed name and Return in the field create the second session.
replace_question 5e-replace-question-third
xdotool key Tab
sleep 0.5
xdotool key Return
second=$(harness_new_window BrisolettePro "$main" 10 853)
sleep 0.7
harness_type_into "$second" "Zweite Folge"
for _ in $(seq 100); do
    [ -f "$new/.zb-session-layout.json" ] && break
    sleep 0.2
done
sleep 1
harness_shot 6-second-session
[ -f "$new/.zb-session-layout.json" ] || harness_fail "no session made in $new"
[ "$(mapped_creation_windows)" = 0 ] || harness_fail "the creation dialog stays after the creation"

python3 - "$new" <<'PY' || harness_fail "the second session's document does not read back"
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
tracks = session["tracks"]
channels = sorted(t.get("channels") for t in tracks)
assert channels == [1, 1, 2, 2], channels
assert not any(t.get("clips") for t in tracks), "clips in a new session"
print("second session:", layout["document"], channels)
PY

# ---- the next day: three rows of one title ----
main=$(harness_window BrisolettePro 1390 960 30)
for copy in "Staffel A" "Staffel B"; do
    mkdir -p "$HOME/$copy"
    panel=$(harness_key_window "$main" ctrl+shift+s)
    sleep 0.5
    harness_type_into "$panel" "$HOME/$copy/Zweite Folge.brx"
    for _ in $(seq 100); do
        [ -f "$HOME/$copy/Zweite Folge/.zb-session-layout.json" ] && break
        sleep 0.3
    done
    [ -f "$HOME/$copy/Zweite Folge/.zb-session-layout.json" ] || harness_fail "Save As wrote nothing in $copy"
    sleep 1
    main=$(harness_window BrisolettePro 1390 960 30)
done
harness_quit
before=$(sessions_in_documents)

# start_window SHOT: a new start of the app; sets `creation` to its start window.
start_window() {
    harness_app "$app"
    creation=$(harness_window BrisolettePro 853 710 30)
    sleep 1
    harness_shot "$1"
}
start_window 7-recent-rows
rows=$(harness_shown "Zuletzt geöffnet: ") || harness_fail "the start window lists no recent sessions"
echo "$rows"
[ "$(echo "$rows" | grep -c "Zweite Folge (")" = 3 ] || harness_fail "the rows of one title do not name their folders"
[ "$(echo "$rows" | sort -u | wc -l)" = "$(echo "$rows" | wc -l)" ] || harness_fail "two rows read the same"
xdotool windowfocus --sync "$creation" 2>/dev/null || true
harness_tab_to "Zuletzt geöffnet: Zweite Folge (Staffel A/Zweite Folge)"
harness_shot 7b-on-a-recent-row
xdotool key Return
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1
# The session opened is the newest in the recent list the app keeps in its settings.
newest=$(python3 - "$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini" <<'PY'
import re, sys
line = next(l for l in open(sys.argv[1], encoding="utf-8") if l.startswith("recentSessions.v1="))
print(re.search(r'path\\?"\s*:\s*\\?"([^"\\]*)', line).group(1))
PY
) || harness_fail "the settings hold no recent sessions"
[ "$newest" = "$HOME/Staffel A/Zweite Folge/Zweite Folge.brx" ] || harness_fail "Return on the row opened $newest"
[ "$(sessions_in_documents)" = "$before" ] || harness_fail "Return on a recent row made a session"

# A crash with an unsaved track; the next start offers it and Return on the offer recovers it.
new_track 8-track-before-crash
xdotool key Return
gone "Neue Audiospur"
working="$HOME/Staffel A/Zweite Folge/Session File Backups/work-session.json"
for _ in $(seq 100); do
    python3 -c 'import json, sys; assert len(json.load(open(sys.argv[1]))["tracks"]) == 5' "$working" 2>/dev/null && break
    sleep 0.1
done
kill -KILL "$HARNESS_APP"
wait "$HARNESS_APP" 2>/dev/null || true
start_window 8b-restore-offered
xdotool windowfocus --sync "$creation" 2>/dev/null || true
harness_tab_to "Letzte Session wiederherstellen"
harness_shot 8c-on-restore
xdotool key Return
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1
harness_shot 8d-recovered
[ "$(sessions_in_documents)" = "$before" ] || harness_fail "Return on the restore offer made a session"
kill -KILL "$HARNESS_APP"
wait "$HARNESS_APP" 2>/dev/null || true

# The start window's "Abbrechen" by Return ends the app without a session.
start_window 9-start-again
xdotool windowfocus --sync "$creation" 2>/dev/null || true
harness_tab_to Abbrechen
harness_shot 9b-start-on-abbrechen
xdotool key Return
for _ in $(seq 100); do kill -0 "$HARNESS_APP" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$HARNESS_APP" 2>/dev/null || harness_fail "Return on the start window's Abbrechen did not end the app"
[ "$(sessions_in_documents)" = "$before" ] || harness_fail "Return on the start window's Abbrechen made a session"
echo "PASS"
