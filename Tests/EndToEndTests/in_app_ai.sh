#!/usr/bin/env bash
# The in-app AI as a new user meets it, under its own session bus with an unlocked gnome-keyring and the
# providers' replay server standing in for Anthropic (the app's test build sends there, trusting the
# server's own CA). First from an empty HOME with no argument: "Anlegen" in the new-session window, then
# "Podcast" → "KI-Gespräch …" opens "KI-Gespräch · Brisolette Pro" without a provider. Then a two-track
# session opens; Ctrl+, and the arrow keys reach "KI & Integrationen"; "Anthropic" is chosen (Alt+N), a
# canary key is typed into its field and saved (Return), and the level is set to "Ändern" (Alt+D). "KI-Gespräch …" opens the
# chat; "Benenne Spur 1 in Moderation um." and Return start a turn in which the server asks for
# session_get_info, tracks_list and a tracks_rename built from their results, then answers with text. A
# click on "Ausführen" in the approval panel executes the rename, Ctrl+S saves, and the app ends. python3
# finds track 1 named "Moderation" in the saved document; the INI holds inAppAI.provider=anthropic;
# secret-tool finds the labelled item; the server log has the canary only in "x-api-key" and a tool_result
# per call; grep finds the canary in no settings, session, log or temporary file.
# libcurl and libsecret are opened on first use (/proc/PID/maps): neither is mapped once either start's
# window is up; the chat's look for a stored key maps libsecret alone, and the turn libcurl.
# Usage: in_app_ai.sh APP SESSION_SEED REPLAY_SERVER ARTEFACT_FOLDER
if [ -z "${BRISOLETTE_E2E_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null 2>&1 || { echo "SKIP: dbus-run-session is not installed"; exit 77; }
    BRISOLETTE_E2E_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
app=$1 seed=$2 replay=$3 artifacts=$4
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3 openssl gnome-keyring-daemon secret-tool dbus-send
harness_start "$artifacts"

canary="sk-ant-e2e-canary-Hq7Zp2Lw9Xc4Vb6NpQ"
server_tmp=$(mktemp -d)
keyring_pid="" server_pid=""
cleanup() {
    harness_stop
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null || true
    rm -rf "$server_tmp"
}
trap cleanup EXIT
export TMPDIR=$HARNESS_TMP/tmp
mkdir -p "$TMPDIR"

wait_for() { # CONDITION... : polls for up to 20 s
    local end=$((SECONDS + 20))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
}

# ---- the keyring and the provider stand-in ----
printf '%s' "korvel-e2e-password" |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$HARNESS_ARTIFACTS/keyring.log" 2>&1 &
keyring_pid=$!
# Only once this daemon owns the name: an earlier secret-tool call would have the bus start a second,
# locked daemon without the login collection.
secrets_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}
wait_for secrets_owned || harness_fail "the keyring daemon did not take the secrets service"
wait_for secret-tool search --all service none-yet >/dev/null 2>&1 || true
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$server_tmp/key.pem" \
    -out "$server_tmp/cert.pem" -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    >/dev/null 2>&1 || harness_fail "openssl could not make the server certificate"
python3 - "$server_tmp/script.json" <<'PY'
import json, sys
def tool(n, name, arguments):
    return {"type": "message", "content": [{"type": "tool_use", "id": f"toolu_{n}", "name": name, "input": arguments}],
            "stop_reason": "tool_use", "usage": {"input_tokens": 1200 + n, "output_tokens": 40}}
answers = [
    tool(1, "session_get_info", {}),
    tool(2, "tracks_list", {}),
    tool(3, "tracks_rename", {"trackID": "{{firstTrackID}}", "name": "Moderation", "projectID": "{{projectID}}",
                              "expectedRevision": "{{revision}}"}),
    {"type": "message", "content": [{"type": "text", "text": "Spur 1 heißt nach „Ausführen“ Moderation."}],
     "stop_reason": "end_turn", "usage": {"input_tokens": 1500, "output_tokens": 20}},
]
bodies = [json.dumps(a, ensure_ascii=False).replace('"{{revision}}"', "{{revision}}") for a in answers]
json.dump([{"status": 200, "body": b} for b in bodies], open(sys.argv[1], "w"))
PY
: >"$server_tmp/requests.jsonl"
python3 "$replay" "$server_tmp/cert.pem" "$server_tmp/key.pem" "$server_tmp/requests.jsonl" "$server_tmp/script.json" \
    >"$server_tmp/port" 2>"$HARNESS_ARTIFACTS/replay-server.log" &
