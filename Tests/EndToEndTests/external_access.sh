#!/usr/bin/env bash
# External access switched on through the settings file: the app serves the bridge's socket, the real
# Wendmoor connects while a changed copy is refused, a rename is refused read-only; with the level "edit"
# the rename raises the approval panel, Return typed in the main window leaves it waiting, so does Return in
# the panel with no button focused; Tab, Tab, Return ("Ausführen") executes it, Escape closes the outcome,
# and the socket goes with the app.
# Usage: external_access.sh APP SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import python3 stat
harness_start "$artifacts"

bin=$(dirname "$app")
wendmoor=$bin/Wendmoor
mcp="python3 $(dirname "$0")/external_access_mcp.py"
[ -x "$wendmoor" ] || harness_fail "no Wendmoor beside the app"
folder="$HARNESS_TMP/Folge mit KI"
"$seed" "$folder" >/dev/null || harness_fail "session-seed failed"
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"
ipc="${XDG_DATA_HOME:-$HOME/.local/share}/Korvel Brenhal Studio/MCP"
mkdir -p "$(dirname "$ini")"

wait_for() { # CONDITION... : polls for up to 20 s
    local end=$((SECONDS + 20))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
}

# ---- read only ----
printf '[General]\nexternalAccess.enabled=true\nexternalAccess.permission=read\n' >"$ini"
harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
wait_for test -S "$ipc/app.sock" || harness_fail "no socket in $ipc"
[ "$(stat -c %a "$ipc")" = 700 ] || harness_fail "IPC folder is not private"
[ "$(stat -c %a "$ipc/app.token")" = 600 ] || harness_fail "token file is not private"
checked=$("$wendmoor" --check 2>&1) || harness_fail "Wendmoor --check failed: $checked"
echo "$checked" | grep -q "Verbunden mit Brisolette Pro 1.0 Beta 1." || harness_fail "no welcome: $checked"
cp "$wendmoor" "$HARNESS_TMP/Wendmoor" && printf 'x' >>"$HARNESS_TMP/Wendmoor"
copy=$("$HARNESS_TMP/Wendmoor" --check 2>&1) && harness_fail "a changed bridge was admitted"
echo "$copy" | grep -q "„Wendmoor“ ist nicht der Helfer dieser App" || harness_fail "changed copy: $copy"
refused=$($mcp "$wendmoor" rename "Gast KI") || harness_fail "the MCP client failed"
[ "${refused% *}" = "False permission_denied" ] || harness_fail "read-only rename: $refused"
sleep 0.5
harness_shot 1-indicator-read-only
kill -TERM "$HARNESS_APP"
wait "$HARNESS_APP" || true
[ ! -e "$ipc/app.sock" ] && [ ! -e "$ipc/app.token" ] || harness_fail "socket or token left after quitting"
grep -q "externalAccess.permission=read" "$ini" || harness_fail "settings lost"

# ---- edit: the approval panel ----
printf '[General]\nexternalAccess.enabled=true\nexternalAccess.permission=edit\n' >"$ini"
harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
wait_for test -S "$ipc/app.sock" || harness_fail "no socket after the restart"
read -r ok code job <<<"$($mcp "$wendmoor" rename "Gast KI")"
[ "$ok" = True ] || harness_fail "rename not planned: $ok $code"
panel=$(harness_window BrisolettePro 560 520 10)
sleep 0.5
harness_shot 2-approval-panel
harness_keys "$main" Return
sleep 0.5
state=$($mcp "$wendmoor" job "$job")
[ "$state" = awaiting_confirmation ] || harness_fail "Return in the main window decided the plan: $state"
sleep 1 # "Ausführen" arms a second after the last press
harness_keys "$panel" Return
sleep 0.5
state=$($mcp "$wendmoor" job "$job")
[ "$state" = awaiting_confirmation ] || harness_fail "Return on no button decided the plan: $state"
harness_keys "$panel" Tab Tab Return
wait_for sh -c "$mcp '$wendmoor' job '$job' | grep -q succeeded" || harness_fail "Return on \"Ausführen\" did not execute"
names=$($mcp "$wendmoor" tracks) || harness_fail "the MCP client failed"
grep -qx "Gast KI" <<<"$names" || harness_fail "the track was not renamed: $names"
sleep 0.5
harness_shot 3-outcome
harness_keys "$panel" Escape
gone=no
for _ in $(seq 50); do
    xdotool search --onlyvisible --class BrisolettePro 2>/dev/null | grep -qx "$panel" || { gone=yes; break; }
    sleep 0.1
done
[ $gone = yes ] || harness_fail "Escape did not close the outcome"
echo "PASS"
