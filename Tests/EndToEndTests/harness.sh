# Shared steps of the window checks: a private Xvfb display, a private HOME and runtime folder, the app
# started on the null audio device, waiting for windows by class and size, keys through xdotool and root
# screenshots kept as artefacts. Sourced by the check scripts; every helper fails the check with a message.
#
# The display is picked by Xvfb itself (-displayfd) and tried again when it cannot be reached; screenshots go to
# build/artifacts/<check>/. harness_atspi_bus "$0" "$@" runs a check again inside a private D-Bus session with its
# own accessibility bus, so harness_atspi, harness_shown and harness_tab_to read controls through atspi_app.py's
# one tree walk. Steps several checks share (harness_autopilot_english, harness_save_until, harness_quit,
# harness_settings, harness_panel_controls, harness_approve, harness_answer_ms, harness_speech_helper) live here,
# never copied into a script. harness_start exports OMP_THREAD_LIMIT=1: tesseract's OpenMP threads spin while
# they wait, and six readings side by side took over seven minutes with them against seven seconds without.

set -euo pipefail

harness_fail() {
    echo "FAIL: $*" >&2
    harness_shot failure || true
    exit 1
}

harness_need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed"
            exit 77
        fi
    done
}

HARNESS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# harness_atspi_bus "$0" "$@": for a check that reads the app through AT-SPI: runs the check again inside a
# private D-Bus session (the app's accessibility bridge then has a bus of its own), skips when
# python3-pyatspi is missing and turns the app's bridge on. Call it before harness_start.
harness_atspi_bus() {
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${HARNESS_ATSPI_BUS:-}" ]; then
        command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 77; }
        # The accessibility bus keeps its socket in the runtime folder (~/.cache/at-spi without one), where a
        # check of another checkout running at the same time would replace it: a folder of its own.
        HARNESS_ATSPI_RUNTIME=$(mktemp -d)
        HARNESS_ATSPI_BUS=1 HARNESS_ATSPI_RUNTIME=$HARNESS_ATSPI_RUNTIME XDG_RUNTIME_DIR=$HARNESS_ATSPI_RUNTIME \
            exec dbus-run-session -- "$@"
    fi
    unset HARNESS_ATSPI_BUS
    trap 'rm -rf "$HARNESS_ATSPI_RUNTIME"' EXIT
    # Debian's python3-pyatspi belongs to the system's python3, which may not be the first one on the path.
    HARNESS_ATSPI_PYTHON=""
    local candidate
    for candidate in python3 /usr/bin/python3; do
        if "$candidate" -c 'import pyatspi' 2>/dev/null; then
            HARNESS_ATSPI_PYTHON=$candidate
            break
        fi
    done
    [ -n "$HARNESS_ATSPI_PYTHON" ] || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
}

# harness_atspi_python ARGS...: the python3 that has pyatspi, with atspi_app.py importable.
harness_atspi_python() {
    PYTHONPATH="$HARNESS_DIR${PYTHONPATH:+:$PYTHONPATH}" "$HARNESS_ATSPI_PYTHON" "$@"
}

# harness_atspi ROLE NAME [centre|press|text|showing]: the app's first shown control of that role (button,
# entry, text, label) named NAME (NAME* for a prefix): the centre of its box on the screen, its default action
# done, its text or its name. Waits ATSPI_WAIT seconds (10 unless set).
harness_atspi() {
    harness_atspi_python "$HARNESS_DIR/atspi_app.py" find "$@"
}

# harness_shown TEXT [--with-text]: the app's shown names and descriptions (and with --with-text, texts) that
# hold TEXT, one a line, within 8 s (none: exit 1).
harness_shown() {
    harness_atspi_python "$HARNESS_DIR/atspi_app.py" shown "$@"
}

# harness_tab_to NAME [TABS]: presses Tab in the window that has the keyboard until the control a screen reader
# hears as focused is named NAME (at most TABS times, 30 unless given), as a keyboard user reaches it.
harness_tab_to() {
    local name=$1 tabs=${2:-30} heard=""
    for _ in $(seq "$tabs"); do
        heard=$(harness_atspi_python "$HARNESS_DIR/atspi_app.py" focused 2>/dev/null || true)
        [ "${heard#*: }" = "$name" ] && return 0
        xdotool key Tab
        sleep 0.2
    done
    harness_fail "Tab never reached \"$name\" (last heard: $heard)"
}

# harness_python ARGS...: python3 with this folder's modules importable (screen_pixels.py reads screenshots,
# meter_screen.py the meters).
harness_python() {
    PYTHONPATH="$HARNESS_DIR${PYTHONPATH:+:$PYTHONPATH}" python3 "$@"
}

