#!/usr/bin/env bash
# Clip processing as a new user would: the app opens a session whose "Host" holds two clips 1 s apart,
# Ctrl+A selects both, "Plug-ins" → "Audio normalisieren …" and Return normalise them to the dialog's
# -1 dBFS, Ctrl+Shift+J glues them, Ctrl+S saves. The status line is read back through the X selection
# (triple click); python3 finds one clip on "Host" whose media equals numpy's mix of the two sources at
# their normalised gains, silence in the gap.
# Usage: clip_processing.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool xclip import sox python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Folge"
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" synth 2 sine 440 vol 0.1
sox -R -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 2 pinknoise vol 0.2
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" 1 >/dev/null || harness_fail "seed failed"

# status TEXT: waits until the status line at the window's bottom reads TEXT.
status() {
    local seen="" end=$((SECONDS + 60))
    while [ $SECONDS -lt $end ]; do
        sleep 0.5
        xdotool mousemove --window "$main" 60 941 click --repeat 3 --delay 80 1
        sleep 0.2
        seen=$(xclip -o -selection primary 2>/dev/null) || seen=""
        [ "$seen" = "$1" ] && return 0
    done
    harness_fail "the status line does not read \"$1\" but \"$seen\""
}

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
harness_shot 1-studio
harness_keys "$main" ctrl+a
sleep 0.5

# "Plug-ins" → its first item; the dialog's field holds "-1" and Return presses "Normalisieren".
xdotool mousemove --window "$main" 327 8 click 1
sleep 0.7
xdotool mousemove 394 29 click 1
dialog=$(harness_new_window BrisolettePro "$main" 10)
sleep 0.5
harness_shot 2-dialog
harness_keys "$dialog" Return
status "2 Audioclips auf −1,0 dBFS Peak normalisiert · Clip-Gain, Undo verfügbar."
harness_shot 3-normalised

harness_keys "$main" ctrl+shift+j
status "Clips zusammengeklebt · Zeitlücken erhalten · ein Undo-Schritt · ursprüngliche Medien weiter im Session-Browser."
harness_shot 4-glued
harness_keys "$main" ctrl+s

check=$(cat <<'PY'
import json, os, sys
import numpy as n
folder, host, gast = sys.argv[1:4]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
track = next(t for t in session["tracks"] if t["name"] == "Host")
assert len(track["clips"]) == 1, track["clips"]
clip = track["clips"][0]
asset = next(a for a in session["assets"] if a["id"] == clip["assetID"])
assert asset["name"] == "Host · konsolidiert", asset["name"]
assert len(session["assets"]) == 3, "the sources stay in the session"
got = n.fromfile(os.path.join(folder, "Media", asset["filename"]), "<f4").astype(float)
a = n.fromfile(host, "<f4").astype(float)
b = n.fromfile(gast, "<f4").astype(float)
def normalised(x):
    return x * 10 ** ((-1 - 20 * n.log10(n.max(n.abs(x)))) / 20)
want = n.concatenate([normalised(a), n.zeros(48000), normalised(b)])
assert len(got) == len(want) == clip["length"], (len(got), len(want), clip["length"])
worst = float(n.max(n.abs(got - want)))
assert worst < 1e-5, worst
assert abs(20 * n.log10(n.max(n.abs(got))) + 1) < 0.01
leftovers = [e for e in os.listdir(folder) if e.startswith(".zb-consolidate-")]
assert not leftovers, leftovers
print("ok")
PY
)
ok=""
end=$((SECONDS + 20))
while [ $SECONDS -lt $end ]; do
    sleep 0.5
    if ok=$(/usr/bin/python3 -c "$check" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" 2>&1) &&
        [ "$ok" = "ok" ]; then break; fi
done
[ "$ok" = "ok" ] || harness_fail "the saved session does not hold the glued clip: $ok"
echo "PASS"