server_pid=$!
wait_for grep -q PORT= "$server_tmp/port" || harness_fail "the replay server did not start"
port=$(sed -n 's/^PORT=//p' "$server_tmp/port")
export BRISOLETTE_PROVIDER_BASE_URL="https://127.0.0.1:$port" BRISOLETTE_PROVIDER_CA_FILE="$server_tmp/cert.pem"

# The chat window: "Podcast" is the fourth menu; up from its top comes "Arbeitsordner öffnen", then
# "KI-Gespräch …".
open_chat() {
    xdotool mousemove --window "$1" 25 12 click 1
    sleep 0.7
    xdotool key Right Right Right
    sleep 0.3
    xdotool key Up Up
    sleep 0.3
    xdotool key Return
}

# libcurl and libsecret in the app's address space, on one line.
on_demand() { grep -oE 'lib(curl|secret-1)\.so' "/proc/$HARNESS_APP/maps" | sort -u | tr '\n' ' '; }
only_keyring() { [ "$(on_demand)" = "libsecret-1.so " ]; }
both() { [ "$(on_demand)" = "libcurl.so libsecret-1.so " ]; }

# ---- first start: empty HOME, no argument ----
harness_app "$app"
creation=$(harness_window BrisolettePro 853 710 30)
sleep 0.5
[ -z "$(on_demand)" ] || harness_fail "the new-session window maps $(on_demand)"
xdotool mousemove --window "$creation" 800 672 click 1
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1
harness_shot 0-studio
[ -z "$(on_demand)" ] || harness_fail "the studio window maps $(on_demand)"
open_chat "$main"
chat=$(harness_window BrisolettePro 560 640 10)
sleep 0.8
import -window "$chat" "$HARNESS_ARTIFACTS/0-chat-without-provider.png" 2>/dev/null || harness_fail "no screenshot"
wait_for only_keyring || harness_fail "the chat's key check maps not libsecret alone: $(on_demand)"
kill -TERM "$HARNESS_APP"
for _ in $(seq 100); do kill -0 "$HARNESS_APP" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HARNESS_APP" 2>/dev/null && harness_fail "the app did not end on SIGTERM"
sleep 0.5

# ---- a two-track session ----
folder="$HARNESS_TMP/Folge"
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" synth 2 sine 440 vol 0.1
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 2 pinknoise vol 0.1
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"
ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini"

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1.5
harness_shot 1-opened
[ -z "$(on_demand)" ] || harness_fail "the session's window maps $(on_demand)"

# The settings on "KI & Integrationen", reached from the tab bar with the arrow keys.
harness_keys "$main" ctrl+comma
settings=$(harness_window BrisolettePro 740 590 10)
sleep 1
harness_keys "$settings" Right Right Right
sleep 0.8
import -window "$settings" "$HARNESS_ARTIFACTS/2-ai-page.png" 2>/dev/null || harness_fail "no screenshot"
# "Anthropic" (Alt+N); from it, Tab passes OpenAI's key and model fields to Anthropic's key field.
harness_keys "$settings" alt+n
sleep 0.5
harness_keys "$settings" Tab Tab Tab
sleep 0.3
xdotool type --delay 20 "$canary"
harness_keys "$settings" Return
sleep 1.5
import -window "$settings" "$HARNESS_ARTIFACTS/3-key-saved.png" 2>/dev/null || harness_fail "no screenshot"
only_keyring || harness_fail "saving the key maps not libsecret alone: $(on_demand)"
# The level "Ändern" (Alt+D).
harness_keys "$settings" alt+d
sleep 0.5
import -window "$settings" "$HARNESS_ARTIFACTS/4-level.png" 2>/dev/null || harness_fail "no screenshot"
wait_for grep -q "^externalAccess.permission=edit" "$ini" || harness_fail "the level is not \"Ändern\""
grep -q "^inAppAI.provider=anthropic" "$ini" || harness_fail "Anthropic was not chosen"
harness_keys "$settings" ctrl+w
sleep 0.5

