#!/usr/bin/env bash
# An outside AI works on a session through the real bridge, as a new user would set it up: the app starts
# from an empty HOME with no argument (external access on at the level "edit"), Return in the new-session
# window creates a session, Ctrl+O opens a session of two sox tones. The official SDK client lists the
# media, places the host medium at 2,892,000 on the second track, exports WAV 48 kHz/24 bit stereo and
# saves; each plan is confirmed in the approval panel by a click on "Ausführen" and jobs_status is waited to
# "succeeded". ffprobe then reads "Bounced Files/Folge.wav" and python3 finds the new clip in the saved
# document.
# Usage: api_session_work.sh APP EXPORT_SESSION_SEED NODE ARTEFACT_FOLDER
app=$1 seed=$2 node=$3 artifacts=$4
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox ffprobe python3
client=$(cd "$(dirname "$0")/../interop" && pwd)/app_client.mjs
if [ ! -d "$(dirname "$client")/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "SKIP: the MCP SDK is not installed (scripts/setup)"
    exit 77
fi
harness_start "$artifacts"
wendmoor=$(dirname "$app")/Wendmoor
[ -x "$wendmoor" ] || harness_fail "no Wendmoor beside the app"

# xdotool types non-ASCII letters through a remapped key, which the file panel can miss.
folder="$HARNESS_TMP/Folge per MCP"
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" synth 3 sine 440 vol 0.2
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 3 sine 660 vol 0.2
document=$("$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32") || harness_fail "seed failed"
[ -f "$document" ] || harness_fail "no seeded document: $document"
harness_bridge_session "$document"

# confirm JOB_REPLY SHOT: the plan waits in the panel; a click on "Ausführen" once it is armed confirms.
confirm() {
    local reply=$1 shot=$2 job state=""
    [ "$(field "$reply" "d['ok']")" = True ] || harness_fail "not planned: $reply"
    job=$(field "$reply" "d['output']['jobID']")
    local approval
    approval=$(harness_window BrisolettePro 560 520 10)
    harness_shot "$shot"
    harness_approve "$approval"
    for _ in $(seq 300); do
        state=$(field "$(call jobs_status "{\"jobID\":\"$job\"}")" "d['output']['jobs'][0]['state']")
        [ "$state" = succeeded ] && return 0
        case $state in failed | rejected | stale | expired | cancelled)
            harness_fail "the job ended $state: $(call jobs_status "{\"jobID\":\"$job\"}")" ;;
        esac
        sleep 0.2
    done
    harness_fail "the job did not succeed: $state"
}

media=$(call media_list '{"kind":"audio"}')
host=$(field "$media" "[i['id'] for i in d['output']['items'] if i['name'].startswith('Host') or i['fileName'].startswith('host')][0]") ||
    harness_fail "no host medium: $media"
tracks=$(call tracks_list '{}')
second=$(field "$tracks" "d['output']['tracks'][1]['id']")

confirm "$(call media_import "{\"mediaID\":\"$host\",\"positionFrames\":2892000,\"trackID\":\"$second\"}")" 3-import-plan
confirm "$(call export_start '{"kind":"audio","audio":{"format":"wav","sampleRate":48000,"bitDepth":24,"channels":"stereo"}}')" 4-export-plan
confirm "$(call session_save '{}')" 5-save-plan
harness_shot 6-done

wav="$folder/Bounced Files/Folge.wav"
[ -f "$wav" ] || harness_fail "no export in Bounced Files"
read -r codec rate channels duration <<<"$(ffprobe -v error -select_streams a:0 \
    -show_entries stream=codec_name,sample_rate,channels:format=duration -of default=nw=1:nk=1 "$wav" | tr '\n' ' ')"
[ "$codec" = pcm_s24le ] && [ "$rate" = 48000 ] && [ "$channels" = 2 ] ||
    harness_fail "unexpected export: $codec $rate $channels"
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 60.25 else 1)" "$duration" ||
    harness_fail "the export is only $duration s long"

python3 - "$document" "$host" <<'PY' || harness_fail "the saved document lacks the placed clip"
import json, sys
document, medium = sys.argv[1], sys.argv[2].upper()
with open(document) as f:
    session = json.load(f)
clips = session["tracks"][1]["clips"]
sys.exit(0 if any(c["start"] == 2892000 and c["assetID"].upper() == medium for c in clips) else 1)
PY
echo "PASS"
