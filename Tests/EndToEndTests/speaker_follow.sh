#!/usr/bin/env bash
# Video follows audio as a new user would use it: the app starts from an empty HOME with no argument, Return
# in the new-session window creates a session, Ctrl+O opens a seeded one whose "Host" and "Gast" take turns
# (espeak-ng voices on -50 dBFS beds, with a four-second silence and a short interjection) and whose three
# video tracks show small testsrc movies. "Video" → "Video folgt Audio …" opens the sheet; the keyboard sets
# "Host" to "Kamera 1", "Gast" to "Kamera 2" and "Totale" to the wide one; Return presses "Schnittliste
# erzeugen"; Escape closes the sheet once the run has ended; Ctrl+S saves. The saved document has multicam on,
# its first cut at 0, every cut on a picture frame, the speaker's camera 1.5 s into each turn and the
# speech threshold of -38 dBFS.
# Usage: speaker_follow.sh APP SPEAKER_FOLLOW_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3 espeak-ng ffmpeg xwininfo
harness_start "$artifacts"

# Turns: speaker (0 host, 1 guest), from, to (seconds); one utterance each, so its speech starts with it.
turns="0 0 7.5
1 8 15.5
0 16 23.5
1 27.5 35.5
0 36 43.5
1 44 51.5
0 52 59.5
1 60 67.5
0 68 75.5
1 76 83.5"
lines=("Willkommen zur neuen Folge, heute sprechen wir über alte Tonbänder und Kassetten."
    "Danke für die Einladung, ich habe viele Bänder aus dem Keller mitgebracht."
    "Erzähl doch mal, wie du zu dieser Sammlung gekommen bist und was dich reizt."
    "Mein Großvater hat im Studio gearbeitet und mir seine Geräte vererbt, alle."
    "Das klingt spannend, und wie klingen diese Aufnahmen heute noch nach so langer Zeit?"
    "Erstaunlich gut, wenn man sie richtig lagert, trocken und ohne große Wärme."
    "Welche Aufnahme ist dir von allen am liebsten, gibt es eine besondere?"
    "Ein Konzert aus dem Jahr neunzehnhundertsiebzig, live im kleinen Saal."
    "Zum Schluss noch ein Tipp für unsere Hörer, die selbst anfangen wollen."
    "Einfach ausprobieren, Geduld haben und die Bänder immer gut beschriften.")
t=$HARNESS_TMP
i=0
while read -r speaker from to; do
    voice=de+m3
    [ "$speaker" = 1 ] && voice=de+f2
    espeak-ng -v "$voice" -w "$t/turn$i.wav" "${lines[$i]}"
    sox -V1 "$t/turn$i.wav" -r 48000 -c 1 "$t/placed$i-$speaker.wav" norm -12 trim 0 \
        "$(python3 -c "print($to - $from)")" pad "$from" 0
    i=$((i + 1))
done <<<"$turns"
espeak-ng -v de+m3 -w "$t/interjection.wav" "Genau, ja!"
sox "$t/interjection.wav" -r 48000 -c 1 "$t/placedi-0.wav" norm -12 trim 0 0.6 pad 33.5 0
for speaker in 0 1; do
    sox -R -n -r 48000 -c 1 "$t/bed$speaker.wav" synth 84 whitenoise gain -45.2
    inputs=()
    for f in "$t"/placed*-"$speaker".wav; do inputs+=(-v 1 "$f"); done
    sox -m -v 1 "$t/bed$speaker.wav" "${inputs[@]}" -t f32 "$t/mic$speaker.f32" trim 0 84
done
ffmpeg -v error -y -f lavfi -i testsrc=size=160x90:rate=25 -t 84 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p "$t/camera.mp4" || harness_fail "no camera movie"
folder="$t/Gespraech"
document=$("$seed" "$folder" "$t/mic0.f32" "$t/mic1.f32" "$t/camera.mp4" 84) || harness_fail "seed failed"

harness_app "$app"
harness_open_session "$document"

# "Video" is the fifth menu: open "Datei", walk right to it; its first item is highlighted, then come
# "Multicam ein/aus", "Multicam-Schnittliste …" and "Video folgt Audio …".
xdotool mousemove --window "$main" 25 12 click 1
sleep 0.7
xdotool key Right Right Right Right
sleep 0.3
xdotool key Down Down Down
sleep 0.3
harness_shot 3-menu
xdotool key Return
sheet=""
end=$((SECONDS + 20))
while [ $SECONDS -lt $end ] && [ -z "$sheet" ]; do
    for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
        geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}') || true
        case "$geometry" in 620x700) sheet=$w ;; esac
    done
    sleep 0.2
done
[ -n "$sheet" ] || harness_fail "no speaker-follow sheet of 620 × 700 pixels"
sleep 0.5
# The focus starts on the Host's camera; the session's eight microphone rows come before "Totale".
harness_keys "$sheet" Down Tab Down Down Tab Tab Tab Tab Tab Tab Tab Down Down Down
sleep 0.3
harness_shot 4-assigned
harness_keys "$sheet" Return # "Schnittliste erzeugen"
sleep 3
harness_shot 5-generated

# Escape closes the sheet once the run has ended.
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && xwininfo -id "$sheet" 2>/dev/null | grep -q 'IsViewable'; do
    harness_keys "$sheet" Escape 2>/dev/null || true
    sleep 1
done
xwininfo -id "$sheet" 2>/dev/null | grep -q 'IsViewable' && harness_fail "the sheet is still open"
sleep 0.5
harness_shot 6-closed

check=$(cat <<'PY'
import json, os, sys
folder, turns = sys.argv[1], [line.split() for line in sys.argv[2].splitlines()]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
multicam = session["video"]["multicam"]
cuts = multicam["cuts"]
assert multicam["enabled"] is True, multicam
assert cuts and cuts[0]["frame"] == 0, cuts[:1]
assert all(c["frame"] % 1920 == 0 for c in cuts), [c["frame"] for c in cuts]
assert session["speakerFollow"]["thresholdDB"] == -38, session["speakerFollow"]
def camera(frame):
    return [c["trackID"] for c in cuts if c["frame"] <= frame][-1]
for speaker, start, _ in turns:
    at = int((float(start) + 1.5) * 48000)
    assert camera(at) == int(speaker) + 1, (start, [(c["frame"] / 48000, c["trackID"]) for c in cuts])
print("ok")
PY
)
ok="" end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
    harness_keys "$main" ctrl+s
    sleep 0.7
    if ok=$(python3 -c "$check" "$folder" "$turns" 2>&1) && [ "$ok" = "ok" ]; then break; fi
done
[ "$ok" = "ok" ] || harness_fail "the saved document is not as expected: $ok"
harness_shot 7-saved
echo "PASS"
