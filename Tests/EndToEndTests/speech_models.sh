#!/usr/bin/env bash
# German speech without a model hunt, as a new user meets it, against a local HTTPS model hub
# (Tests/Support/hub_server.py with a certificate made here, HF_ENDPOINT, CURL_CA_BUNDLE; never the network)
# that serves a tiny generated whisper.cpp model as "base".
# 1. From an empty HOME with no argument: "Anlegen", Ctrl+, and the arrow keys reach "System", whose place
#    "Spracherkennung" lists no model; "Herunterladen …" and the catalogue's first entry, while the hub names
#    the SHA-256 of other bytes, is refused and leaves nothing; the second try loads the model, and the list
#    shows it with its SHA-256. python3 compares the installed file with the served one. "Datei wählen …" takes
#    a model from ~/Downloads where it lies (python3 reads the settings file: chosen, not copied); "Entfernen"
#    asks first, and Return (the default "Abbrechen") keeps the file. The page names the file in use (read
#    through AT-SPI): the downloaded Base, then the picked file, which is a row of the list; the installed Base
#    is not offered for download again (choosing its entry sends the hub nothing).
# 2. A new HOME, a session whose "Host" holds German speech from espeak-ng: "Transkript", "Gewählte Spur
#    transkribieren" without a model puts the question; Return ("Herunterladen") loads the model and the run
#    goes on with it. python3 reads the saved document (a de-DE source transcript; its words are noise). The
#    model the speech helper was given (its requests, logged by a wrapper around the Node.js helper) is the
#    file the settings page then names as in use.
# 3. A new HOME and the hub out of reach (a closed port): the question's download fails; the transcript panel
#    says why and shows the way to the settings, and the next click asks no more.
# Usage: speech_models.sh APP EXPORT_SESSION_SEED TINY_MODEL_SEED ARTEFACT_FOLDER
app=$1 seed=$2 modelseed=$3 artifacts=$4
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xdotool import convert sox espeak-ng python3 openssl node
transcriber="$(dirname "$0")/../../Helpers/Transcriber/node_modules"
[ -d "$transcriber" ] || { echo "SKIP: Helpers/Transcriber/node_modules is missing"; exit 77; }
harness_start "$artifacts"
hub=$HARNESS_TMP/hub
served=$hub/served
mkdir -p "$served/ggerganov/whisper.cpp"
"$modelseed" "$served/ggerganov/whisper.cpp/ggml-base.bin" || harness_fail "the model seed failed"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$hub/key.pem" -out "$hub/cert.pem" 2>/dev/null || harness_fail "openssl failed"
python3 "$(dirname "$0")/../Support/hub_server.py" --root "$served" --cert "$hub/cert.pem" --key "$hub/key.pem" \
    --port-file "$hub/port" &
hubpid=$!
trap 'kill $hubpid 2>/dev/null || true; harness_stop' EXIT
for _ in $(seq 100); do [ -s "$hub/port" ] && break; sleep 0.1; done
[ -s "$hub/port" ] || harness_fail "the local hub did not start"
export HF_ENDPOINT="https://127.0.0.1:$(cat "$hub/port")" CURL_CA_BUNDLE=$hub/cert.pem NO_PROXY='*' no_proxy='*'
unset http_proxy https_proxy HTTPS_PROXY ALL_PROXY all_proxy HF_TOKEN
python3 - "$served/ggerganov/whisper.cpp/ggml-base.bin" "$hub/catalogue.json" <<'PY'
import hashlib, json, os, sys
model, out = sys.argv[1:3]
json.dump([{"id": "base", "title": "Whisper Base (mehrsprachig)", "repository": "ggerganov/whisper.cpp",
            "file": "ggml-base.bin", "kind": "whisper", "bytes": os.path.getsize(model),
            "sha256": hashlib.sha256(open(model, "rb").read()).hexdigest()}], open(out, "w"))
PY
export BRISOLETTE_SPEECH_CATALOGUE=$hub/catalogue.json
models() { echo "$HOME/.local/share/Korvel Brenhal Studio/Models"; }
same_model() {
    python3 - "$(models)/ggml-base.bin" "$served/ggerganov/whisper.cpp/ggml-base.bin" <<'PY'
import os, sys
a, b = sys.argv[1:3]
assert open(a, "rb").read() == open(b, "rb").read(), "installed model differs from the served one"
left = [n for n in os.listdir(os.path.dirname(a)) if n != "ggml-base.bin"]
assert not left, left
PY
}

# ---- 1: the settings' place from an empty HOME ----
harness_app "$app"
harness_create_session
harness_settings
for _ in 1 2; do
    harness_keys "$settings" Right
    sleep 0.5
