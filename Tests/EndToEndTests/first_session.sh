#!/usr/bin/env bash
# A new user's first session, as on a fresh desktop: the app starts with no argument, the new-session
# window shows, a click on "Anlegen" creates "Neue Session" in the desktop's documents folder (made when it
# is missing) and only the studio window stays; Ctrl+Shift+I imports a WAV, Ctrl+S saves, and the saved
# document holds the clip. First with user-dirs.dirs naming ~/Dokumente, then without it (~/Documents), then
# from a relative HOME.
# Usage: first_session.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import sox python3 xwininfo
harness_start "$artifacts"

wav=$HARNESS_TMP/Interview.wav
sox -n -r 48000 -c 1 -b 24 "$wav" synth 2 sine 440 vol 0.3

check=$(cat <<'PY'
import json, os, sys
folder = sys.argv[1]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
clips = [(t["name"], c) for t in session["tracks"] for c in t.get("clips", [])]
names = {a["id"]: a for a in session.get("assets", [])}
if not clips:
    sys.exit(1)
track, clip = clips[0]
print("clip on track", track, "asset", names.get(clip.get("assetID"), {}).get("name", "?"))
PY
)

# No mapped window may carry the creation window's title once the studio window is there.
no_creation_window() {
    local tree id
    tree=$(xwininfo -root -tree)
    echo "$tree" >"$HARNESS_ARTIFACTS/$1-windows.txt"
    for id in $(echo "$tree" | grep -F 'Session anlegen' | awk '{print $1}'); do
        if xwininfo -id "$id" | grep -q 'Map State: IsViewable'; then
            harness_fail "a creation window is still mapped over the studio ($id)"
        fi
    done
}

# first_session PLACE SHOT_PREFIX: one run from the start window to the saved document in PLACE.
first_session() {
    local place=$1 step=$2
    [ ! -e "$place" ] || harness_fail "$place exists before the first session"
    harness_app "$app"
    local creation
    creation=$(harness_window BrisolettePro 853 710 30)
    sleep 0.5
    harness_shot "$step-1-new-session-window"
    # "Anlegen" is the rightmost button of the footer, 24 px in from the window's lower right corner.
    xdotool mousemove --window "$creation" 800 672 click 1
    local main
    main=$(harness_window BrisolettePro 1390 960 30)
    sleep 1
    harness_shot "$step-2-studio"
    no_creation_window "$step"
    [ -d "$place/Neue Session" ] || harness_fail "no session folder in $place"

    harness_keys "$main" ctrl+shift+i
    local dialog
    dialog=$(harness_new_window BrisolettePro "$main" 10)
    sleep 0.5
    harness_shot "$step-3-import-panel"
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool type --delay 5 "$wav"
    xdotool key Return

    local end=$((SECONDS + 60)) saved=""
    while [ $SECONDS -lt $end ]; do
        sleep 1
        harness_keys "$main" ctrl+s
        sleep 0.5
        if saved=$(python3 -c "$check" "$place/Neue Session" 2>/dev/null); then
            break
        fi
        saved=""
    done
    harness_shot "$step-4-saved"
    [ -n "$saved" ] || harness_fail "the saved document in $place/Neue Session holds no clip"
    echo "$place: $saved"
    no_creation_window "$step-after-save"

    kill -TERM "$HARNESS_APP"
    for _ in $(seq 100); do
        kill -0 "$HARNESS_APP" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$HARNESS_APP" 2>/dev/null && harness_fail "SIGTERM did not end the app"
    wait "$HARNESS_APP" || harness_fail "after SIGTERM the app ended with $?"
    HARNESS_APP=""
}

# A German desktop: the documents folder is ~/Dokumente, not made yet.
printf 'XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
first_session "$HOME/Dokumente" a
[ "$(stat -c %a "$HOME/Dokumente")" = 700 ] || harness_fail "~/Dokumente is not 0700"

# No user-dirs.dirs: Qt's documents folder, ~/Documents, made with the session.
rm -f "$XDG_CONFIG_HOME/user-dirs.dirs"
first_session "$HOME/Documents" b

# A relative HOME (read against the working folder) and no XDG_CONFIG_HOME: the app starts and keeps its
# settings and sessions under that folder, instead of aborting on its settings.
absolute_home=$HOME
printf 'XDG_DOCUMENTS_DIR="$HOME/Aufnahmen"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
unset XDG_CONFIG_HOME
cd "$absolute_home/.."
export HOME=${absolute_home##*/}
first_session "$absolute_home/Aufnahmen" c
[ -f "$absolute_home/.config/Korvel Brenhal/Brisolette Pro.ini" ] ||
    harness_fail "the settings of a relative HOME are not in $absolute_home/.config"
echo "PASS"
