#!/usr/bin/env bash
# Resident memory at rest under Xvfb, three runs each: the studio window with a session of eight one-hour
# tracks (hour-session-seed), once its memory has settled (the peak indexes built), against a bare QMainWindow
# program the same way. Prints MB (median and runs) and the studio's split into anonymous and file pages.
# Not a test.
# Usage: memory_benchmark.sh BUILD_FOLDER
build=${1:-build}
build=$(cd "$build" && pwd)
. "$(dirname "$0")/../../Tests/EndToEndTests/harness.sh"
harness_need Xvfb xdotool
harness_start "$build/artifacts/MemoryBenchmark"
folder="$HARNESS_TMP/Stunde"
"$build/bin/hour-session-seed" "$folder" >/dev/null

mapped() { # CLASS WIDTH HEIGHT
    while :; do
        for w in $(xdotool search --onlyvisible --class "$1" 2>/dev/null); do
            [ "$(xdotool getwindowgeometry "$w" | awk '/Geometry/ {print $2}')" = "$2x$3" ] && return 0
        done
        sleep 0.02
    done
}
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
settled() { # PID: waits until the resident size moves less than 1 % over two seconds (at most 60 s)
    local last now
    last=$(rss_kb "$1")
    for _ in $(seq 30); do
        sleep 2
        now=$(rss_kb "$1")
        [ $((now - last < 0 ? last - now : now - last)) -lt $((last / 100)) ] && return 0
        last=$now
    done
}
measure() { # LABEL CLASS WIDTH HEIGHT PROGRAM ARGS...
    local label=$1 class=$2 width=$3 height=$4
    shift 4
    local sizes=() split=""
    for _ in 1 2 3; do
        rm -rf "$HOME"/.config "$HOME"/.local "$HOME"/.cache
        "$@" >/dev/null 2>&1 &
        HARNESS_APP=$!
        timeout 60 bash -c "$(declare -f mapped); mapped $class $width $height" || harness_fail "$label: no window"
        settled "$HARNESS_APP"
        sizes+=($(($(rss_kb "$HARNESS_APP") / 1024)))
        split=$(awk '/^(Rss|Anonymous|Pss_File|Pss_Shmem):/ {printf "%s %d MB  ", $1, $2 / 1024}' \
            "/proc/$HARNESS_APP/smaps_rollup")
        kill -TERM "$HARNESS_APP"
        wait "$HARNESS_APP" 2>/dev/null || true
        sleep 0.2
    done
    echo "$label: median $(printf '%s\n' "${sizes[@]}" | sort -n | sed -n 2p) MB (runs: ${sizes[*]}; last: $split)"
}
measure "bare QMainWindow (peer)" BareWindow 1390 960 "$build/bin/bare-window"
export BRISOLETTE_PLUGIN_PATH="$HARNESS_TMP/vst3"
measure "studio window, 1 h x 8" BrisolettePro 1390 960 "$build/bin/BrisolettePro" "$folder"
