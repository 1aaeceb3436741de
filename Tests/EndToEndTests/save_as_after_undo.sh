#!/usr/bin/env bash
# Save As after an undone import, as a new user meets it from an empty HOME: "Anlegen" creates a session,
# Ctrl+Shift+I imports two WAVs made by sox, Ctrl+Z takes the import back, Ctrl+Shift+S saves the session
# into a new folder "Kopie", Ctrl+Shift+Z brings the clips back and Ctrl+S saves them there; Ctrl+Q quits
# (the unsaved-changes question answered with "Schließen" if it comes), the copy is opened again and plays a
# second. python3 reads each saved document: the copy's Media holds every medium it names at the size its
# frames give (what the clip's waveform is read from; a missing one shows "Wellenform nicht verfügbar"),
# each asset keeps its waveform and its file in "Audio Files", and the original session is as "Anlegen"
# left it.
# Usage: save_as_after_undo.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xdotool import sox python3
harness_start "$artifacts"

for name in Intro Interview; do
    sox -n -r 44100 -c 1 -b 16 "$HARNESS_TMP/$name.wav" synth 2 sine 330 vol 0.3 ||
        harness_fail "sox failed"
done

alive() { kill -0 "$HARNESS_APP" 2>/dev/null || harness_fail "the app ended during: $1 (see app.log)"; }
# media DOCUMENT COUNT: the document names COUNT audio assets (one per WAV) and its folder's Media holds each
# at frames × channels × 4 bytes, with the asset's waveform and its interchange copy in "Audio Files".
media() {
    python3 - "$1" "$2" <<'PY'
import json, os, sys
document, count = sys.argv[1], int(sys.argv[2])
root = os.path.dirname(document)
d = json.load(open(document))
names = sorted(a["name"] for a in d["assets"])
assert len(names) == count, names
clips = [c["assetID"] for t in d["tracks"] for c in t.get("clips", [])]
assert len(clips) == count, clips
assets = {a["id"]: a for a in d["assets"]}
for clip in clips:
    a = assets[clip]
    medium = os.path.join(root, "Media", a["filename"])
    assert os.path.isfile(medium), a["name"] + ": no medium " + a["filename"]
    size = os.path.getsize(medium)
    assert size == a["frames"] * a["channels"] * 4, (a["name"], size, a["frames"])
    assert a["waveform"], a["name"] + ": no waveform"
    if a.get("originalFile"):
        assert os.path.getsize(os.path.join(root, "Audio Files", a["originalFile"])) > 0, a["originalFile"]
    print(a["name"], a["frames"], size)
PY
}

# ---- create, import, undo ----
harness_app "$app"
harness_create_session
docs="$HOME/Documents"
[ -d "$docs/Neue Session" ] || docs="$HOME/Dokumente"
original="$docs/Neue Session/Neue Session.brx"
[ -f "$original" ] || harness_fail "no session document in $docs"
before=$(md5sum <"$original")
harness_import_files 3-imported "\"$HARNESS_TMP/Intro.wav\" \"$HARNESS_TMP/Interview.wav\""
alive import
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ] && [ "$(ls "$docs/Neue Session/Media" | wc -l)" -lt 2 ]; do sleep 0.3; done
[ "$(ls "$docs/Neue Session/Media" | wc -l)" -ge 2 ] || harness_fail "the import wrote no media"
sleep 1
harness_keys "$main" ctrl+z
sleep 1
harness_shot 4-undone

# ---- Save As into a new folder ----
panel=$(harness_key_window "$main" ctrl+shift+s)
sleep 0.5
harness_type_into "$panel" "$docs/Kopie.brx"
copy="$docs/Kopie/Kopie.brx"
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ] && [ ! -f "$copy" ]; do sleep 0.3; done
[ -f "$copy" ] || harness_fail "Save As wrote no $copy"
sleep 1
alive "Save As"
harness_shot 5-saved-as
# The undone import's media came along, so that the redo finds them.
[ "$(find "$docs/Kopie/Media" -name '*.f32' | wc -l)" -eq 2 ] ||
    harness_fail "the copy's Media lacks the undone import's media: $(ls -la "$docs/Kopie/Media")"

# ---- redo, save, quit ----
harness_keys "$main" ctrl+shift+z
sleep 1
harness_shot 6-redone
stamp=$(stat -c %y "$copy")
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
    harness_keys "$main" ctrl+s
    sleep 1
    [ "$(stat -c %y "$copy")" != "$stamp" ] && media "$copy" 2 >/dev/null 2>&1 && break
done
harness_shot 7-saved
alive "Ctrl+S after the redo"
media "$copy" 2 || harness_fail "the copy's saved document after Ctrl+S"
status=$(ATSPI_WAIT=5 harness_atspi label "Projekt gesichert*" showing) ||
    harness_fail "the status line does not say the copy was saved"
echo "status: $status"
[ "$(md5sum <"$original")" = "$before" ] || harness_fail "the original session's document changed"

harness_keys "$main" ctrl+q
for _ in $(seq 30); do kill -0 "$HARNESS_APP" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$HARNESS_APP" 2>/dev/null; then
    harness_shot 8-quit-question
    ATSPI_WAIT=5 harness_atspi button "Schließen" press || harness_fail "Ctrl+Q neither quit nor asked"
fi
for _ in $(seq 100); do kill -0 "$HARNESS_APP" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HARNESS_APP" 2>/dev/null && { harness_shot 8-not-quit; harness_fail "the app did not quit"; }
wait "$HARNESS_APP" || harness_fail "the app ended with $? at Ctrl+Q"

# ---- reopen the copy and play a second ----
harness_app "$app" "$docs/Kopie"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 3
harness_shot 9-reopened
harness_keys "$main" space
sleep 1
harness_keys "$main" space
sleep 1
alive "playback of the reopened copy"
harness_shot 10-played
# band SHOT: the screenshot's column through the first second of the timeline holds a clip's waveform, the
# sine's bright band of at least 20 rows, where a clip without one shows only its name and status line.
band() {
    harness_python - "$HARNESS_ARTIFACTS/$1.png" <<'PY'
import sys
import screen_pixels
raw, width, height = screen_pixels.load_grey(sys.argv[1])
x, run, longest = 278, 0, 0
for y in range(330, 700):
    run = run + 1 if raw[y * width + x] >= 220 else 0
    longest = max(longest, run)
sys.exit(0 if longest >= 20 else 1)
PY
}
band 10-played || harness_fail "the first track's clip shows no waveform (10-played.png)"
# The second track's clip into view: the wheel over the timeline scrolls its rows.
xdotool mousemove --window "$main" 700 560
for _ in 1 2 3 4 5; do xdotool click 5; sleep 0.1; done
sleep 1
harness_shot 11-second-track
band 11-second-track || harness_fail "the second track's clip shows no waveform (11-second-track.png)"
if grep -i "nicht verfügbar\|fehlt oder ist beschädigt" "$HARNESS_ARTIFACTS/app.log"; then
    harness_fail "the app reports a missing medium (see app.log)"
fi
media "$copy" 2 || harness_fail "the reopened copy's document"
echo "PASS"