done
harness_shot 3-system-empty
eval "$(xdotool getwindowgeometry --shell "$settings")"
sx=$X sy=$Y
# "Herunterladen …" below the model list (95, 395 in the window), then the catalogue's first entry. The first
# time the hub names the SHA-256 of other bytes: the download is refused and leaves nothing.
echo '{"ggml-base.bin": "wrong-etag"}' >"$served/behaviour.json"
xdotool mousemove $((sx + 95)) $((sy + 395)) click 1
sleep 0.7
harness_shot 4-catalogue
xdotool key --clearmodifiers Down Return
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ] && ! grep -q "resolve/main/ggml-base.bin" "$served/requests.log" 2>/dev/null; do sleep 0.3; done
sleep 3
harness_shot 4-refused
python3 - "$(models)" <<'PY' || harness_fail "a download against the hub's SHA-256 left a file"
import os, sys
left = os.listdir(sys.argv[1]) if os.path.isdir(sys.argv[1]) else []
print("left after the refused download:", left)
sys.exit(1 if left else 0)
PY
rm "$served/behaviour.json"
xdotool mousemove $((sx + 95)) $((sy + 395)) click 1
sleep 0.7
xdotool key --clearmodifiers Down Return
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && [ ! -f "$(models)/ggml-base.bin" ]; do sleep 0.3; done
sleep 1
harness_shot 5-system-installed
same_model || harness_fail "the settings' download did not install the served model"
grep -c "resolve/main/ggml-base.bin" "$served/requests.log" >/dev/null || harness_fail "the hub saw no request"
harness_shown "In Gebrauch: „ggml-base.bin“, automatisch: das empfohlene Modell." --with-text >/dev/null ||
    harness_fail "the page does not name the installed Base as the model in use"
asked=$(wc -l <"$served/requests.log")
xdotool mousemove $((sx + 95)) $((sy + 395)) click 1
sleep 0.7
# The entry reads "… · installiert", greyed (the screenshot); a popup menu is not in the AT-SPI tree.
harness_shot 5-catalogue-installed
xdotool key --clearmodifiers Down Return
sleep 2
xdotool key --clearmodifiers Escape
[ "$(wc -l <"$served/requests.log")" = "$asked" ] || harness_fail "the installed Base was downloaded again"
# "Datei wählen …" (210, 395): a model in ~/Downloads, typed into the file panel.
mkdir -p "$HOME/Downloads"
"$modelseed" "$HOME/Downloads/mein-modell.bin" || harness_fail "the model seed failed"
xdotool mousemove $((sx + 210)) $((sy + 395)) click 1
panel=$(harness_other_window "$main" "$settings" 10) || harness_fail "Datei wählen … opened no file panel"
sleep 0.5
harness_shot 5a-file-panel
harness_type_into "$panel" "$HOME/Downloads/mein-modell.bin"
sleep 2
harness_shot 5b-picked
python3 - "$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini" "$HOME/Downloads/mein-modell.bin" "$(models)" <<'PY' \
    || harness_fail "the picked file is not the chosen model"
import configparser, os, sys
ini, picked, models = sys.argv[1:4]
config = configparser.ConfigParser(interpolation=None)
config.read(ini)
chosen = config.get("speech", "whisperModel", fallback=None)
print("chosen:", chosen)
assert chosen == picked, chosen
assert os.listdir(models) == ["ggml-base.bin"], os.listdir(models)  # not copied
PY
harness_shown "In Gebrauch: „mein-modell.bin“, gewählt." --with-text >/dev/null ||
    harness_fail "the page does not name the picked file as the model in use"
harness_shown "Bereit · außerhalb" >/dev/null || harness_fail "the picked file is no row of the list"
# "Entfernen" (310, 395) on the list's first row (110, 223) asks; Return keeps the default "Abbrechen".
xdotool mousemove $((sx + 110)) $((sy + 223)) click 1
sleep 0.3
xdotool mousemove $((sx + 310)) $((sy + 395)) click 1
question=$(harness_other_window "$main" "$settings" 10) || harness_fail "Entfernen asked nothing"
sleep 0.5
harness_shot 5c-remove-question
harness_keys "$question" Return
sleep 1
[ -f "$(models)/ggml-base.bin" ] || harness_fail "Return at the question removed the model"
harness_shot 5d-kept
kill -TERM "$HARNESS_APP"
wait "$HARNESS_APP" 2>/dev/null || true

# ---- 2: the first German transcription asks for the model ----
export HOME=$HARNESS_TMP/home2 XDG_CONFIG_HOME=$HARNESS_TMP/home2/.config
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
export TMPDIR=$HARNESS_TMP/tmp
mkdir -p "$TMPDIR"
folder=$HARNESS_TMP/Folge
espeak-ng -v de -w "$HARNESS_TMP/de.wav" "Heute sprechen wir über das Wetter in den Bergen und am See."
sox "$HARNESS_TMP/de.wav" -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" pad 0.5 1
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 5 sine 440 vol 0.01
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"
# The Node.js helper behind a wrapper that logs each request line it passes on.
cat >"$HARNESS_TMP/logging-helper.mjs" <<'JS'
import { spawn } from "node:child_process";
import { appendFileSync } from "node:fs";
import { createInterface } from "node:readline";
const child = spawn("node", [process.env.E2E_REAL_HELPER], { stdio: ["pipe", "inherit", "inherit"] });
createInterface({ input: process.stdin })
    .on("line", (line) => { appendFileSync(process.env.E2E_HELPER_LOG, line + "\n"); child.stdin.write(line + "\n"); })
    .on("close", () => child.stdin.end());
