#!/usr/bin/env bash
# A first start from an empty HOME with no argument: the new-session window comes, the work folder is there
# with its media folder, and the single-instance lock file is left unlocked for the next start. Then two
# starts at the same moment with two session folders: the lock lets one of them through at a time, both hand
# their folder to the running app and end with 0, and the app shows one of the two sessions.
# Usage: startup_without_disk_waits.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import python3
harness_start "$artifacts"

harness_app "$app"
harness_window BrisolettePro 853 710 30 >/dev/null
harness_shot 1-new-session-window
python3 - "$HOME/.local/share/Korvel Brenhal Studio/Work" "$XDG_RUNTIME_DIR/brisolette-pro.sock.flock" <<'PY' ||
import fcntl, os, sys
work, lock = sys.argv[1], sys.argv[2]
folders = os.listdir(work)
assert len(folders) == 1, folders
assert "Media" in os.listdir(os.path.join(work, folders[0])), os.listdir(os.path.join(work, folders[0]))
# Nobody holds the lock once the app runs: a second start must not wait for it.
fd = os.open(lock, os.O_RDWR)
fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
PY
    harness_fail "work folder or lock file not as expected"

"$seed" "$HARNESS_TMP/Folge A" "Folge A" >/dev/null || harness_fail "session-seed failed"
"$seed" "$HARNESS_TMP/Folge B" "Folge B" >/dev/null || harness_fail "session-seed failed"
"$app" "$HARNESS_TMP/Folge A" >"$HARNESS_ARTIFACTS/second.log" 2>&1 &
a=$!
"$app" "$HARNESS_TMP/Folge B" >"$HARNESS_ARTIFACTS/third.log" 2>&1 &
b=$!
for pid in "$a" "$b"; do
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || harness_fail "a simultaneous start ended with $status"
done
main=$(harness_window BrisolettePro 1390 960 30)
# Both folders are opened in turn: the title that stays for a second is the last one.
name="" last=""
for _ in $(seq 20); do
    sleep 0.5
    name=$(xdotool getwindowname "$main" 2>/dev/null || true)
    [ -n "$name" ] && [ "$name" = "$last" ] && break
    last=$name
done
case "$name" in
"Folge A" | "Folge B") ;;
*) harness_fail "the app shows \"$name\", not a forwarded session" ;;
esac
harness_shot 2-forwarded-session
[ "$(pgrep -c -x BrisolettePro -P $$ || true)" -le 1 ] || harness_fail "a second app stayed running"
echo "PASS"
