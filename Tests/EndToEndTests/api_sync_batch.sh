#!/usr/bin/env bash
# An outside AI aligns two microphones by their sound and then orders normalising and pause shortening as
# one batch, through the real bridge, as a new user would set it up: the app starts from an empty HOME with
# no argument (external access on at the level "edit"), Return in the new-session window creates a session,
# Ctrl+O opens a seeded session whose "Gast/Studio" holds German speech after a 5 ms clap at 1.0 s and whose
# "Host" holds the same 1.25 s later. The official SDK client runs audio_synchronize, submits its plan with
# edit_commit, the plan is confirmed in the approval panel by a click on "Ausführen", and jobs_status is waited to
# "succeeded"; then edit_plan_sequence of audio.normalize and audio.detect_pauses is confirmed the same way
# and Ctrl+S saves. python3 reads the document: the guest's first clip starts 60,000 frames later, the clips
# carry their new gains, and the clips after each pause moved up.
# Usage: api_sync_batch.sh APP EXPORT_SESSION_SEED NODE ARTEFACT_FOLDER
app=$1 seed=$2 node=$3 artifacts=$4
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3 espeak-ng
here=$(cd "$(dirname "$0")" && pwd)
client=$here/../interop/app_client.mjs
if [ ! -d "$(dirname "$client")/node_modules/@modelcontextprotocol/sdk" ]; then
    echo "SKIP: the MCP SDK is not installed (scripts/setup)"
    exit 77
fi
harness_start "$artifacts"
wendmoor=$(dirname "$app")/Wendmoor
[ -x "$wendmoor" ] || harness_fail "no Wendmoor beside the app"

# About 45 s of German speech with two pauses of 2.5 s after a clap at 1.0 s peaking near -8 dBFS, so that
# normalising raises both clips; the host the same 1.25 s later.
python3 - "$HARNESS_TMP/speech.xml" <<'PY'
import random, sys
random.seed(7)
subjects = ["Der Hörer", "Die Moderatorin", "Unser Gast", "Das Team", "Die Technikerin", "Der Kollege"]
verbs = ["erzählt", "erklärt", "bemerkt", "fragt", "beschreibt", "berichtet", "erinnert sich"]
objects = ["von der Reise nach Hamburg", "über das neue Mikrofon", "vom Wetter am Wochenende",
           "über alte Tonbänder", "von einem langen Abend", "vom Bahnhof in der Stadt"]
lines = ['<speak>']
for i in range(12):
    lines.append(f"{random.choice(subjects)} {random.choice(verbs)} {random.choice(objects)}, zum {i + 1}. Mal.")
    pause = 2500 if i in (4, 8) else 60 + random.randrange(600)
    lines.append(f'<break time="{pause}ms"/>')
lines.append('</speak>')
open(sys.argv[1], 'w').write('\n'.join(lines) + '\n')
PY
espeak-ng -v de -m -w "$HARNESS_TMP/speech.wav" -f "$HARNESS_TMP/speech.xml" || harness_fail "espeak-ng failed"
sox -R -n -r 48000 -c 1 "$HARNESS_TMP/clap.wav" synth 0.005 whitenoise gain -8 pad 1 1.995
sox "$HARNESS_TMP/speech.wav" -r 48000 -c 1 "$HARNESS_TMP/speech48.wav" gain -14
sox "$HARNESS_TMP/clap.wav" "$HARNESS_TMP/speech48.wav" -t f32 "$HARNESS_TMP/gast.f32"
sox -t f32 -r 48000 -c 1 "$HARNESS_TMP/gast.f32" -t f32 "$HARNESS_TMP/host.f32" pad 1.25
rm -f "$HARNESS_TMP"/*.wav
folder="$HARNESS_TMP/Folge per MCP"
document=$("$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32") || harness_fail "seed failed"
[ -f "$document" ] || harness_fail "no seeded document: $document"
harness_bridge_session "$document"

# confirmed JOB SHOT: submits the analysis' plan, confirms it in the panel, waits for the execution.
confirmed() {
    local plan commit job approval status
    plan=$(field "$1" "d['plan']['planID']")
    commit=$(call edit_commit "{\"planID\":\"$plan\"}")
    [ "$(field "$commit" "d['ok']")" = True ] || harness_fail "not submitted: $commit"
    job=$(field "$commit" "d['output']['jobID']")
    approval=$(harness_window BrisolettePro 560 520 10)
    harness_shot "$2"
    harness_approve "$approval"
    status=$(harness_job_ended "$job" 600)
    [ "$(field "$status" "d['output']['jobs'][0]['state']")" = succeeded ] || harness_fail "$2 ended: $status"
    [ "$(field "$status" "d['output']['jobs'][0]['execution']['verified']")" = True ] ||
        harness_fail "$2 not verified: $status"
}

synced=$(harness_analysed audio_synchronize '{}' 600)
[ "$(field "$synced" "d['synchronization']['safeMatches']")" = 1 ] || harness_fail "no safe match: $synced"
confirmed "$synced" 3-sync-plan
harness_shot 4-synced

clips=$(call clips_list '{}')
ids=$(field "$clips" "__import__('json').dumps([c['id'] for c in d['output']['clips']])")
batch=$(harness_analysed edit_plan_sequence "{\"steps\":[{\"action\":\"audio.normalize\",\"input\":{\"clipIDs\":$ids}},{\"action\":\"audio.detect_pauses\"}]}" 600)
steps=$(field "$batch" "[s['state'] for s in d['sequence']]")
[ "$steps" = "['changes', 'changes']" ] || harness_fail "batch steps: $batch"
cuts=$(call edit_preview "{\"planID\":\"$(field "$batch" "d['plan']['planID']")\"}")
cuts=$(field "$cuts" "__import__('json').dumps([[c['startFrames'], c['endFrames']] for c in d['output']['changes'] if c['kind'] == 'cut'])")
[ "$(field "$cuts" "len(d) >= 2")" = True ] || harness_fail "fewer than two pause cuts: $cuts"
confirmed "$batch" 5-batch-plan
harness_shot 6-batch-done

check='
import json, sys
document, cuts = sys.argv[1], json.loads(sys.argv[2])
cuts = sorted({(a, b) for a, b in cuts})
with open(document) as f:
    session = json.load(f)
host, guest = session["tracks"][0]["clips"], session["tracks"][1]["clips"]
if len(guest) < 3:
    print("not cut yet"); sys.exit(1)
if abs(guest[0]["start"] - 60000) > 48:
    print("guest starts at", guest[0]["start"]); sys.exit(1)
for c in host + guest:
    if abs(c.get("gainDB", 0)) < 0.1:
        print("no new gain on", c); sys.exit(1)
    # where the piece lay after the sync: its offset from the clip start of its track
    before = c["offset"] + (guest[0]["start"] if c in guest else 0)
    earlier = sum(b - a for a, b in cuts if b <= before)
    if abs(c["start"] - (before - earlier)) > 1:
        print("clip at", c["start"], "was at", before, "earlier cuts", earlier); sys.exit(1)
print("ok")
'
main=$(harness_window BrisolettePro 1390 960 10)
harness_save_until "$check" 7-saved "the sync and the batch" "$document" "$cuts"
echo "PASS"