child.on("exit", (code) => process.exit(code ?? 1));
JS
export BRISOLETTE_TRANSCRIBER=$HARNESS_TMP/logging-helper.mjs E2E_HELPER_LOG=$HARNESS_TMP/helper-requests.log
E2E_REAL_HELPER=$(cd "$(dirname "$0")/../../Helpers/Transcriber" && pwd)/transcriber.mjs
export E2E_REAL_HELPER
harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1
read -r bx by < <(harness_transcript_button) || harness_fail "no Transkript button in the side column"
xdotool mousemove --window "$main" "$bx" "$by" click 1
sleep 0.5
harness_shot 6-panel
# The panel's left-aligned controls below the button, top to bottom: the language picker, then the transcribe
# button (as transcript_panel.sh finds them).
mapfile -t controls < <(harness_panel_controls "$by")
[ "${#controls[@]}" -ge 2 ] || harness_fail "the panel's controls are not where expected"
read -r controlTop controlBottom <<<"${controls[1]}"
start=$(((controlTop + controlBottom) / 2))
xdotool mousemove --window "$main" 1160 "$start" click 1
question=$(harness_new_window BrisolettePro "$main" 10)
sleep 0.5
harness_shot 7-question
harness_keys "$question" Return
end=$((SECONDS + 60))
while [ $SECONDS -lt $end ] && [ ! -f "$(models)/ggml-base.bin" ]; do sleep 0.3; done
same_model || harness_fail "the question's download did not install the served model"
check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
session = json.load(open(os.path.join(folder, layout["document"])))
transcripts = session.get("sourceTranscripts", [])
if not transcripts:
    sys.exit(1)
t = transcripts[0]
assert t["locale"] == "de-DE", t["locale"]
assert t["sourceTrackID"] == session["tracks"][0]["id"]
print(len(t["words"]), "words (noise of a tiny model)")
PY
)
end=$((SECONDS + 150))
saved=""
while [ $SECONDS -lt $end ]; do
    sleep 2
    harness_keys "$main" ctrl+s
    sleep 0.5
    saved=$(python3 -c "$check" "$folder" 2>/dev/null) && break
    saved=""
done
harness_shot 8-transcribed
[ -n "$saved" ] || harness_fail "the saved document holds no source transcript"
echo "$saved"
python3 - "$HARNESS_TMP/helper-requests.log" "$(models)/ggml-base.bin" <<'PY' || harness_fail "the helper was given another model"
import json, sys
given = {json.loads(line)["model"] for line in open(sys.argv[1], encoding="utf-8") if line.strip()}
print("the helper was given:", given)
assert given == {sys.argv[2]}, given
PY
harness_settings
for _ in 1 2; do
    harness_keys "$settings" Right
    sleep 0.5
done
harness_shot 8a-model-in-use
harness_shown "In Gebrauch: „ggml-base.bin“, automatisch: das empfohlene Modell." --with-text >/dev/null ||
    harness_fail "the page does not name the model the helper was given"
unset BRISOLETTE_TRANSCRIBER
kill -TERM "$HARNESS_APP"
wait "$HARNESS_APP" 2>/dev/null || true

# ---- 3: the hub out of reach ----
export HOME=$HARNESS_TMP/home3 XDG_CONFIG_HOME=$HARNESS_TMP/home3/.config
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
# Nothing listens on port 1.
export HF_ENDPOINT="https://127.0.0.1:1"
folder3=$HARNESS_TMP/Folge3
"$seed" "$folder3" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"
harness_app "$app" "$folder3"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1
read -r bx by < <(harness_transcript_button) || harness_fail "no Transkript button in the side column"
xdotool mousemove --window "$main" "$bx" "$by" click 1
sleep 0.5
xdotool mousemove --window "$main" 1160 "$start" click 1
question=$(harness_new_window BrisolettePro "$main" 10)
sleep 0.5
harness_keys "$question" Return
sleep 3
harness_shot 9-offline-failure
# The same question is not put again in this session.
xdotool mousemove --window "$main" 1160 "$start" click 1
if again=$(harness_seek_new_window BrisolettePro "$main" 3); then
    harness_fail "the question came again at once ($again)"
fi
sleep 2
harness_shot 10-no-second-question
[ ! -e "$(models)" ] || [ -z "$(ls -A "$(models)")" ] || harness_fail "a failed download left files"
echo "PASS"
