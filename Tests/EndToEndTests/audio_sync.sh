#!/usr/bin/env bash
# Audio Sync as a new user would use it: the app starts from an empty HOME with no argument, Return in the
# new-session window creates a session, Ctrl+O opens a seeded one whose "Gast/Studio" holds German speech
# after a clap and whose "Host" holds the same 1.234 s later. "Video" → "Audio Sync …" opens the sheet,
# Return analyses, Return commits "Auswahl synchronisieren (1 von 1)"; Ctrl+S saves. The saved document has
# the guest clip at 59,232 ± 48 frames and an "Audio Sync" edit group; Ctrl+Z and Ctrl+S put it back at 0.
# Usage: audio_sync.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3 espeak-ng xwininfo
harness_start "$artifacts"

# About two minutes of German speech after a 5 ms burst at 1 s; the host the same, padded by 1.234 s.
python3 - "$HARNESS_TMP/speech.xml" <<'PY'
import random, sys
random.seed(7)
subjects = ["Der Hörer", "Die Moderatorin", "Unser Gast", "Das Team", "Die Technikerin", "Der Kollege"]
verbs = ["erzählt", "erklärt", "bemerkt", "fragt", "beschreibt", "berichtet", "erinnert sich"]
objects = ["von der Reise nach Hamburg", "über das neue Mikrofon", "vom Wetter am Wochenende",
           "über alte Tonbänder", "von einem langen Abend", "vom Bahnhof in der Stadt"]
lines = ['<speak>']
for i in range(26):
    lines.append(f"{random.choice(subjects)} {random.choice(verbs)} {random.choice(objects)}, zum {i + 1}. Mal.")
    lines.append(f'<break time="{60 + random.randrange(1500)}ms"/>')
lines.append('</speak>')
open(sys.argv[1], 'w').write('\n'.join(lines) + '\n')
PY
espeak-ng -v de -m -w "$HARNESS_TMP/speech.wav" -f "$HARNESS_TMP/speech.xml"
sox -R -n -r 48000 -c 1 "$HARNESS_TMP/clap.wav" synth 0.005 whitenoise gain -1 pad 1 1.995
sox "$HARNESS_TMP/speech.wav" -r 48000 -c 1 "$HARNESS_TMP/speech48.wav" gain -14
sox "$HARNESS_TMP/clap.wav" "$HARNESS_TMP/speech48.wav" -t f32 "$HARNESS_TMP/gast.f32"
sox -t f32 -r 48000 -c 1 "$HARNESS_TMP/gast.f32" -t f32 "$HARNESS_TMP/host.f32" pad 1.234
folder="$HARNESS_TMP/Sync Folge"
document=$("$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32") || harness_fail "seed failed"

harness_app "$app"
harness_open_session "$document"

# Going up from the top of "Video" reaches its last enabled item, "Audio Sync …" (the export items below it
# are disabled).
harness_video_menu -1 3-menu
sheet=""
end=$((SECONDS + 20))
while [ $SECONDS -lt $end ] && [ -z "$sheet" ]; do
    for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
        geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}') || true
        case "$geometry" in 780x*) sheet=$w ;; esac
    done
    sleep 0.2
done
[ -n "$sheet" ] || harness_fail "no Audio Sync sheet of 780 pixels"
sleep 0.5
harness_shot 4-sheet
harness_keys "$sheet" Return # "Analysieren"

# Return commits once the results are there; while the analysis runs the default button is disabled.
end=$((SECONDS + 120))
shot=""
while [ $SECONDS -lt $end ] && xdotool getwindowgeometry "$sheet" >/dev/null 2>&1 &&
    xwininfo -id "$sheet" 2>/dev/null | grep -q 'IsViewable'; do
    sleep 1
    if [ -z "$shot" ]; then
        harness_shot 5-results
        shot=1
    fi
    harness_keys "$sheet" Return 2>/dev/null || true
done
xwininfo -id "$sheet" 2>/dev/null | grep -q 'IsViewable' && harness_fail "the sheet is still open"
sleep 0.5
harness_shot 6-synced

check=$(cat <<'PY'
import json, os, sys
folder, want = sys.argv[1], int(sys.argv[2])
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
gast = next(t for t in session["tracks"] if t["name"] == "Gast/Studio")
host = next(t for t in session["tracks"] if t["name"] == "Host")
start = gast["clips"][0]["start"]
groups = [g["name"] for g in session.get("editGroups", [])]
assert host["clips"][0]["start"] == 0, host["clips"][0]
if want:
    assert abs(start - want) <= 48, start
    assert groups == ["Audio Sync"], groups
else:
    assert start == 0, start
    assert groups == [], groups
print("ok")
PY
)
saved() {
    local want=$1 ok="" end=$((SECONDS + 30))
    while [ $SECONDS -lt $end ]; do
        harness_keys "$main" ctrl+s
        sleep 0.7
        if ok=$(python3 -c "$check" "$folder" "$want" 2>&1) && [ "$ok" = "ok" ]; then return 0; fi
    done
    harness_fail "the saved document is not as expected ($want): $ok"
}
saved 59232
harness_keys "$main" ctrl+z
sleep 0.5
saved 0
harness_shot 7-undone
echo "PASS"
