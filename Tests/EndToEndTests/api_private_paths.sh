#!/usr/bin/env bash
# No private path reaches the outside AI: in a HOME whose name has umlauts, spaces and a newline, the app
# serves the real Wendmoor bridge; a read-only rename and then a table of refusals (no German speech model,
# a wrong revision, unknown ids, export values that do not fit) go through the bridge, and python3 finds no
# absolute path and no part of the HOME in any text or detail of the answers; the table goes once more
# through the official MCP SDK client of Tests/interop when node and the SDK are installed.
# Usage: api_private_paths.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import python3 sox
harness_start "$artifacts"

bin=$(dirname "$app")
wendmoor=$bin/Wendmoor
[ -x "$wendmoor" ] || harness_fail "no Wendmoor beside the app"
export HOME="$HARNESS_TMP/Jürgen Müller"$'\n'"Zweite Zeile"
export XDG_CONFIG_HOME=$HOME/.config
unset XDG_DATA_HOME XDG_CACHE_HOME
mkdir -p "$XDG_CONFIG_HOME/Korvel Brenhal" "$HOME/Dokumente"
folder="$HOME/Dokumente/Folge 1"
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" synth 2 sine 440 vol 0.1
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 2 pinknoise vol 0.1
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"
ipc="$HOME/.local/share/Korvel Brenhal Studio/MCP"
client=$(cd "$(dirname "$0")/../interop" && pwd)/app_client.mjs
node=$(command -v node || true)
if [ -z "$node" ] || [ ! -d "$(dirname "$client")/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "NOTE: the MCP SDK is not installed (scripts/setup): the table goes through the plain client only"
    node="" client=""
fi

for level in read edit; do
    printf '[General]\nexternalAccess.enabled=true\nexternalAccess.permission=%s\n' "$level" >"$ini"
    harness_app "$app" "$folder"
    main=$(harness_window BrisolettePro 1390 960 30)
    end=$((SECONDS + 20))
    until [ -S "$ipc/app.sock" ]; do
        [ $SECONDS -lt $end ] || harness_fail "no socket in the IPC folder"
        sleep 0.1
    done
    out=$(python3 "$(dirname "$0")/api_private_paths.py" "$wendmoor" "$HOME" "$level" ${node:+"$node"} ${client:+"$client"} 2>&1) ||
        harness_fail "$level: $out"
    echo "$out"
    harness_shot "$level"
    kill -TERM "$HARNESS_APP"
    wait "$HARNESS_APP" || true
done
echo "PASS"
