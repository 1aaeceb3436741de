#!/usr/bin/env bash
# The error answers of the tools as an outside AI gets them, through the official SDK client and the real
# Wendmoor against the app with a seeded session (two voices, three cameras, no speaker–camera assignment):
# each row's code and the path of its first issue are those the tool's failure table names; none says
# "Unbekannter Fehler.".
# Usage: api_error_table.sh APP SPEAKER_FOLLOW_SEED NODE ARTEFACT_FOLDER
app=$1 seed=$2 node=$3 artifacts=$4
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool python3 sox ffmpeg
here=$(cd "$(dirname "$0")" && pwd)
client=$here/../interop/app_client.mjs
if [ ! -d "$(dirname "$client")/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "SKIP: the MCP SDK is not installed (scripts/setup)"
    exit 77
fi
harness_start "$artifacts"
wendmoor=$(dirname "$app")/Wendmoor
[ -x "$wendmoor" ] || harness_fail "no Wendmoor beside the app"
t=$HARNESS_TMP
sox -R -n -r 48000 -c 1 -t f32 "$t/host.f32" synth 10 sine 440 gain -20 || harness_fail "no recordings"
sox -R -n -r 48000 -c 1 -t f32 "$t/gast.f32" synth 10 sine 660 gain -20 || harness_fail "no recordings"
ffmpeg -v error -y -f lavfi -i testsrc=size=160x90:rate=25 -t 10 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p "$t/camera.mp4" || harness_fail "no camera movie"
document=$("$seed" "$t/Folge mit Fehlern" "$t/host.f32" "$t/gast.f32" "$t/camera.mp4" 10) ||
    harness_fail "seed failed"
harness_bridge_session "$document"

info=$(call session_get_info '{}')
tracks=$(call tracks_list '{}')
media=$(call media_list '{"kind":"audio"}')
clips=$(call clips_list '{}')
# Rows: tool, arguments, code, path of the first issue (null: none).
rows=$(python3 - "$info" "$tracks" "$media" "$clips" <<'PY'
import json, sys
info, tracks, media, clips = (json.loads(a) for a in sys.argv[1:5])
context = {"projectID": info["context"]["projectID"], "expectedRevision": info["context"]["revision"]}
track = tracks["output"]["tracks"][0]["id"]
medium = media["output"]["items"][0]["id"]
clip = clips["output"]["clips"][0]["id"]
nobody = "00000000-0000-4000-8000-000000000001"
rows = [
    ["video_analyze_speaker_activity", {}, "invalid_parameter", "links"],
    ["video_generate_multicam_edit", {}, "invalid_parameter", "links"],
    ["media_import", {"mediaID": medium, "positionFrames": 9200000000000000000, **context},
     "invalid_parameter", "positionFrames"],
    ["media_import", {"mediaID": nobody, **context}, "invalid_parameter", "mediaID"],
    ["audio_detect_pauses", {"minimumSeconds": 1, "targetSeconds": 2}, "invalid_parameter", "targetSeconds"],
    ["audio_synchronize", {"clipIDs": [clip]}, "invalid_parameter", "clipIDs"],
    ["transcript_generate", {"trackIDs": [nobody]}, "invalid_parameter", "trackIDs"],
    ["transcript_generate", {"trackIDs": [track, track]}, "invalid_parameter", "trackIDs"],
    ["tracks_rename", {"trackID": track, "name": "x", **context, "expectedRevision": 99999},
     "stale_revision", None],
]
print(json.dumps(rows))
PY
) || harness_fail "no table: $info"
calls=$(python3 -c 'import json,sys; print(json.dumps([r[:2] for r in json.loads(sys.argv[1])]))' "$rows")
answers=$("$node" "$client" "$wendmoor" table "$calls") || harness_fail "the table failed"
python3 - "$rows" "$answers" <<'PY' || harness_fail "error answers differ from the table"
import json, sys
rows, answers = json.loads(sys.argv[1]), json.loads(sys.argv[2])
wrong = []
for (tool, arguments, code, path), answer in zip(rows, answers):
    error = answer.get("error") or {}
    issues = error.get("issues") or []
    seen = (error.get("code"), issues[0]["path"] if issues else None)
    print(f"{tool:32} {code:20} {str(path):16} -> {seen[0]} {seen[1]} · {error.get('message', '')}")
    if answer.get("ok") or seen != (code, path) or "Unbekannter Fehler" in json.dumps(answer):
        wrong.append(tool)
sys.exit(1 if wrong else 0)
PY
kill -TERM "$HARNESS_APP"
wait "$HARNESS_APP" || true
echo PASS
