#!/usr/bin/env bash
# The new-session dialog over the studio, opened and let go as a sheet: from an empty HOME and no argument the
# first session is made in the start-up window; Ctrl+N then shows the dialog over the studio, Escape lets it
# go and Ctrl+N brings a fresh one, in which a typed name and Return create a second session. The dialog goes
# with the creation, only the studio window stays mapped, and the second session's folder holds a document
# that python3 reads back with no tracks' clips and the default track counts.
# Usage: new_session_dialog.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import python3 xwininfo
harness_start "$artifacts"
printf 'XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"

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

harness_app "$app"
harness_create_session
[ "$(mapped_creation_windows)" = 0 ] || harness_fail "a creation window stays over the first studio"

first=$(dialog_over_main 3-dialog)
[ "$(mapped_creation_windows)" = 1 ] || harness_fail "Ctrl+N shows no single creation dialog"
harness_keys "$first" Escape
sleep 1
[ "$(mapped_creation_windows)" = 0 ] || harness_fail "Escape left the creation dialog mapped"

second=$(dialog_over_main 4-dialog-again)
[ "$(mapped_creation_windows)" = 1 ] || harness_fail "the second Ctrl+N shows no single creation dialog"
harness_type_into "$second" "Zweite Folge"
folder="$HOME/Dokumente/Zweite Folge"
for _ in $(seq 100); do
    [ -f "$folder/.zb-session-layout.json" ] && break
    sleep 0.2
done
sleep 1
harness_shot 5-second-session
[ -f "$folder/.zb-session-layout.json" ] || harness_fail "no session made in $folder"
[ "$(mapped_creation_windows)" = 0 ] || harness_fail "the creation dialog stays after the creation"

python3 - "$folder" <<'PY' || harness_fail "the second session's document does not read back"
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
echo "PASS"