# The chat: one message, four requests to the stand-in, the rename waiting in the approval panel.
open_chat "$main"
chat=$(harness_window BrisolettePro 560 640 10)
sleep 0.8
harness_keys "$chat" ctrl+a
xdotool type --delay 15 "Benenne Spur 1 in Moderation um."
harness_keys "$chat" Return
panel=$(harness_window BrisolettePro 560 520 30)
wait_for sh -c "[ \$(wc -l <'$server_tmp/requests.jsonl') -ge 4 ]" || harness_fail "the turn did not reach its answer"
sleep 1
import -window "$chat" "$HARNESS_ARTIFACTS/5-chat.png" 2>/dev/null || harness_fail "no screenshot"
both || harness_fail "the turn maps not libcurl beside libsecret: $(on_demand)"
harness_shot 5-approval
harness_approve "$panel"
sleep 1
harness_keys "$main" ctrl+s
sleep 1.5
harness_shot 6-saved
kill -TERM "$HARNESS_APP"
for _ in $(seq 100); do kill -0 "$HARNESS_APP" 2>/dev/null || break; sleep 0.1; done
kill -0 "$HARNESS_APP" 2>/dev/null && harness_fail "the app did not end on SIGTERM"

# ---- what the files say ----
python3 - "$folder" <<'PY' || harness_fail "track 1 is not named Moderation in the saved document"
import json, os, sys
folder = sys.argv[1]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
doc = json.load(open(os.path.join(folder, layout["document"])))
names = [t["name"] for t in doc["tracks"]]
print("tracks:", names)
sys.exit(0 if names[0] == "Moderation" and names[1] == "Gast/Studio" else 1)
PY
grep -q "^inAppAI.provider=anthropic" "$ini" || harness_fail "the INI lost the provider"
# The item's label and attributes only: its secret stays out of the artefacts.
secret-tool search --all service com.korvelbrenhal.brisolette.anthropic 2>&1 | grep -v "^secret = " \
    >"$HARNESS_ARTIFACTS/keyring-item.txt" || true
grep -q "^label = Brisolette Pro · Anthropic-API-Schlüssel$" "$HARNESS_ARTIFACTS/keyring-item.txt" ||
    harness_fail "no labelled keyring item: $(cat "$HARNESS_ARTIFACTS/keyring-item.txt")"
python3 - "$server_tmp/requests.jsonl" "$canary" <<'PY' || harness_fail "the server log is not as expected"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
canary = sys.argv[2]
assert len(lines) == 4, f"{len(lines)} requests"
for n, request in enumerate(lines):
    keys = [v for k, v in request["headers"] if k.lower() == "x-api-key"]
    assert keys == [canary], f"request {n}: x-api-key {keys!r}"
    others = [v for k, v in request["headers"] if k.lower() != "x-api-key"]
    assert all(canary not in v for v in others) and canary not in request["body"] and canary not in request["path"], \
        f"request {n} carries the key outside its header"
body = json.loads(lines[-1]["body"])
results = [b for m in body["messages"] if isinstance(m["content"], list) for b in m["content"]
           if b.get("type") == "tool_result"]
assert sorted(r["tool_use_id"] for r in results) == ["toolu_1", "toolu_2", "toolu_3"], results
rename = json.loads(results[-1]["content"] if isinstance(results[-1]["content"], str) else results[-1]["content"][0]["text"])
assert rename["ok"], rename
PY
if grep -rl --binary-files=text "$canary" "$HARNESS_TMP" "$HARNESS_ARTIFACTS" >"$server_tmp/found" 2>/dev/null; then
    harness_fail "the key was written to: $(tr '\n' ' ' <"$server_tmp/found")"
fi
echo "PASS"
