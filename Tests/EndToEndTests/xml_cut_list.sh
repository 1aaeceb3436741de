#!/usr/bin/env bash
# The XML cut list as a new user would use it: the app opens a session of two tracks, "Session-XML für
# KI-Schnittplanung exportieren …" writes the document to a typed path, python3 checks it and adds a split
# with a right-id, a move of that part, two markers and a ripple range deletion, "XML-Schnittliste
# einlesen …" reads it back into the preview sheet, Return applies it and Ctrl+S saves; the saved document
# holds the right part under its id at the shifted positions with the shifted chapter, and the import log
# records the matching comparison.
# Usage: xml_cut_list.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3
harness_start "$artifacts"

folder="$HARNESS_TMP/XML Folge"
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" synth 3 sine 440 vol 0.1
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 3 pinknoise vol 0.1
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"
exported="$HARNESS_TMP/Schnittliste.xml"

# choose ITEM_Y: opens "Datei" and clicks the item at that height (the menu bar has no shortcut for it).
choose() {
    xdotool mousemove --window "$main" 25 12 click 1
    sleep 0.7
    xdotool mousemove 150 "$1" click 1
    sleep 0.7 # the menu closes before the panel is looked for
}

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
harness_shot 1-studio

choose 365
harness_panel_type "$exported"
end=$((SECONDS + 20))
while [ $SECONDS -lt $end ] && [ ! -s "$exported" ]; do sleep 0.2; done
[ -s "$exported" ] || harness_fail "no exported document"
sleep 0.5

python3 - "$exported" <<'PY' || harness_fail "the exported document is not as written"
import re, sys, xml.etree.ElementTree as ET
raw = open(sys.argv[1], 'rb').read()
assert raw.endswith(b'\n') and not raw.endswith(b'\n\n'), 'one final LF'
assert b'\r' not in raw and not raw.startswith(b'\xef\xbb\xbf'), 'CR or BOM'
root = re.search(rb'<podcast-session((?: [a-z-]+="[^"]*")*)>', raw).group(1).decode()
names = re.findall(r' ([a-z-]+)="', root)
assert names == ['schema', 'timebase', 'fingerprint-algorithm', 'fingerprint', 'title'], names
assert re.search(r' fingerprint="[0-9a-f]{64}"', root), root
ET.parse(sys.argv[1])
PY

python3 - "$exported" <<'PY' || harness_fail "python3 could not add the operations"
import sys, xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1])
root = tree.getroot()
host = next(t for t in root.iter('audio-track') if t.get('name') == 'Host')
clip = host.find('clip')
assert clip.get('start') == '0' and clip.get('length') == '144000', clip.attrib
edits = root.find('edit-list')
right = '0A1B2C3D-4E5F-4071-8899-AABBCCDDEEFF'
for name, attributes in [
        ('split', {'clip': clip.get('id'), 'at': '48000', 'right-id': right}),
        ('move', {'clip': right, 'at': '200000'}),
        ('marker', {'name': 'Intro', 'at': '0'}),
        ('marker', {'name': 'Schluss', 'at': '120000'}),
        ('delete-range', {'start': '24000', 'end': '48000', 'ripple': 'true'})]:
    ET.SubElement(edits, name, attributes)
tree.write(sys.argv[1], encoding='UTF-8', xml_declaration=True)
PY

choose 387
harness_panel_type "$exported"
sheet=""
end=$((SECONDS + 20))
while [ $SECONDS -lt $end ] && [ -z "$sheet" ]; do
    for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
        # The panel may close between the search and the query.
        geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}') || true
        case "$geometry" in 690x*) sheet=$w ;; esac
    done
    sleep 0.2
done
[ -n "$sheet" ] || harness_fail "no preview sheet of 690 pixels"
sleep 0.5
harness_shot 2-sheet
harness_keys "$sheet" Return
sleep 1
harness_shot 3-applied

check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
right = '0A1B2C3D-4E5F-4071-8899-AABBCCDDEEFF'
host = next(t for t in session["tracks"] if t["name"] == "Host")
gast = next(t for t in session["tracks"] if t["name"] == "Gast/Studio")
clips = {c["id"]: c for c in host["clips"]}
assert right in clips, list(clips)
part = clips[right]
assert (part["start"], part["offset"], part["length"]) == (176000, 48000, 96000), part
left = next(c for i, c in clips.items() if i != right)
assert (left["start"], left["length"]) == (0, 24000), left
pieces = sorted((c["start"], c["offset"], c["length"]) for c in gast["clips"])
assert pieces == [(0, 0, 24000), (24000, 48000, 96000)], pieces
chapters = sorted((c["position"], c["name"]) for c in session.get("chapters", []))
assert chapters == [(0, "Intro"), (96000, "Schluss")], chapters
print("ok")
PY
)
ok=""
end=$((SECONDS + 30))
while [ $SECONDS -lt $end ]; do
    harness_keys "$main" ctrl+s
    sleep 0.7
    if ok=$(python3 -c "$check" "$folder" 2>&1) && [ "$ok" = "ok" ]; then break; fi
done
[ "$ok" = "ok" ] || harness_fail "the saved document does not hold the applied cut list: $ok"

log="$folder/Session File Backups/Diagnostics/XML-Import.log"
[ -f "$log" ] || harness_fail "no import log"
grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z .*matched=true reason=identical edit state$' "$log" ||
    harness_fail "the import log has no matching line: $(cat "$log")"
harness_shot 4-saved
echo "PASS"
