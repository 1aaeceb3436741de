#!/usr/bin/env bash
# kill -9 while the audio export runs, five times, each time with its hidden work folder in "Bounced
# Files"; the next start of the session sweeps them all: `ls -a "Bounced Files"` holds no work folder.
# Usage: export_crash_sweep.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox
harness_start "$artifacts"

folder="$HARNESS_TMP/Absturz Folge"
bounces="$folder/Bounced Files"
# Long enough that the float mix is still being written when the folder is seen.
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" synth 180 sine 440 vol 0.1
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 180 pinknoise vol 0.1
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"
mkdir -p "$bounces"

work_folders() { ls -a "$bounces" | grep '^\.korvel-export' || true; }

for run in 1 2 3 4 5; do
    harness_app "$app" "$folder"
    main=$(harness_window BrisolettePro 1390 960 30)
    sheet=$(harness_key_window "$main" ctrl+alt+b)
    sleep 0.5
    # "Exportieren …" has the default; the save panel takes a name in "Bounced Files".
    harness_keys "$sheet" Return
    panel=$(harness_other_window "$main" "$sheet" 10) || harness_fail "run $run: no save panel"
    sleep 0.5
    harness_type_into "$panel" "$bounces/Folge-$run.wav"
    seen=""
    end=$((SECONDS + 30))
    while [ $SECONDS -lt $end ]; do
        if ls -a "$bounces" | grep -q '^\.korvel-export-'; then
            seen=yes
            break
        fi
        sleep 0.02
    done
    [ -n "$seen" ] || harness_fail "run $run: the export's work folder never showed (see app.log)"
    [ "$run" != 1 ] || harness_shot 1-exporting
    kill -KILL "$HARNESS_APP"
    wait "$HARNESS_APP" 2>/dev/null || true
    cp "$HARNESS_ARTIFACTS/app.log" "$HARNESS_ARTIFACTS/app-$run.log"
    # The kill came while the export ran: its folder is still there, and no finished file.
    [ -n "$(work_folders)" ] || harness_fail "run $run: the export ended before the kill"
    [ ! -e "$bounces/Folge-$run.wav" ] || harness_fail "run $run: the export ended before the kill"
    echo "run $run: killed with $(work_folders | wc -l) work folder(s), $(du -sm "$bounces" | cut -f1) MB in Bounced Files"
done

harness_app "$app" "$folder"
harness_window BrisolettePro 1390 960 30 >/dev/null
sleep 3
harness_shot 2-restarted
ls -a "$bounces" >"$HARNESS_ARTIFACTS/bounced-files.txt"
cat "$HARNESS_ARTIFACTS/bounced-files.txt"
[ -z "$(work_folders)" ] || harness_fail "work folders survived the next start: $(work_folders | tr '\n' ' ')"
harness_quit
echo "PASS"
