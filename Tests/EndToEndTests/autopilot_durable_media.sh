#!/usr/bin/env bash
# A new user's first automatic production, with the app under strace: from an empty HOME the app starts with
# no argument, "Anlegen" creates a session, "Auto-Produktion" imports two microphones of an English dialogue
# (the second 0.3 s late, so the sync writes a re-timed file), runs and is saved with Ctrl+S. python3 then
# reads the order of the app's calls: every file the saved document names (the imports, the re-timed file,
# the copies in "Audio Files") had its data fsynced, and its folder after the file got its name, before the
# rename that put the next saved document in place.
# Usage: autopilot_durable_media.sh APP ORDER_CHECK ARTEFACT_FOLDER
app=$1 order=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox espeak-ng python3 strace
harness_start "$artifacts"

harness_autopilot_dialogue
trace="$HARNESS_TMP/strace.log"
harness_app strace -f --seccomp-bpf -qq -y -s 4096 -e trace=openat,fsync,fdatasync,rename,renameat,renameat2,linkat \
    -o "$trace" "$app"
harness_create_session
harness_autopilot_english
harness_autopilot_saved 'if not [a for a in session["assets"] if a["name"].endswith(" \u00b7 Sync")]:
    sys.exit(2)
print(len(session["assets"]))' "finished run with a re-timed track"
echo "assets in the document: $(echo "$saved" | sed -n 1p)"
# The app is strace's child; once it ends, strace has written the whole log.
kill -TERM "$(pgrep -P "$HARNESS_APP" | head -1)" 2>/dev/null
wait "$HARNESS_APP" || true
HARNESS_APP=""
result=$(python3 "$order" "$trace" "$HOME/Documents/Neue Session" 2>&1) ||
    harness_fail "a file the document names was not on the disk before it: $result"
echo "$result"
echo "PASS"