# harness_start ARTEFACT_FOLDER: makes the folders and starts Xvfb on a free display.
harness_start() {
    HARNESS_ARTIFACTS=$1
    mkdir -p "$HARNESS_ARTIFACTS"
    rm -f "$HARNESS_ARTIFACTS"/*.png
    HARNESS_TMP=$(mktemp -d)
    export HOME=$HARNESS_TMP/home XDG_RUNTIME_DIR=$HARNESS_TMP/runtime XDG_CONFIG_HOME=$HARNESS_TMP/home/.config
    mkdir -p "$HOME" "$XDG_CONFIG_HOME"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    export BRISOLETTE_AUDIO=null
    # An empty plug-in folder: the start-up scan has nothing to check.
    mkdir -p "$HARNESS_TMP/vst3"
    export BRISOLETTE_PLUGIN_PATH=$HARNESS_TMP/vst3
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
    # tesseract's OpenMP threads spin while they wait: six readings side by side took over seven minutes with
    # them and seven seconds with one thread each, and the checks run side by side.
    export OMP_THREAD_LIMIT=1
    # Xvfb picks a free display itself and names it on a descriptor, so checks run side by side. Without
    # -noreset the server resets when its last client leaves, and a client connecting then is refused; the
    # display is also tried with a client before the app starts, and a new server started if it cannot be
    # reached.
    local numberFile=$HARNESS_TMP/display attempt
    trap harness_stop EXIT
    : >"$HARNESS_ARTIFACTS/xvfb.log"
    for attempt in 1 2 3; do
        : >"$numberFile"
        Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$numberFile" >>"$HARNESS_ARTIFACTS/xvfb.log" 2>&1 &
        HARNESS_XVFB=$!
        for _ in $(seq 200); do
            [ -s "$numberFile" ] && break
            kill -0 "$HARNESS_XVFB" 2>/dev/null || break
            sleep 0.05
        done
        if [ -s "$numberFile" ]; then
            export DISPLAY=":$(tr -d '[:space:]' <"$numberFile")"
            for _ in $(seq 50); do
                xdpyinfo >/dev/null 2>&1 && return 0
                sleep 0.1
            done
            echo "display $DISPLAY not reachable (attempt $attempt)" >>"$HARNESS_ARTIFACTS/xvfb.log"
        fi
        kill "$HARNESS_XVFB" 2>/dev/null || true
        wait "$HARNESS_XVFB" 2>/dev/null || true
    done
    harness_fail "Xvfb did not start (see xvfb.log)"
}

# Whether the check's own X server still runs and answers: a failure message names it.
harness_display_state() {
    local alive=no answers=no
    kill -0 "${HARNESS_XVFB:-0}" 2>/dev/null && alive=yes
    xdpyinfo >/dev/null 2>&1 && answers=yes
    echo "Xvfb $DISPLAY running: $alive, answering: $answers"
}

harness_stop() {
    if [ -n "${HARNESS_APP:-}" ] && kill -0 "$HARNESS_APP" 2>/dev/null; then
        kill -TERM "$HARNESS_APP" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$HARNESS_APP" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$HARNESS_APP" 2>/dev/null || true
    fi
    [ -n "${HARNESS_XVFB:-}" ] && kill "$HARNESS_XVFB" 2>/dev/null || true
    [ -n "${HARNESS_ATSPI_RUNTIME:-}" ] && rm -rf "$HARNESS_ATSPI_RUNTIME"
    [ -n "${HARNESS_TMP:-}" ] && rm -rf "$HARNESS_TMP"
}

# harness_app PROGRAM ARGS...: starts the app; its output goes to app.log among the artefacts.
harness_app() {
    "$@" >"$HARNESS_ARTIFACTS/app.log" 2>&1 &
    HARNESS_APP=$!
}

# harness_quit: ends the app with SIGTERM, as the desktop does; fails when it has not ended within 10 s.
harness_quit() {
    kill -TERM "$HARNESS_APP"
    for _ in $(seq 100); do kill -0 "$HARNESS_APP" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$HARNESS_APP" 2>/dev/null; then
        harness_fail "the app did not end on SIGTERM"
    fi
}

harness_shot() {
    import -window root "$HARNESS_ARTIFACTS/$1.png" 2>/dev/null || true
}

# harness_window CLASS WIDTH HEIGHT [SECONDS]: prints the id of a visible window of that class and size.
harness_window() {
    local class=$1 width=$2 height=$3 seconds=${4:-20}
    local end=$((SECONDS + seconds))
    while [ $SECONDS -lt $end ]; do
        kill -0 "$HARNESS_APP" 2>/dev/null || harness_fail "the app ended early (see app.log; $(harness_display_state))"
        for w in $(xdotool search --onlyvisible --class "$class" 2>/dev/null); do
            local geometry
            # A window closing between the search and this call fails the pipe; under pipefail that would
            # end the check without a word.
            geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}') || continue
            if [ "$geometry" = "${width}x${height}" ]; then
                echo "$w"
                return 0
            fi
        done
        sleep 0.1
    done
    harness_fail "no visible $class window of ${width}x${height} within $seconds s"
}

# harness_new_window CLASS KNOWN_ID [SECONDS] [WIDTH]: prints a visible window of the class other than KNOWN_ID
# (WIDTH wide when given, or at least that wide for WIDTH+). A window must still be there 0.3 s after it was
# seen: a file panel or menu that is just closing is visible for a moment and gone by the next call.
harness_new_window() {
    harness_seek_new_window "$@" || harness_fail "no new $1 window${4:+ of width $4} within ${3:-10} s"
}

# harness_seek_new_window: harness_new_window that returns 1 instead of failing.
harness_seek_new_window() {
    local class=$1 known=$2 seconds=${3:-10} width=${4:-}
    local end=$((SECONDS + seconds)) seen=""
    while [ $SECONDS -lt $end ]; do
        local found=""
        for w in $(xdotool search --onlyvisible --class "$class" 2>/dev/null); do
            [ "$w" != "$known" ] || continue
            local geometry
            geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}') || continue
            [ -n "$geometry" ] || continue
            # WIDTH, or WIDTH+ for at least that wide (a popover that grows for its texts)
            case $width in
            "") ;;
            *+) [ "${geometry%x*}" -ge "${width%+}" ] || continue ;;
            *) [ "${geometry%x*}" = "$width" ] || continue ;;
            esac
            found=$w
            break
        done
        if [ -n "$found" ] && [ "$found" = "$seen" ]; then
            echo "$found"
            return 0
        fi
        seen=$found
        sleep 0.3
    done
    return 1
}

# harness_key_window WINDOW KEY [SECONDS]: presses KEY in WINDOW and prints the app's window it opens. A key
# pressed while the session is still opening finds its action off on a loaded machine, so it is pressed again
# every 10 s, for SECONDS in all (30 unless set).
harness_key_window() {
    local w=$1 key=$2 seconds=${3:-30} end found
    end=$((SECONDS + seconds))
    while [ $SECONDS -lt $end ]; do
        harness_keys "$w" "$key"
        if found=$(harness_seek_new_window BrisolettePro "$w" 10); then
            echo "$found"
            return 0
        fi
    done
    harness_fail "$key opened no window within $seconds s"
}

# harness_settings: Ctrl+, in the studio window `main`; sets `settings` to the settings window once it shows.
harness_settings() {
    harness_keys "$main" ctrl+comma
    settings=$(harness_window BrisolettePro 740 590 10)
    sleep 1
}

# harness_type_into WINDOW TEXT: focuses the panel (there is no window manager), replaces the text in its
# focused field with TEXT and presses Return.
harness_type_into() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 5 "$2"
    xdotool key Return
}

# harness_panel_type PATH: types PATH into the file panel a menu item just opened over the studio `main`.
harness_panel_type() {
    local panel
    panel=$(harness_new_window BrisolettePro "$main" 10)
    sleep 0.5
    harness_type_into "$panel" "$1"
}

# harness_create_session: the first road of a new user into an empty studio: "Anlegen" in the new-session
# window as it stands. Sets `main` to the studio window; screenshots 1-new-session-window and 2-studio.
harness_create_session() {
    local creation
    creation=$(harness_window BrisolettePro 853 710 30)
    sleep 0.5
    harness_shot 1-new-session-window
    # "Anlegen" is the rightmost button of the footer, 24 px in from the window's lower right corner.
    xdotool mousemove --window "$creation" 800 672 click 1
    main=$(harness_window BrisolettePro 1390 960 30)
    sleep 1
    harness_shot 2-studio
}

# harness_import_files NAME FILES: in the studio window `main`, the import panel (Ctrl+Shift+I) takes FILES
# (quoted paths, typed as they stand); screenshot NAME once the media are in.
harness_import_files() {
    local dialog
    dialog=$(harness_key_window "$main" ctrl+shift+i)
    sleep 0.5
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool type --delay 5 "$2"
    xdotool key Return
    sleep 4
    harness_shot "$1"
}

# harness_open_session DOCUMENT: the first road of a new user into a session file: the new-session window
# taken as it stands (Return), then Ctrl+O in the studio and DOCUMENT typed into the file panel. Sets `main`
# to the studio window; screenshots 1-new-session-window and 2-opened.
harness_open_session() {
    local creation panel
    creation=$(harness_window BrisolettePro 853 710 30)
    sleep 0.5
    harness_shot 1-new-session-window
    harness_keys "$creation" Return
    main=$(harness_window BrisolettePro 1390 960 30)
    sleep 1
    panel=$(harness_key_window "$main" ctrl+o)
    sleep 0.5
    harness_type_into "$panel" "$1"
    sleep 2
    # The studio window of the opened session, read again: the id read before Ctrl+O may be gone by now.
    main=$(harness_window BrisolettePro 1390 960 30)
    harness_shot 2-opened
}

# harness_video_menu DOWNS NAME: in the studio window `main`, opens "Datei", walks right to "Video" (the fifth
# menu, its first item active), goes down DOWNS enabled items (up from the top for a negative DOWNS: -1 is the
# last enabled item), keeps the screenshot NAME and chooses the item.
harness_video_menu() {
    xdotool mousemove --window "$main" 25 12 click 1
    sleep 0.7
    xdotool key Right Right Right Right
    sleep 0.3
    local n key=Down count=$1
    if [ "$count" -lt 0 ]; then
        key=Up
        count=$((-count))
    fi
    for n in $(seq "$count"); do
        xdotool key "$key"
        sleep 0.1
    done
    harness_shot "$2"
    xdotool key Return
    sleep 0.7
}

# harness_header_column IMAGE ROWS: prints the left edge and the first row's top of the timeline's track
# header column in a screenshot of a studio window at the screen's origin whose rows are 80 high and at least
# ROWS in number: each header ends in a 1-px line of the border colour over the panel (71 grey at x 100) and
# begins with a 2-px bar (46 grey).
harness_header_column() {
    harness_python - "$1" "$2" <<'PY'
import sys
from screen_pixels import grey, load
image = load(sys.argv[1])
rows = int(sys.argv[2])
height = image[2]
for x in range(0, 200):
    bottoms = [y for y in range(height)
               if grey(image, x + 100, y, 71) and grey(image, x + 100, y - 1, 17) and grey(image, x + 100, y + 1, 17)]
    if len(bottoms) >= rows and grey(image, x, bottoms[0] - 40, 46) and grey(image, x + 1, bottoms[0] - 40, 46):
        print(x, bottoms[0] - 79)
        sys.exit(0)
sys.exit(1)
PY
}

# harness_other_window KNOWN... SECONDS: prints a visible window of the app that is none of the known ones
# (a file panel over a sheet), waiting up to SECONDS; fails quietly when none comes.
harness_other_window() {
    local known=("${@:1:$#-1}") seconds=${*: -1} end w k found
    end=$((SECONDS + seconds))
    while [ $SECONDS -lt $end ]; do
        for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
            found=$w
            for k in "${known[@]}"; do [ "$w" = "$k" ] && found=""; done
            if [ -n "$found" ]; then
                echo "$found"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

# harness_tall_first_track APP: the first start through the new-session window ("Anlegen" makes "Neue Session"
# in ~/Dokumente; shots 1-new-session-window and 1-studio), the app quit, and the first track made high enough to
# show its insert slots. Sets `folder` and `document`.
harness_tall_first_track() {
    printf 'XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
    harness_app "$1"
    local creation
    creation=$(harness_window BrisolettePro 853 710 60)
    sleep 0.5
    harness_shot 1-new-session-window
    xdotool mousemove --window "$creation" 800 672 click 1
    main=$(harness_window BrisolettePro 1390 960 30)
    sleep 1
    harness_shot 1-studio
    folder="$HOME/Dokumente/Neue Session"
    [ -d "$folder" ] || harness_fail "no session folder"
    kill -TERM "$HARNESS_APP"
    wait "$HARNESS_APP" || true
    HARNESS_APP=""
    document=$(python3 -c 'import json,os,sys; f=sys.argv[1]; print(os.path.join(f, json.load(open(os.path.join(f, ".zb-session-layout.json")))["document"]))' "$folder")
    python3 - "$document" <<'PY' || harness_fail "could not raise the first track"
import json, sys
doc = json.load(open(sys.argv[1]))
doc["tracks"][0]["displayHeight"] = 240
json.dump(doc, open(sys.argv[1], "w"))
PY
}

# harness_insert_slot SHOT: prints the middle of track 1's empty insert slot 1 in the studio window's screenshot
# SHOT.png (four slots 17 high, 3 apart, grey 22; the topmost match, as the track header's slots lie above the
# mixer row's).
harness_insert_slot() {
    harness_python - "$HARNESS_ARTIFACTS/$1.png" <<'PY'
import sys
from screen_pixels import grey, load
image = load(sys.argv[1])
height = image[2]
def slot(x, y):
    return grey(image, x, y, 22, 1)
for y in range(0, height - 80):
    for x in range(3, 400):
        if all(slot(x, y + d) for d in range(2, 15)) and not slot(x, y + 18) and \
           all(slot(x, y + 20 + d) for d in range(2, 15)) and all(slot(x + 40, y + d) for d in (4, 8, 12)):
            print(x + 30, y + 8)
            sys.exit(0)
sys.exit(1)
PY
}

# harness_keys WINDOW KEY...: focuses the window (there is no window manager) and presses the keys.
harness_keys() {
    local w=$1
    shift
    xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w"
    xdotool key --clearmodifiers "$@"
}

# harness_approve PANEL: "Ausführen" in the approval panel PANEL, as a user confirms: a second after the
# plan came with no press meanwhile (the panel arms only then), a click on the button at its bottom right.
# Return alone confirms nothing there: the button is never the default.
harness_approve() {
    sleep 1.3
    xdotool mousemove --window "$1" 505 489 click 1
}

# harness_transcript_button: prints the centre of the side column's "Transkript" button (the first row of
# button face below the header in the column) of a studio window at the screen's origin.
harness_transcript_button() {
    import -window root "$HARNESS_TMP/find.png"
    harness_python - "$HARNESS_TMP/find.png" <<'PY'
import sys
from screen_pixels import load_grey
raw, width, _ = load_grey(sys.argv[1])
for y in range(150, 600):
    row = raw[y * width:(y + 1) * width]
    face = [x for x in range(1080, 1300) if 48 <= row[x] <= 90]
    if len(face) >= 50:
        print(face[0] + 30, y + 8)
        sys.exit(0)
sys.exit(1)
PY
}

# harness_panel_controls BELOW: the side column's left-aligned controls (a run of button face at their left
# end, the column's dark edge beside it) from 20 px below the screen row BELOW, top to bottom: "TOP BOTTOM" of
# each, one a line, from a screenshot of the screen taken now.
harness_panel_controls() {
    import -window root "$HARNESS_TMP/controls.png"
    harness_python - "$HARNESS_TMP/controls.png" "$1" <<'PY'
import sys
from screen_pixels import load_grey
raw, width, height = load_grey(sys.argv[1])
below = int(sys.argv[2])
top = None
for y in range(below + 20, min(below + 500, height)):
    row = raw[y * width:(y + 1) * width]
    on = sum(1 for x in range(1118, 1160) if 48 <= row[x] <= 62) >= 10 and row[1106] <= 25
    if on and top is None:
        top = y
    elif not on and top is not None:
        if y - top >= 12:
            print(top, y)
        top = None
PY
}

# harness_spoken_words SEED FOLDER WORD...: "Host" speaks the words from espeak-ng, one file per word after
# half a second of silence and each followed by a quarter-second pause, "Gast" is a quiet tone; the
# transcript seed writes the session with those words' frames into FOLDER. Sets HARNESS_WORDS (the
# "TEXT:START:END" specs) and HARNESS_SEEDED (the seed's output).
harness_spoken_words() {
    local seed=$1 folder=$2
    shift 2
    local words=("$@")
    harness_raw() {
        local input=$1 output=$2
        shift 2
        sox "$input" -r 48000 -c 1 -e floating-point -b 32 -t raw "$output" "$@"
    }
    harness_frames() { echo $(($(stat -c %s "$1") / 4)); }
    harness_raw -n "$HARNESS_TMP/lead.f32" trim 0 0.5
    harness_raw -n "$HARNESS_TMP/gap.f32" trim 0 0.25
    local at length i
    at=$(harness_frames "$HARNESS_TMP/lead.f32")
    local parts=("$HARNESS_TMP/lead.f32")
    HARNESS_WORDS=()
    for i in "${!words[@]}"; do
        espeak-ng -v en-us -w "$HARNESS_TMP/w$i.wav" "${words[$i]}"
        harness_raw "$HARNESS_TMP/w$i.wav" "$HARNESS_TMP/w$i.f32"
        length=$(harness_frames "$HARNESS_TMP/w$i.f32")
        HARNESS_WORDS+=("${words[$i]}:$at:$((at + length))")
        at=$((at + length + $(harness_frames "$HARNESS_TMP/gap.f32")))
        parts+=("$HARNESS_TMP/w$i.f32" "$HARNESS_TMP/gap.f32")
    done
    cat "${parts[@]}" >"$HARNESS_TMP/host.f32"
    harness_raw -n "$HARNESS_TMP/gast.f32" synth 3 sine 440 vol 0.01
    HARNESS_SEEDED=$("$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" "${HARNESS_WORDS[@]}") ||
        harness_fail "seed failed"
}

# harness_video_card_top X: prints the screen y of the top of the first video card found at screen x X in the
# timeline body of a studio window at the screen's origin (its title row is the card's fill, unselected or
# selected, above the poster strip); fails quietly when there is none.
harness_video_card_top() {
    import -window root "$HARNESS_TMP/find.png"
    harness_python - "$HARNESS_TMP/find.png" "$1" <<'PY'
import sys
from screen_pixels import SCREEN_WIDTH, load, rgb
image = load(sys.argv[1], SCREEN_WIDTH)
x = int(sys.argv[2])
fills = {(38, 38, 38), (43, 89, 140)}
for y in range(330, 900):
    if rgb(image, x, y) in fills and rgb(image, x, y + 1) in fills:
        print(y - 1)
        sys.exit(0)
sys.exit(1)
PY
}

# harness_filler_speech FOLDER: in FOLDER, host.wav (48 kHz float) and Host.wav (24 bit) of espeak-ng speech
# with two steady fillers between its phrases, made as the speech analysis signals make them; the parts
# stay as NAME.f.wav (lead a g1 f1 g2 b g3 f2 g4 c tail).
harness_filler_speech() {
    (
        cd "$1"
        say() { espeak-ng -v de+m3 -w "$1.wav" "$2" && sox "$1.wav" -r 48000 -c 1 -b 32 -e floating-point "$1.f.wav"; }
        filler() {
            sox -n -r 48000 -c 1 -b 32 -e floating-point "$1.f.wav" synth "$3" sawtooth "$2" sinc 250-1200 \
                fade h 0.03 "$3" 0.03 norm -8
        }
        gap() { sox -n -r 48000 -c 1 -b 32 -e floating-point "$1.f.wav" trim 0 "$2"; }
        gap lead 0.5
        say a "Guten Morgen und herzlich willkommen"
        gap g1 0.3
        filler f1 120 0.45
        gap g2 0.3
        say b "heute sprechen wir über das Wetter"
        gap g3 0.3
        filler f2 135 0.4
        gap g4 0.3
        say c "und über die Berge im Süden"
        gap tail 0.5
        sox lead.f.wav a.f.wav g1.f.wav f1.f.wav g2.f.wav b.f.wav g3.f.wav f2.f.wav g4.f.wav c.f.wav tail.f.wav host.wav
        sox host.wav -b 24 Host.wav
    )
}

# ---- the command bridge: Wendmoor and the SDK client of Tests/interop ----
# The scripts set `node`, `client` (app_client.mjs) and `wendmoor` before these steps.

# harness_bridge_session DOCUMENT: external access on at the level "edit", the app started from an empty
# HOME, DOCUMENT (a seeded session titled "Folge") opened through the start-up window, the bridge connected.
harness_bridge_session() {
    local ini="$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini" connected=no info=""
    mkdir -p "$(dirname "$ini")"
    printf '[General]\nexternalAccess.enabled=true\nexternalAccess.permission=edit\n' >"$ini"
    harness_app "$app"
    harness_open_session "$1"
    for _ in $(seq 100); do
        if "$wendmoor" --check >/dev/null 2>&1; then connected=yes; break; fi
        sleep 0.2
    done
    [ $connected = yes ] || harness_fail "Wendmoor --check did not connect"
    # Waits until the session shown is the opened one.
    for _ in $(seq 50); do
        info=$(call session_get_info '{}')
        [ "$(field "$info" "d['output']['title']")" = Folge ] && break
        sleep 0.2
    done
    [ "$(field "$info" "d['output']['title']")" = Folge ] || harness_fail "the seeded session is not open: $info"
}

# call TOOL INPUT: the tool's JSON reply through the bridge. field JSON EXPR: EXPR over it as `d`.
call() { "$node" "$client" "$wendmoor" call "$@" || harness_fail "$1 failed"; }
field() { python3 -c "import json,sys; d=json.loads(sys.argv[1]); print(eval(sys.argv[2], {}, {'d': d}))" "$1" "$2"; }

# harness_job_ended JOB [TRIES]: waits (0.2 s a try, 300 tries unless given) until the job has left
# "running"; prints its last status reply.
harness_job_ended() {
    local reply state
    for _ in $(seq "${2:-300}"); do
        reply=$(call jobs_status "{\"jobID\":\"$1\"}")
        state=$(field "$reply" "d['output']['jobs'][0]['state']")
        [ "$state" != running ] && [ "$state" != executing ] && [ "$state" != awaiting_confirmation ] &&
            { echo "$reply"; return 0; }
        sleep 0.2
    done
    harness_fail "job $1 did not end: $reply"
}

# harness_analysed TOOL INPUT [TRIES]: runs an analysis; prints its finished job record (state succeeded).
harness_analysed() {
    local reply job status
    reply=$(call "$1" "$2")
    [ "$(field "$reply" "d['ok']")" = True ] || harness_fail "$1 refused: $reply"
    job=$(field "$reply" "d['output']['jobID']")
    status=$(harness_job_ended "$job" "${3:-300}")
    [ "$(field "$status" "d['output']['jobs'][0]['state']")" = succeeded ] || harness_fail "$1 ended: $status"
    field "$status" "__import__('json').dumps(d['output']['jobs'][0])"
}

# harness_save_until CHECK SHOT WHAT ARG...: presses Ctrl+S in `main` until python3's CHECK (a script given
# the ARGs) reads the saved document as right, for up to 60 s (a save lands once the edits before it have);
# sets `saved` to what CHECK printed, keeps screenshot SHOT, and fails with WHAT and CHECK's last line.
harness_save_until() {
    local check=$1 shot=$2 what=$3 end=$((SECONDS + 60))
    shift 3
    saved=""
    while [ $SECONDS -lt $end ]; do
        harness_keys "$main" ctrl+s
        sleep 1
        if saved=$(python3 -c "$check" "$@" 2>"$HARNESS_ARTIFACTS/check.txt"); then
            break
        fi
        saved=""
    done
    harness_shot "$shot"
    [ -n "$saved" ] || harness_fail "the saved document does not hold $what ($(tail -1 "$HARNESS_ARTIFACTS/check.txt"))"
}

# harness_saved PYTHON: presses Ctrl+S in `main`, then runs PYTHON with the saved session of `folder` as `s`
# until it passes (60 s at most); fails with PYTHON's last line.
harness_saved() {
    local check=$1 end=$((SECONDS + 60))
    while [ $SECONDS -lt $end ]; do
        harness_keys "$main" ctrl+s
        sleep 1.5
        if python3 - "$folder" "$check" 2>"$HARNESS_ARTIFACTS/check.txt" <<'PY'; then
import json, os, sys
folder, check = sys.argv[1], sys.argv[2]
layout = json.load(open(os.path.join(folder, ".zb-session-layout.json")))
s = json.load(open(os.path.join(folder, layout["document"])))
exec(check)
PY
            return 0
        fi
    done
    harness_fail "the saved session: $(tail -1 "$HARNESS_ARTIFACTS/check.txt")"
}

# ---- a removal's preview in a new user's first session (filler_preview.sh, silence_preview.sh) ----

# harness_preview_start ARTEFACT_FOLDER: the display and a private TMPDIR (its work folders are counted
# afterwards); sets `work`, the folder for the recordings Host.wav and Studio.wav.
harness_preview_start() {
    harness_start "$1"
    export TMPDIR=$HARNESS_TMP/tmp
    mkdir -p "$TMPDIR"
    work=$HARNESS_TMP/audio
    mkdir -p "$work"
}

# harness_preview_open APP MENU_Y: APP started with no argument, "Anlegen", Host.wav and Studio.wav of
# `work` imported (they land on "Host" and "Gast 1"), then "Podcast" in the menu bar and its item at MENU_Y
# opens the assistant on that order; sets `folder`, keeps screenshots 3-imported to 5-preview and the
# screen as $HARNESS_TMP/preview.png for the pixel check.
harness_preview_open() {
    harness_app "$1"
    harness_create_session
    folder="$HOME/Documents/Neue Session"
    [ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
    [ -d "$folder" ] || harness_fail "no session folder"
    harness_import_files 3-imported "\"$work/Host.wav\" \"$work/Studio.wav\""
    xdotool mousemove --window "$main" 217 8 click 1
    sleep 0.7
    harness_shot 4-podcast-menu
    xdotool mousemove --window "$main" 286 "$2" click 1
    sleep 6
    harness_shot 5-preview
    import -window root "$HARNESS_TMP/preview.png"
}

# harness_preview_kept PATTERN: no work folder PATTERN is left in TMPDIR, and saved, the document still
# holds both recordings whole: the preview itself cuts nothing. Screenshot 6-saved.
harness_preview_kept() {
    local leftovers
    leftovers=$(find "$TMPDIR" -maxdepth 1 -name "$1" | wc -l)
    [ "$leftovers" = 0 ] || harness_fail "a work folder $1 is left: $leftovers"
    harness_saved '
clips = {t["name"]: t.get("clips", []) for t in s["tracks"]}
assert len(clips["Host"]) == 1 and len(clips["Gast 1"]) == 1, clips
assets = {a["id"]: a for a in s["assets"]}
for name in ("Host", "Gast 1"):
    clip = clips[name][0]
    assert clip["length"] == assets[clip["assetID"]]["frames"], (name, clip)
print("saved: Host and Gast 1 whole")
'
    harness_shot 6-saved
}

# harness_assistant_panel [SHOT]: "Optionen" in the menu bar of `main`, then its "Assistent ein-/ausblenden";
# the open menu's screenshot SHOT when given.
harness_assistant_panel() {
    xdotool mousemove --window "$main" 393 8 click 1
    sleep 0.7
    [ -z "${1:-}" ] || harness_shot "$1"
    xdotool mousemove --window "$main" 467 95 click 1
    sleep 1.5
}

# ---- the autopilot on an English dialogue ----

# harness_autopilot_dialogue: in $HARNESS_TMP/voices two microphones of an English dialogue (espeak-ng and
# sox: each voice loud on its own file, -20 dB on the other, Gast.wav 0.3 s late); the export folder
# $HARNESS_TMP/Ausgabe.
harness_autopilot_dialogue() {
    voices=$HARNESS_TMP/voices
    mkdir -p "$voices" "$HARNESS_TMP/Ausgabe"
    (
        cd "$voices"
        espeak-ng -v en-us -w a.wav "Hello and welcome to the show. Today we talk about the weather in the mountains and the long way home."
        espeak-ng -v en-us+m3 -w b.wav "Thank you for having me. It was very cold and windy last week, and the roads were closed."
        la=$(soxi -D a.wav)
        sox a.wav -r 48000 -b 24 a48.wav pad 0.5
        sox b.wav -r 48000 -b 24 b48.wav pad "$(awk "BEGIN {print $la + 1.0}")" 0.5
        sox -m -v 1 a48.wav -v 0.1 b48.wav Host.wav
        sox -m -v 0.1 a48.wav -v 1 b48.wav late.wav
        sox late.wav Gast.wav pad 0.3
    ) >/dev/null 2>&1 || harness_fail "cannot make the dialogue"
}

# harness_autopilot_english: in the studio window `main`, the header's "Auto-Produktion" opens the sheet
# (sets `sheet`), "Importieren …" takes the dialogue, "Sprache" becomes Englisch, the export folder is typed
# into its panel and "Auto-Produktion starten" runs; screenshots 3-sheet to 6-running.
harness_autopilot_english() {
    local panel
    # "Auto-Produktion" in the header.
    xdotool mousemove --window "$main" 1052 54 click 1
    sheet=$(harness_window BrisolettePro 760 720 10)
    sleep 0.5
    harness_shot 3-sheet
    # "Importieren …": the open panel takes both files, quoted.
    xdotool mousemove --window "$sheet" 232 181 click 1
    panel=$(harness_other_window "$main" "$sheet" 10) || harness_fail "no panel over the sheet"
    sleep 0.5
    xdotool windowfocus --sync "$panel" 2>/dev/null || true
    xdotool type --delay 5 "\"$voices/Host.wav\" \"$voices/Gast.wav\""
    xdotool key Return
    sleep 3
    harness_shot 4-imported
    # "Sprache": Englisch, the entry below Deutsch.
    xdotool mousemove --window "$sheet" 512 379 click 1
    sleep 0.5
    xdotool key Down Return
    sleep 0.3
    # "Ordner wählen …": the folder typed into the panel.
    xdotool mousemove --window "$sheet" 664 483 click 1
    panel=$(harness_other_window "$main" "$sheet" 10) || harness_fail "no panel over the sheet"
    sleep 0.5
    harness_type_into "$panel" "$HARNESS_TMP/Ausgabe"
    sleep 1
    harness_shot 5-ready
    # "Auto-Produktion starten". A click while the folder panel is still going away is lost on a loaded
    # machine: the run shows its progress bar (a light band across the sheet) or is started again. A run
    # that has already written its export is over, not lost: a second click would start a second run on
    # the tracks the first one aligned.
    local try
    for try in 1 2 3; do
        xdotool mousemove --window "$sheet" 644 683 click 1
        sleep 1
        import -window "$sheet" "$HARNESS_TMP/start.png"
        python3 - "$HARNESS_TMP/start.png" <<'PY' && break
import subprocess, sys
raw = subprocess.run(["convert", sys.argv[1], "-colorspace", "Gray", "-depth", "8", "gray:-"],
                     capture_output=True, check=True).stdout
width = 760
sys.exit(0 if any(sum(raw[y * width + x] > 200 for x in range(30, 700)) >= 536 for y in range(400, 650)) else 1)
PY
        [ -n "$(ls -A "$HARNESS_TMP/Ausgabe" 2>/dev/null)" ] && break
    done
    harness_shot 6-running
}

# harness_speech_helper: whether a speech helper (whisper-words or the Node.js transcriber) of the app runs now.
harness_speech_helper() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(awk '/^PPid:/ {print $2}' "$p/status" 2>/dev/null)" = "$HARNESS_APP" ] || continue
        tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -q 'whisper-words\|transcriber\.mjs' && return 0
    done
    return 1
}

# harness_answer_ms X Y CROP: clicks the screen at X,Y and prints the milliseconds until the screen's CROP (an
# ImageMagick geometry, e.g. 120x30+200+160) looks different, or "none" after 10 s. The polling screenshots
# take some 20 ms each, which bounds what it can tell apart.
harness_answer_ms() {
    local x=$1 y=$2 crop=$3 before t0
    region() { import -window root -crop "$crop" +repage rgb:- 2>/dev/null | md5sum; }
    before=$(region)
    t0=$(date +%s%N)
    xdotool mousemove "$x" "$y" click 1
    while [ $((($(date +%s%N) - t0) / 1000000)) -lt 10000 ]; do
        if [ "$(region)" != "$before" ]; then
            echo $((($(date +%s%N) - t0) / 1000000))
            return 0
        fi
    done
    echo none
}

# harness_autopilot_saved FIRST WHAT: for up to 240 s closes the sheet and saves until the document of the new
# session holds a finished run with an export. FIRST is python3 given the document as `session` and its run
# as `run`: it prints the first line of `saved` (the export file is the second) and exits non-zero while
# the run is not as wanted. Screenshot 7-saved; fails saying the document holds no WHAT.
harness_autopilot_saved() {
    local check end=$((SECONDS + 240))
    check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
run = session.get("autopilot")
if not run or not run["report"].get("exportFile"):
    sys.exit(1)
exec(sys.argv[2])
print(run["report"]["exportFile"])
PY
)
    saved=""
    while [ $SECONDS -lt $end ]; do
        sleep 2
        # "Schließen" only closes the sheet once the run has ended (Escape does nothing meanwhile); then
        # Ctrl+S reaches the studio window.
        harness_keys "$sheet" Escape 2>/dev/null || true
        harness_keys "$main" ctrl+s 2>/dev/null || true
        sleep 0.5
        if saved=$(python3 -c "$check" "$HOME/Documents/Neue Session" "$1" 2>/dev/null); then
            break
        fi
        saved=""
    done
    harness_shot 7-saved
    [ -n "$saved" ] || harness_fail "the saved document holds no $2"
}
