#!/usr/bin/env bash
# What a screen reader hears of the studio, as a new user meets it: from an empty HOME the app starts with
# no argument, "Anlegen" creates a session and Enter on the keypad sets a chapter at the cursor. Through
# AT-SPI (python3-pyatspi, the app's accessibility bridge inside a private D-Bus session) the first track's
# fader is set to −6 through its value interface and reads "−6,0 dB" (one decimal, German), its pan knob
# reads "Mitte", and the chapter flag's description is its tooltip's text without markup. Ctrl+S saves:
# python3 reads the level of -6 dB and the chapter back from the document.
# Usage: screen_reader_values.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xdotool import python3
harness_start "$artifacts"

harness_app "$app"
harness_create_session
harness_keys "$main" KP_Enter
sleep 1
harness_shot 3-chapter-name
# The name dialog takes its proposed name.
xdotool key Return
sleep 1
harness_shot 4-chapter

# One line a control: "NAME<TAB>DESCRIPTION<TAB>NUMBER", the fader set to −6 first. This platform's Qt hands
# on a value's number only, so its words ("%.1f dB", "Mitte") lead the description.
harness_atspi_python - >"$artifacts/controls.txt" <<'PY' || harness_fail "the app's controls are not on the accessibility bus"
import sys, time
from atspi_app import first
fader = first("Lautstärke Spur 1 ")
if fader is None:
    sys.exit(1)
fader.queryValue().currentValue = -6.0
time.sleep(1)
for name in ("Lautstärke Spur 1 ", "Panorama Spur 1 ", "Marker "):
    n = first(name)
    if n is None:
        print(f"{name}\tfehlt\t")
        continue
    number = n.queryValue().currentValue if name != "Marker " else ""
    print(f"{n.name}\t{n.description}\t{number}")
PY
harness_shot 5-fader-at-minus-6
cat "$artifacts/controls.txt"
python3 - "$artifacts/controls.txt" <<'PY' || harness_fail "a screen reader hears the wrong thing (see controls.txt)"
import sys
rows = {}
for line in open(sys.argv[1], encoding="utf-8"):
    name, description, number = (line.rstrip("\n").split("\t") + ["", ""])[:3]
    rows[name.split(" ")[0]] = (name, description, number)
fader, pan, marker = rows["Lautstärke"], rows["Panorama"], rows["Marker"]
# Each control names its track, so a screen reader tells the faders apart.
assert fader[0].startswith("Lautstärke Spur 1 „") and pan[0].startswith("Panorama Spur 1 „"), (fader, pan)
assert fader[1].startswith("−6,0 dB · ") and float(fader[2]) == -6.0, fader
assert pan[1].startswith("Mitte · ") and float(pan[2]) == 0.0, pan
assert marker == ("Marker Kapitel 1",
                  "Kapitel 1 · 00:00.000 · Ziehen verschiebt; Strg+B oder Rücktaste löscht den ausgewählten Marker",
                  ""), marker
PY
# The saved document as the app wrote it: the chapter and the first track's level of -6 dB (Ctrl+S again
# until it does: a loaded machine may take longer than a moment to write it).
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
harness_saved '
track, chapters = s["tracks"][0], s["chapters"]
print(track["name"], track["volumeDB"], track["pan"], chapters)
assert abs(track["volumeDB"] - -6.0) < 1e-9 and track["pan"] == 0, track
assert [(c["name"], c["position"]) for c in chapters] == [("Kapitel 1", 0)], chapters
'
echo "PASS"
