#!/usr/bin/env bash
# From an empty HOME with no argument and external access on at the level "edit": the new session is made,
# an MCP client asks session_get_info 300 times on one connection through the real Wendmoor; every answer
# is the same and agrees with the session file python3 reads, and while the client is connected the status
# bar's dot shows the connected colour of the level "edit".
# Usage: external_access_calls.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import python3 convert
harness_start "$artifacts"

wendmoor=$(dirname "$app")/Wendmoor
[ -x "$wendmoor" ] || harness_fail "no Wendmoor beside the app"
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"
ipc="${XDG_DATA_HOME:-$HOME/.local/share}/Korvel Brenhal Studio/MCP"
mkdir -p "$(dirname "$ini")"
printf '[General]\nexternalAccess.enabled=true\nexternalAccess.permission=edit\n' >"$ini"

harness_app "$app"
creation=$(harness_window BrisolettePro 853 710 30)
sleep 0.5
harness_keys "$creation" Return
main=$(harness_window BrisolettePro 1390 960 30)
for _ in $(seq 100); do [ -S "$ipc/app.sock" ] && break; sleep 0.2; done
[ -S "$ipc/app.sock" ] || harness_fail "no socket in $ipc"

coproc MCP { python3 "$(dirname "$0")/external_access_mcp.py" "$wendmoor" repeat 300 2>"$HARNESS_ARTIFACTS/bridge.log"; }
# bash unsets MCP and MCP_PID as soon as the client ends, which may be before the wait: keep copies
mcp_pid=$MCP_PID
exec {mcp_out}<&"${MCP[0]}" {mcp_in}>&"${MCP[1]}"
read -r -t 120 summary <&"$mcp_out" || harness_fail "the MCP client gave no summary"
sleep 1 # the status bar shows the connected client
harness_shot 1-connected-after-300-calls
echo >&"$mcp_in"
exec {mcp_in}>&- {mcp_out}<&-
wait "$mcp_pid" || harness_fail "the MCP client failed"

[ "$(field "$summary" "d['count']")" = 300 ] || harness_fail "not every call answered: $summary"
[ "$(field "$summary" "d['distinct']")" = 1 ] || harness_fail "the answers differ: $summary"
session=$(ls "$HOME"/*/"Neue Session/Neue Session.brx" 2>/dev/null | head -1)
[ -f "$session" ] || harness_fail "no session file of the new session under $HOME"
python3 - "$summary" "$session" <<'PY' || harness_fail "session_get_info does not match the session file"
import json, sys
answer = json.loads(sys.argv[1])["first"]
document = json.load(open(sys.argv[2]))
out = answer["output"]
expected = {
    "ok": answer["ok"], "title": document["title"], "sessionFormatVersion": document["version"],
    "audioTracks": len(document["tracks"]),
    "monoTracks": sum(1 for t in document["tracks"] if t["channels"] == 1),
    "stereoTracks": sum(1 for t in document["tracks"] if t["channels"] == 2),
    "videoTracks": len(document["video"]["tracks"]), "chapters": len(document["chapters"]),
    "documentName": sys.argv[2].rsplit("/", 1)[1], "unsavedChanges": False,
}
seen = {key: (answer["ok"] if key == "ok" else out.get(key)) for key in expected}
if seen != expected or not answer["ok"]:
    sys.exit(f"answer {seen}\nfile   {expected}")
PY

# The dot (6 × 6 at the status bar's left) in the colour of a connected client at the level "edit":
# ImageMagick's histogram counts the screenshot's pixels of exactly that colour.
orange=$(convert "$HARNESS_ARTIFACTS/1-connected-after-300-calls.png" -format %c histogram:info:- |
    awk -F: '/#FF9F0A/ {n += $1} END {print n + 0}')
[ "$orange" -ge 16 ] || harness_fail "no orange dot in the status bar ($orange pixels)"
kill -TERM "$HARNESS_APP"
wait "$HARNESS_APP" || true
echo PASS
