#!/usr/bin/env bash
# kill -9 while a job writes its hidden work entry: the audio export into "Bounced Files" and into a folder
# outside the session, the video export, a save as into a new folder, the first save (the WAV copies in "Audio Files")
# an audio import (its float file in "Media", the original's copy in "Audio Files") and an audio sync's analysis,
# CRASH_TRIES times each (1 unless set; CRASH_KINDS picks kinds). Each next start sweeps what the kill before
# left, and the last starts and opens of the sessions sweep the rest: `find -name '.*'` in the sessions, the
# export folder and the save-as folder finds nothing but the sessions' own layout files and the open studio's
# lock, and the sessions' documents are unchanged.
# The video export runs in a second session seeded by MEDIA_PROBE with a camera movie; without it that kind is
# left out.
# Usage: export_crash_sweep.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER [MEDIA_PROBE]
app=$1 seed=$2 artifacts=$3 probe=${4:-}
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox ${4:+ffmpeg}
harness_start "$artifacts"
tries=${CRASH_TRIES:-1}
kinds=${CRASH_KINDS:-audio-inside audio-outside ${probe:+video movie-import} save-as first-save audio-import sync}

folder="$HARNESS_TMP/Absturz Folge"
bounces="$folder/Bounced Files"
outside="$HARNESS_TMP/Ausgabe"
copies="$HARNESS_TMP/Kopien"
# Long enough that the float mix is still being written when the folder is seen.
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" synth 180 sine 440 vol 0.1
sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 180 pinknoise vol 0.1
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"
mkdir -p "$bounces" "$outside" "$copies"
# At 44.1 kHz, so that the import resamples: long enough that its float file is still being written when seen.
sox -n -r 44100 -c 2 -b 16 "$HARNESS_TMP/Gespraech.wav" synth 1500 pinknoise vol 0.1
document=$(ls "$folder"/*.brx)
before=$(sha256sum "$document" | cut -d' ' -f1)
vfolder="$HARNESS_TMP/Video Folge"
if [ -n "$probe" ]; then
    ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=25:duration=60 -f lavfi -i sine=f=440:d=60:sample_rate=48000 \
        -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le "$HARNESS_TMP/kamera.mov" ||
        harness_fail "no camera movie"
    "$probe" seed "$vfolder" "$HARNESS_TMP/kamera.mov" >/dev/null 2>&1 || harness_fail "the video seed failed"
    mkdir -p "$vfolder/Bounced Files"
    vbefore=$(sha256sum "$vfolder"/*.brx | cut -d' ' -f1)
    # A movie large enough (lossless, some 200 MB) that its copy into the session is still running when seen.
    ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 -f lavfi -i sine=f=440:d=20:sample_rate=48000 \
        -ac 2 -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -c:a pcm_s16le "$HARNESS_TMP/gross.mov" ||
        harness_fail "no large movie"
fi

# The app's work entries (every name of the sweep's table) in the given folders.
leftovers() {
    find "$@" \( -name '.*' ! -name .zb-session-layout.json ! -name .instance.lock \) -o -name 'import-*.f32' \
        2>/dev/null || true
}

# Whether the entry is there and no job holds its lock. Opened by a redirection, since flock(1) given a path
# makes a file there when the entry went in between (a finished waveform build renamed), and that file
# would stay as a leftover.
lock_free() {
    flock -n -s 9 2>/dev/null 9<"$1"
}

# Of those, the ones no running job holds (a job holds its entry locked while it writes, so a live studio's own
# fresh work is not a leftover); one seen unheld twice half a second apart, since a job locks its entry just
# after making it.
unheld() {
    local entry first=()
    while IFS= read -r entry; do
        [ -n "$entry" ] && lock_free "$entry" && first+=("$entry")
    done < <(leftovers "$@")
    [ ${#first[@]} -gt 0 ] || return 0
    sleep 0.5
    for entry in "${first[@]}"; do
        lock_free "$entry" && echo "$entry"
    done
    return 0
}

# kind → the folder its entry shows in and the entry's prefix.
where() {
    case $1 in
    audio-inside) echo "$bounces|.korvel-export-" ;;
    audio-outside) echo "$outside|.korvel-export-" ;;
    video) echo "$vfolder/Bounced Files|.zb-video-export-" ;;
    movie-import) echo "$vfolder/Video|.zb-import-" ;;
    save-as) echo "$copies|.zb-session-" ;;
    first-save) echo "$folder/Audio Files|.audio-" ;;
    audio-import) echo "$folder/Media|import-" ;;
    sync) echo "$folder|.zb-audio-sync-" ;;
    esac
}

sessions=("$folder")
[ -n "$probe" ] && sessions+=("$vfolder")
run=0 caught=0 missed=0
for kind in $kinds; do
    IFS='|' read -r watch prefix <<<"$(where "$kind")"
    for try in $(seq "$tries"); do
        run=$((run + 1))
        case $kind in
        video | movie-import) current=$vfolder ;;
        *) current=$folder ;;
        esac
        harness_app "$app" "$current"
        main=$(harness_window BrisolettePro 1390 960 30)
        # This start and open swept what the last kill left in the session it opens and in the folders the
        # exports and saves wrote into (sessions in the temporary folder are never recent ones, so the other
        # session's leftovers wait for its own open).
        # What the kill left goes at the open; the new studio's own work (a waveform index it builds) is held
        # by it, so it is no leftover.
        end=$((SECONDS + 60))
        while [ $SECONDS -lt $end ] && [ -n "$(unheld "$current" "$outside" "$copies")" ]; do sleep 0.2; done
        left=$(unheld "$current" "$outside" "$copies")
        [ -z "$left" ] || harness_fail "run $run: the start left $(echo "$left" | tr '\n' ' ')"
        sleep 1
        case $kind in
        audio-inside | audio-outside)
            sheet=$(harness_key_window "$main" ctrl+alt+b)
            sleep 0.5
            # "Exportieren …" has the default; the save panel takes the file's name.
            harness_keys "$sheet" Return
            panel=$(harness_other_window "$main" "$sheet" 10) || harness_fail "run $run: no save panel"
            sleep 0.5
            target=$bounces
            [ "$kind" = audio-outside ] && target=$outside
            harness_type_into "$panel" "$target/Folge-$run.wav"
            ;;
        video)
            sheet=$(harness_key_window "$main" ctrl+alt+shift+b)
            sleep 0.5
            # The focus starts on "YouTube 1080p": Space presses it; Return is "Exportieren …".
            harness_keys "$sheet" space
            sleep 0.3
            harness_keys "$sheet" Return
            panel=$(harness_other_window "$main" "$sheet" 10) || harness_fail "run $run: no save panel"
            sleep 0.5
            harness_type_into "$panel" "$vfolder/Bounced Files/Folge-$run.mp4"
            ;;
        movie-import)
            # "Video" in the menu bar of a session with video, six items below the first: "Video importieren …".
            harness_video_menu 6 1-video-import
            panel=$(harness_new_window BrisolettePro "$main" 10)
            sleep 0.5
            harness_type_into "$panel" "$HARNESS_TMP/gross.mov"
            ;;
        save-as)
            panel=$(harness_key_window "$main" ctrl+shift+s)
            sleep 0.5
            harness_type_into "$panel" "$copies/Kopie-$run.brx"
            ;;
        first-save)
            harness_keys "$main" ctrl+s
            ;;
        audio-import)
            dialog=$(harness_key_window "$main" ctrl+shift+i)
            sleep 0.5
            harness_type_into "$dialog" "$HARNESS_TMP/Gespraech.wav"
            ;;
        sync)
            # "Audio Sync …", the last enabled item of "Video" in a session without video; Return analyses.
            harness_video_menu -1 1-sync-menu
            sheet=$(harness_new_window BrisolettePro "$main" 10) || harness_fail "run $run: no Audio Sync sheet"
            sleep 0.5
            harness_keys "$sheet" Return
            ;;
        esac
        seen=""
        end=$((SECONDS + 30))
        while [ $SECONDS -lt $end ]; do
            if ls -a "$watch" 2>/dev/null | grep -q "^$prefix"; then
                seen=yes
                break
            fi
            sleep 0.01
        done
        [ "$run" != 1 ] || harness_shot 1-working
        kill -KILL "$HARNESS_APP"
        wait "$HARNESS_APP" 2>/dev/null || true
        cp "$HARNESS_ARTIFACTS/app.log" "$HARNESS_ARTIFACTS/app-$run.log"
        if [ -n "$seen" ] && ls -a "$watch" | grep -q "^$prefix"; then
            caught=$((caught + 1))
            echo "run $run ($kind): killed with $(ls -a "$watch" | grep -c "^$prefix") work entr(ies), $(du -sm "$watch" | cut -f1) MB in $(basename "$watch")"
        else
            # The job ended before the kill (a save of small media can): nothing to sweep from this try.
            missed=$((missed + 1))
            echo "run $run ($kind): the job ended before the kill"
        fi
        # The export kinds are long enough that a kill always comes while they run.
        case $kind in audio-inside | audio-outside | video | audio-import) [ -n "$seen" ] || harness_fail "run $run: the export's work folder never showed" ;; esac
    done
done
leftovers "${sessions[@]}" "$outside" "$copies" >"$HARNESS_ARTIFACTS/before-restart.txt"
echo "killed: $caught with work entries, $missed after the job ended; $(wc -l <"$HARNESS_ARTIFACTS/before-restart.txt") entries left"

# The next start and open of each session (the video session's last, so that the first start sweeps the export
# and save-as folders and the second its own folders).
shot=2
for session in "${sessions[@]}"; do
    harness_app "$app" "$session"
    harness_window BrisolettePro 1390 960 30 >/dev/null
    end=$((SECONDS + 60))
    while [ $SECONDS -lt $end ] && [ -n "$(leftovers "$session" "$outside" "$copies")" ]; do sleep 0.5; done
    sleep 1
    harness_shot "$shot-restarted"
    shot=$((shot + 1))
    harness_quit
done
leftovers "${sessions[@]}" "$outside" "$copies" >"$HARNESS_ARTIFACTS/after-restart.txt"
cat "$HARNESS_ARTIFACTS/after-restart.txt"
[ ! -s "$HARNESS_ARTIFACTS/after-restart.txt" ] ||
    harness_fail "work entries survived the next start: $(tr '\n' ' ' <"$HARNESS_ARTIFACTS/after-restart.txt")"
# Unchanged, unless a save ended before its kill: then it is that save's whole document.
if [ "$(sha256sum "$document" | cut -d' ' -f1)" != "$before" ]; then
    [ "$missed" -gt 0 ] || harness_fail "the session's document changed"
    python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$document" || harness_fail "the document is torn"
    echo "the document is the one a save that ended before its kill wrote"
fi
[ -z "$probe" ] || [ "$(sha256sum "$vfolder"/*.brx | cut -d' ' -f1)" = "$vbefore" ] ||
    harness_fail "the video session's document changed"
echo "PASS"
