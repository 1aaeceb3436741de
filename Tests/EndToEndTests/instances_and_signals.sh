#!/usr/bin/env bash
# Starting the app the ways a desktop does: with options, missing paths and a file that is no session (it
# still comes up, with the new-session window), a second start with a session folder (it hands the folder
# to the first and ends with 0, and the first opens it), and SIGTERM (the app ends with 0, no question).
# Usage: instances_and_signals.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import
harness_start "$artifacts"

folder="$HARNESS_TMP/Zweite Folge"
"$seed" "$folder" "Zweite Folge" >/dev/null || harness_fail "session-seed failed"
echo "kein Projekt" >"$HARNESS_TMP/notiz.txt"

harness_app "$app" --verbose "$HARNESS_TMP/fehlt" "$HARNESS_TMP/notiz.txt" -x
creation=$(harness_window BrisolettePro 853 710 30)
harness_shot 1-new-session-window

start=$SECONDS
"$app" "$folder" >"$HARNESS_ARTIFACTS/second.log" 2>&1 &
second=$!
status=0
wait "$second" || status=$?
[ "$status" -eq 0 ] || harness_fail "the second start ended with $status"
[ $((SECONDS - start)) -lt 10 ] || harness_fail "the second start took too long"

main=$(harness_window BrisolettePro 1390 960 30)
name=$(xdotool getwindowname "$main")
[ "$name" = "Zweite Folge" ] || harness_fail "the first app shows \"$name\", not the forwarded session"
harness_shot 2-forwarded-session

kill -TERM "$HARNESS_APP"
status=0
for _ in $(seq 100); do
    kill -0 "$HARNESS_APP" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$HARNESS_APP" 2>/dev/null && harness_fail "SIGTERM did not end the app"
wait "$HARNESS_APP" || status=$?
[ "$status" -eq 0 ] || harness_fail "after SIGTERM the app ended with $status"
HARNESS_APP=""
echo "PASS"
