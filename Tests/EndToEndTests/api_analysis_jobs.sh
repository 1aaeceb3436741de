#!/usr/bin/env bash
# An outside AI has the studio shorten pauses and measure loudness through the real bridge, as a new user
# would set it up: the app starts from an empty HOME with no argument (external access on at the level
# "edit"), Return in the new-session window creates a session, Ctrl+O opens a seeded session whose "Host"
# plays three bursts with two 2.0 s pauses of -60 dBFS noise and then a -20 dBFS and a -30 dBFS tone of 4 s
# each. The official SDK client runs audio_detect_pauses, submits its plan with edit_commit, the plan is
# confirmed in the approval panel by a click on "Ausführen", jobs_status is waited to "succeeded", Ctrl+S saves.
# python3 reads the document: each clip after a cut starts earlier by the sum of the earlier cuts. Then
# audio_analyze_loudness over the two tone ranges: the difference of the two values equals ffmpeg's on the
# seed's halves within 0.2 LU.
# Usage: api_analysis_jobs.sh APP EXPORT_SESSION_SEED NODE ARTEFACT_FOLDER
app=$1 seed=$2 node=$3 artifacts=$4
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox ffmpeg python3
here=$(cd "$(dirname "$0")" && pwd)
client=$here/../interop/app_client.mjs
if [ ! -d "$(dirname "$client")/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "SKIP: the MCP SDK is not installed (scripts/setup)"
    exit 77
fi
harness_start "$artifacts"
wendmoor=$(dirname "$app")/Wendmoor
[ -x "$wendmoor" ] || harness_fail "no Wendmoor beside the app"

folder="$HARNESS_TMP/Folge per MCP"
python3 "$here/../KorvelPodcastTests/CommandHost/Fixtures/make-analysis-session.py" "$HARNESS_TMP/media" ||
    harness_fail "no recordings"
document=$("$seed" "$folder" "$HARNESS_TMP/media/host.f32" "$HARNESS_TMP/media/tones.f32" 0) ||
    harness_fail "seed failed"
[ -f "$document" ] || harness_fail "no seeded document: $document"
harness_bridge_session "$document"


pauses=$(harness_analysed audio_detect_pauses '{}')
plan=$(field "$pauses" "d['plan']['planID']")
preview=$(call edit_preview "{\"planID\":\"$plan\"}")
cuts=$(field "$preview" "__import__('json').dumps([[c['startFrames'], c['endFrames']] for c in d['output']['changes']])")
[ "$(field "$cuts" "len(d)")" = 2 ] || harness_fail "not two pause cuts: $preview"

commit=$(call edit_commit "{\"planID\":\"$plan\"}")
[ "$(field "$commit" "d['ok']")" = True ] || harness_fail "not submitted: $commit"
job=$(field "$commit" "d['output']['jobID']")
approval=$(harness_window BrisolettePro 560 520 10)
sleep 0.5
harness_shot 3-pause-plan
harness_approve "$approval"
status=$(harness_job_ended "$job")
[ "$(field "$status" "d['output']['jobs'][0]['state']")" = succeeded ] || harness_fail "the cut ended: $status"
harness_shot 4-shortened

check='
import json, sys
document, cuts = sys.argv[1], json.loads(sys.argv[2])
with open(document) as f:
    session = json.load(f)
clips = session["tracks"][0]["clips"]
if len(clips) < 3:
    print("not cut yet"); sys.exit(1)
host_frames = session["assets"][0]["frames"]
for c in clips:
    # where the clip lay before: the host pieces by their offset, the tones after the host
    before = c["offset"] if c["assetID"] == session["assets"][0]["id"] else host_frames + c["offset"]
    earlier = sum(b - a for a, b in cuts if b <= before)
    if c["start"] != before - earlier:
        print("clip at", c["start"], "was at", before, "earlier cuts", earlier); sys.exit(1)
print("ok")
'
main=$(harness_window BrisolettePro 1390 960 10)
harness_save_until "$check" 4b-saved "the shortening" "$document" "$cuts"

# The tones now start where the host ends, less both cuts.
tones=$(python3 -c "
import json, sys
s = json.load(open(sys.argv[1]))
print(min(c['start'] for c in s['tracks'][0]['clips'] if c['assetID'] == s['assets'][1]['id']))" "$document")
first=$(harness_analysed audio_analyze_loudness "{\"startFrames\":$tones,\"endFrames\":$((tones + 192000))}")
second=$(harness_analysed audio_analyze_loudness "{\"startFrames\":$((tones + 192000)),\"endFrames\":$((tones + 384000))}")
harness_shot 5-measured
app_difference=$(python3 -c "import json,sys; a=json.loads(sys.argv[1]); b=json.loads(sys.argv[2]); print(a['loudness']['integratedLUFS'] - b['loudness']['integratedLUFS'])" "$first" "$second")
peer() {
    ffmpeg -hide_banner -nostats -f f32le -ar 48000 -ac 1 -ss "$1" -t 4 -i "$HARNESS_TMP/media/tones.f32" \
        -af ebur128 -f null - 2>&1 | python3 -c "
import re, sys
text = sys.stdin.read()
print(re.findall(r'I:\s+(-?[0-9.]+) LUFS', text[text.rfind('Summary:'):])[0])"
}
peer_difference=$(python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" "$(peer 0)" "$(peer 4)")
python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) <= 0.2 else 1)" \
    "$app_difference" "$peer_difference" ||
    harness_fail "loudness difference $app_difference LU, ffmpeg's $peer_difference LU"
echo "PASS"
