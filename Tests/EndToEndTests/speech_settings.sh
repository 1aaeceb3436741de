#!/usr/bin/env bash
# The assistant's voice output as a new user meets it, on the null audio device with what the voice plays
# appended to a WAV file (BRISOLETTE_SPEECH_CAPTURE), and a tiny custom-voice model in the hub cache for the
# Narrelle beside the app. From an empty HOME with no argument: "Anlegen" in the new-session window, Ctrl+,
# and the arrow keys reach "KI & Integrationen", where the block "Sprachausgabe des Assistenten" sits: Alt+P
# switches the voice on, Alt+M and Down pick the first voice of the list, "Narrelle · KI-Stimme, lokal", and
# Alt+H plays "Probe anhören" through the helper. Ctrl+W closes the window and the app ends on SIGTERM.
# python3 finds the switch and the voice in the INI file, and sox the probe in the WAV file: about a second
# of speech at 48 kHz.
# Usage: speech_settings.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import python3
harness_start "$artifacts"
export BRISOLETTE_SPEECH_CAPTURE=$HARNESS_TMP/speech.wav
export HF_HUB_CACHE=$HARNESS_TMP/hub
model="$HF_HUB_CACHE/narrelle/mlx-community_Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit"
/usr/bin/python3 - "$model" <<'PY' || harness_fail "could not write the voice model"
import json, os, struct, sys
folder = sys.argv[1]
os.makedirs(folder)
json.dump({"model_type": "tts"}, open(os.path.join(folder, "config.json"), "w"))
header = json.dumps({"w": {"dtype": "F32", "shape": [4], "data_offsets": [0, 16]}}, separators=(",", ":")).encode()
open(os.path.join(folder, "model.safetensors"), "wb").write(struct.pack("<Q", len(header)) + header + bytes(16))
open(os.path.join(folder, ".download-complete"), "w").close()
PY

harness_app "$app"
creation=$(harness_window BrisolettePro 853 710 30)
sleep 0.5
xdotool mousemove --window "$creation" 800 672 click 1
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1
harness_keys "$main" ctrl+comma
settings=$(harness_window BrisolettePro 740 590 10)
sleep 1
for _ in 1 2 3; do
    harness_keys "$settings" Right
    sleep 0.5
done
harness_keys "$settings" alt+p
sleep 0.5
harness_keys "$settings" alt+m
sleep 0.3
xdotool key Down
sleep 0.5
import -window "$settings" "$HARNESS_ARTIFACTS/1-voice.png" 2>/dev/null || harness_fail "no screenshot"
harness_keys "$settings" alt+h
sleep 6
import -window "$settings" "$HARNESS_ARTIFACTS/2-probe.png" 2>/dev/null || harness_fail "no screenshot"
harness_keys "$settings" ctrl+w
sleep 0.5
kill -TERM "$HARNESS_APP"
for _ in $(seq 100); do kill -0 "$HARNESS_APP" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HARNESS_APP" 2>/dev/null && harness_fail "the app did not end on SIGTERM"

ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"
[ -f "$ini" ] || harness_fail "no settings file"
[ -f "$BRISOLETTE_SPEECH_CAPTURE" ] || harness_fail "the voice played nothing"
/usr/bin/python3 - "$ini" "$BRISOLETTE_SPEECH_CAPTURE" <<'PY' || harness_fail "the voice settings or the probe are wrong"
import configparser, sys, wave, struct, math
ini = configparser.ConfigParser(interpolation=None)
ini.optionxform = str
ini.read(sys.argv[1], encoding="utf-8")
values = {k: v for section in ini.sections() for k, v in ini[section].items()}
assert values.get("assistant.voiceOutput.enabled") == "true", values
voice = values.get("assistant.voiceOutput.voice", "")
assert voice == "ki.narrelle", voice
import subprocess
info = subprocess.run(["soxi", "-D", sys.argv[2]], capture_output=True, text=True).stdout.strip()
seconds = float(info)
assert 0.5 < seconds < 10, seconds
stats = subprocess.run(["sox", sys.argv[2], "-n", "stat"], capture_output=True, text=True).stderr
rms = float(next(l.split(":")[1] for l in stats.splitlines() if l.startswith("RMS     amplitude")))
assert rms > 0.01, stats
print(f"voice {voice}, {seconds:.2f} s of speech, RMS {rms:.3f}")
PY
echo "PASS"
