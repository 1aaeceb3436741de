#!/usr/bin/env bash
# A full disk as a user meets it: the session lives on a small tmpfs that is then filled to the last block.
# Seeded: the app opens a session of two tracks from the tmpfs, Strg+Alt+B exports a WAV into its "Bounced
# Files", Escape closes the sheet, Ctrl+S saves. Fresh: an empty HOME on the tmpfs, no argument, "Anlegen"
# in the new-session window, the disk filled, Ctrl+S. Each time tesseract reads the status bar, which names
# the full disk in German, and the document is byte for byte what it was (cmp). Recording: the seeded
# session, "R" arms track 1 and F12 records 3 s of the null device's input onto the full disk. Video: a
# session seeded by media-probe with a tiny camera movie, Strg+Alt+Umschalt+B, "YouTube 1080p", a name in
# "Bounced Files" on the full disk. Skips where no tmpfs may be mounted.
# Usage: full_disk.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER seeded|fresh|recording|video MEDIA_PROBE
app=$1 seed=$2 artifacts=$3 mode=$4 probe=$5
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import convert tesseract sox ffmpeg python3 cmp mount umount
harness_start "$artifacts"

disk=$HARNESS_TMP/stick
[ "$mode" = fresh ] && disk=$HOME
mkdir -p "$disk"
# The camera import asks for room beyond its copy.
size=24m
[ "$mode" = video ] && size=160m
mount -t tmpfs -o size=$size tmpfs "$disk" 2>/dev/null || { echo "SKIP: mounting a tmpfs is not permitted here"; exit 77; }
unmount() { umount -l "$disk" 2>/dev/null || true; harness_stop; }
trap unmount EXIT
mkdir -p "$XDG_CONFIG_HOME"

# fill: writes until the tmpfs has no block left.
fill() {
    dd if=/dev/zero of="$disk/.fuellung" bs=64k 2>/dev/null || true
    sync
}

# status NAME: the status bar of the studio window at the screen's origin, read by tesseract from screenshot NAME.
status() {
    convert "$artifacts/$1.png" -crop 1390x26+0+934 -resize 300% -colorspace Gray "$HARNESS_TMP/status.png"
    tesseract "$HARNESS_TMP/status.png" - -l deu --psm 7 2>/dev/null | tr -s '[:space:]' ' '
}

# expect_full NAME: the status bar of screenshot NAME names the full disk in German.
expect_full() {
    local text
    text=$(status "$1")
    echo "$1: $text"
    case "$text" in
    *"Kein Speicherplatz mehr"*) ;;
    *) harness_fail "the status bar of $1 does not name the full disk: $text" ;;
    esac
    case "$text" in
    *"No space"* | *"failed"* | *"error"*) harness_fail "English in the status bar of $1: $text" ;;
    esac
}

# The session's document, named by its folder's layout file.
document_of() {
    python3 - "$1" <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    print(os.path.join(folder, json.load(f)["document"]))
PY
}

# window_of_width WIDTH: the visible studio window of that width.
window_of_width() {
    local end=$((SECONDS + 20)) w geometry
    while [ $SECONDS -lt $end ]; do
        for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
            geometry=$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}') || true
            case "$geometry" in "$1"x*) echo "$w"; return 0 ;; esac
        done
        sleep 0.2
    done
    harness_fail "no window of $1 pixels"
}

# filled FOLDER: keeps the session's document as it stands (`document`), then fills the disk.
filled() {
    document=$(document_of "$1")
    cp "$document" "$HARNESS_TMP/before"
    fill
}

# open_filled PATH SETTLE: the app opens the session at PATH, the studio settles for SETTLE seconds
# (screenshot 1-studio), then the disk is filled.
open_filled() {
    harness_app "$app" "$1"
    main=$(harness_window BrisolettePro 1390 960 30)
    sleep "$2"
    harness_shot 1-studio
    filled "$folder"
}

# two_tracks: the export seed's session of two 3-second tracks in `folder`.
two_tracks() {
    folder="$disk/Volle Folge"
    sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/host.f32" synth 3 sine 440 vol 0.1
    sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw "$HARNESS_TMP/gast.f32" synth 3 pinknoise vol 0.1
    "$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "seed failed"
}

# export_refused SHEET NAME SECONDS: NAME in "Bounced Files" typed into the export sheet's file panel; after
# SECONDS and Escape the status bar names the full disk and the failed export left no file.
export_refused() {
    local panel
    panel=$(harness_other_window "$main" "$1" 10)
    sleep 0.5
    harness_type_into "$panel" "$folder/Bounced Files/$2"
    sleep "$3"
    harness_shot 2-export
    harness_keys "$1" Escape 2>/dev/null || true
    sleep 1
    harness_shot 3-sheet-closed
    expect_full 3-sheet-closed
    ls "$folder/Bounced Files" 2>/dev/null | grep -q . && harness_fail "the failed export left a file: $(ls -a "$folder/Bounced Files")"
    return 0
}

case $mode in
video)
    folder="$disk/Folge"
    ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=25:duration=2 -f lavfi -i sine=f=440:d=2:sample_rate=48000 \
        -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le "$HARNESS_TMP/kamera.mov" ||
        harness_fail "no camera movie"
    "$probe" seed "$folder" "$HARNESS_TMP/kamera.mov" >"$artifacts/seed.log" 2>&1 ||
        harness_fail "seed failed: $(tail -3 "$artifacts/seed.log")"
    open_filled "$folder/Folge.brx" 1.5
    harness_keys "$main" ctrl+alt+shift+b
    sheet=$(window_of_width 590)
    sleep 0.5
    # The focus starts on "YouTube 1080p": Space presses it; Return is "Exportieren …".
    harness_keys "$sheet" space
    sleep 0.3
    harness_keys "$sheet" Return
    export_refused "$sheet" Voll.mp4 6
    ;;
recording)
    two_tracks
    open_filled "$folder" 1
    # "R" of the first track: the first switch of the header's second row.
    xdotool mousemove --window "$main" 89 408 click 1
    sleep 0.5
    harness_keys "$main" F12
    sleep 3
    harness_keys "$main" F12
    sleep 2
    harness_shot 2-recorded
    expect_full 2-recorded
    ;;
seeded)
    two_tracks
    open_filled "$folder" 1
    sheet=$(harness_key_window "$main" ctrl+alt+b)
    sleep 0.5
    harness_keys "$sheet" Return
    export_refused "$sheet" Voll.wav 4
    ;;
*)
    harness_app "$app"
    harness_create_session
    folder=""
    for _ in $(seq 50); do
        folder=$(find "$HOME" -name .zb-session-layout.json -printf '%h\n' 2>/dev/null | head -1)
        [ -n "$folder" ] && break
        sleep 0.2
    done
    [ -n "$folder" ] || harness_fail "no session folder in the new HOME"
    filled "$folder"
    ;;
esac

harness_keys "$main" ctrl+s
sleep 2
harness_shot 4-saved
expect_full 4-saved
cmp "$HARNESS_TMP/before" "$document" || harness_fail "the document changed on the full disk"
echo "PASS"
