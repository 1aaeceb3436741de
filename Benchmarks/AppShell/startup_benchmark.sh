#!/usr/bin/env bash
# Start-up under Xvfb, five runs each: from exec to the loading window mapped (no session given, the
# machine's plug-in folders), to the studio window mapped with a session folder in argv and an empty
# plug-in folder, and the peer: a bare QMainWindow program to its window mapped. Prints milliseconds
# (minimum, median and the runs). Not a test.
# Usage: [RUNS=N] startup_benchmark.sh BUILD_FOLDER (five runs unless RUNS says)
build=${1:-build}
build=$(cd "$build" && pwd)
. "$(dirname "$0")/../../Tests/EndToEndTests/harness.sh"
harness_need Xvfb xdotool
harness_start "$build/artifacts/StartupBenchmark"
folder="$HARNESS_TMP/Messung"
"$build/tests/session-seed" "$folder" >/dev/null

now() { date +%s%N; }
mapped() { # CLASS WIDTH HEIGHT: waits for the window, polling every 2 ms
    while :; do
        for w in $(xdotool search --onlyvisible --class "$1" 2>/dev/null); do
            [ "$(xdotool getwindowgeometry "$w" | awk '/Geometry/ {print $2}')" = "$2x$3" ] && return 0
        done
        sleep 0.002
    done
}
measure() { # LABEL CLASS WIDTH HEIGHT PROGRAM ARGS...
    local label=$1 class=$2 width=$3 height=$4
    shift 4
    local times=()
    for _ in $(seq "${RUNS:-5}"); do
        rm -rf "$HOME"/.config "$HOME"/.local
        local start
        start=$(now)
        "$@" >/dev/null 2>&1 &
        HARNESS_APP=$!
        timeout 30 bash -c "$(declare -f mapped); mapped $class $width $height" || harness_fail "$label: no window"
        times+=($((($(now) - start) / 1000000)))
        kill -TERM "$HARNESS_APP"
        wait "$HARNESS_APP" 2>/dev/null || true
        sleep 0.2
    done
    local sorted
    sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
    echo "$label: min $(printf '%s\n' "${times[@]}" | sort -n | head -1) ms, median" \
        "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((${#times[@]} + 1) / 2))p") ms (runs: $sorted)"
}
mkdir -p "$HARNESS_TMP/no-plugins"
measure "bare QMainWindow (peer)" BareWindow 1390 960 "$build/bin/bare-window"
# The loading window over the machine's own plug-in folders, so that it stays long enough to be seen.
unset BRISOLETTE_PLUGIN_PATH
measure "loading window" BrisolettePro 800 600 "$build/bin/BrisolettePro"
export BRISOLETTE_PLUGIN_PATH="$HARNESS_TMP/no-plugins"
measure "studio window with a session" BrisolettePro 1390 960 "$build/bin/BrisolettePro" "$folder"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
