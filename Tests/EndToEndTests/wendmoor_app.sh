#!/usr/bin/env bash
# The MCP bridge against the real app: with external access on at the level "edit", `Wendmoor --check`
# connects, the official SDK client renames a track through the bridge, the approval panel is confirmed by
# a click on "Ausführen", jobs_status reports the job succeeded, and the saved document holds the new name.
# Usage: wendmoor_app.sh APP SESSION_SEED NODE ARTEFACT_FOLDER
app=$1 seed=$2 node=$3 artifacts=$4
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import python3
client=$(cd "$(dirname "$0")/../interop" && pwd)/app_client.mjs
if [ ! -d "$(dirname "$client")/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "SKIP: the MCP SDK is not installed (scripts/setup)"
    exit 77
fi
harness_start "$artifacts"

wendmoor=$(dirname "$app")/Wendmoor
[ -x "$wendmoor" ] || harness_fail "no Wendmoor beside the app"
folder="$HARNESS_TMP/Folge über MCP"
"$seed" "$folder" >/dev/null || harness_fail "session-seed failed"
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"
mkdir -p "$(dirname "$ini")"
printf '[General]\nexternalAccess.enabled=true\nexternalAccess.permission=edit\n' >"$ini"

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
checked=""
for _ in $(seq 100); do
    if checked=$("$wendmoor" --check 2>&1); then break; fi
    checked=""
    sleep 0.2
done
[ -n "$checked" ] || harness_fail "Wendmoor --check did not connect"

read -r ok code job <<<"$("$node" "$client" "$wendmoor" rename "Gast über MCP")"
[ "$ok" = true ] || harness_fail "rename not planned: $ok $code"
panel=$(harness_window BrisolettePro 560 520 10)
sleep 0.5
harness_shot 1-approval-panel
harness_approve "$panel"
state=""
for _ in $(seq 100); do
    state=$("$node" "$client" "$wendmoor" job "$job") || harness_fail "jobs_status failed"
    [ "$state" = succeeded ] && break
    sleep 0.2
done
[ "$state" = succeeded ] || harness_fail "the job did not succeed: $state"
harness_shot 2-executed

check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
names = [t["name"] for t in session["tracks"]]
sys.exit(0 if "Gast über MCP" in names else 1)
PY
)
saved=no
for _ in $(seq 30); do
    harness_keys "$main" ctrl+s
    sleep 0.5
    if python3 -c "$check" "$folder"; then saved=yes; break; fi
done
[ $saved = yes ] || harness_fail "the saved document lacks the new track name"
echo "PASS"
