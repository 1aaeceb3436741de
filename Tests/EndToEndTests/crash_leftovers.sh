#!/usr/bin/env bash
# A session a crash interrupted while an audio sync and a camera sound import ran, and whose working copy the
# crash tore: opening it in the app removes the sync folder and the unfinished work file, keeps every other
# file of the session, opens the saved document and keeps the torn copy aside, byte for byte.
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
document=$(ls "$folder"/*.brx)
saved=$(sha256sum "$document" | cut -d' ' -f1)
mkdir -p "$folder/Session File Backups"
head -c 300 "$document" >"$folder/Session File Backups/work-session.json"
torn=$(sha256sum "$folder/Session File Backups/work-session.json" | cut -d' ' -f1)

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
aside=$(ls "$folder"/Wiederherstellung\ beschädigt\ *.json 2>/dev/null | head -1)
[ -n "$aside" ] || harness_fail "the torn working copy was not kept aside"
[ "$(sha256sum "$aside" | cut -d' ' -f1)" = "$torn" ] || harness_fail "the copy kept aside is not the torn one"
[ "$(sha256sum "$document" | cut -d' ' -f1)" = "$saved" ] || harness_fail "the saved document changed"
echo "PASS"
