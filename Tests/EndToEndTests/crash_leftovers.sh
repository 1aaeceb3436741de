#!/usr/bin/env bash
# A session a crash interrupted while an audio sync and a camera sound import ran: opening it in the app
# removes the sync folder and the unfinished work file, and keeps every other file of the session.
# Usage: crash_leftovers.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import python3
harness_start "$artifacts"

folder="$HARNESS_TMP/Abgebrochene Folge"
"$seed" "$folder" >/dev/null || harness_fail "session-seed failed"
id() { python3 -c "import uuid; print(str(uuid.uuid4()).upper())"; }
sync="$folder/.zb-audio-sync-$(id)"
mkdir -p "$sync" "$folder/Media"
head -c 80000 /dev/zero >"$sync/$(id).f32"
work="$folder/Media/import-$(id).f32"
head -c 96000 /dev/zero >"$work"
kept="$folder/Media/$(id).f32"
head -c 96000 /dev/zero >"$kept"
echo "Notizen" >"$folder/.zb-audio-sync-notizen.txt"

harness_app "$app" "$folder"
harness_window BrisolettePro 1390 960 30 >/dev/null
end=$((SECONDS + 20))
while [ $SECONDS -lt $end ] && { [ -e "$sync" ] || [ -e "$work" ]; }; do sleep 0.2; done
sleep 1
harness_shot 1-opened
[ ! -e "$sync" ] || harness_fail "the sync folder of the cut-off run is still there"
[ ! -e "$work" ] || harness_fail "the camera sound work file is still there"
[ -f "$kept" ] || harness_fail "a media file of the session was removed"
[ -f "$folder/.zb-audio-sync-notizen.txt" ] || harness_fail "a file of the user was removed"
echo "PASS"
