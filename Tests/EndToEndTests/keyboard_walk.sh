#!/usr/bin/env bash
# Every window the menus open is left by the keyboard alone, with no window manager: the guide and the key
# table and the AI chat (where Escape first stops a running answer) by Escape, the settings by Ctrl+W. The keys go to
# whatever window has the keyboard, as the app left it: nothing here focuses the new window.
# Usage: keyboard_walk.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import
harness_start "$artifacts"
harness_app "$app"
harness_create_session

# menu_item KEYS...: opens "Datei" with a click (its first item is active) and presses KEYS.
menu_item() {
    xdotool mousemove --window "$main" 25 12 click 1
    sleep 0.7
    for key in "$@"; do
        xdotool key "$key"
        sleep 0.15
    done
}

# leave NAME WINDOW KEY: presses KEY and waits up to 5 s for WINDOW to go.
leave() {
    local name=$1 w=$2 key=$3
    sleep 1
    case "$(xdotool getwindowname "$w" 2>/dev/null)" in
    *"$name"*) ;;
    *) harness_shot "$name-wrong"; harness_fail "the window opened for $name is '$(xdotool getwindowname "$w")'" ;;
    esac
    harness_shot "$name-open"
    xdotool key "$key"
    for _ in $(seq 50); do
        xdotool getwindowname "$w" >/dev/null 2>&1 && xwininfo -id "$w" 2>/dev/null | grep -q "IsViewable" || {
            echo "$name: left by $key"
            return 0
        }
        sleep 0.1
    done
    harness_shot "$name-still-open"
    harness_fail "$name stays open after $key"
}

# "Hilfe" is one to the left of "Datei"; "Podcast" three to the right, its chat item second from the end.
menu_item Left Return
leave Benutzerhandbuch "$(harness_new_window BrisolettePro "$main" 10)" Escape
menu_item Left Down Return
leave Tastaturkürzel "$(harness_new_window BrisolettePro "$main" 10)" Escape
menu_item Right Right Right Up Up Return
leave KI-Gespräch "$(harness_new_window BrisolettePro "$main" 10)" Escape
harness_keys "$main" ctrl+comma
leave Einstellungen "$(harness_new_window BrisolettePro "$main" 10)" ctrl+w
harness_shot studio-after-walk
echo "keyboard walk: every window left by the keyboard"
