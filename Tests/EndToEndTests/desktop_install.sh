#!/usr/bin/env bash
# The studio installed as a desktop app: `cmake --install` into a private prefix (or, with --deb, the
# package through dpkg), the desktop entry valid, the session types known to shared-mime-info with the
# studio as their default, a saved session document opened through `gio open` starts the installed app on
# it (read from its window title), a document with the wrong extension is not taken by the studio, and
# the removal leaves no file behind.
# Usage: desktop_install.sh BUILD_FOLDER SESSION_SEED ARTEFACT_FOLDER [--deb PACKAGE.deb]
build=$1 seed=$2 artifacts=$3 deb=${5:-}
[ "${4:-}" = "--deb" ] || deb=""
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool cmake desktop-file-validate update-mime-database update-desktop-database xdg-mime gio
if [ -n "$deb" ]; then
    harness_need dpkg
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: dpkg -i needs root"; exit 77; }
fi
harness_start "$artifacts"

if [ -n "$deb" ]; then
    dpkg -i "$deb" >"$HARNESS_ARTIFACTS/dpkg-install.log" 2>&1 || harness_fail "dpkg -i failed (dpkg-install.log)"
    prefix=/usr
    dpkg -L brisolette-pro | sort >"$HARNESS_ARTIFACTS/files.txt"
    trap 'dpkg -r brisolette-pro >/dev/null 2>&1 || true; harness_stop' EXIT
else
    prefix=$HARNESS_TMP/prefix
    cmake --install "$build" --prefix "$prefix" >"$HARNESS_ARTIFACTS/install.log" 2>&1 ||
        harness_fail "cmake --install failed (install.log)"
    sort "$build/install_manifest.txt" >"$HARNESS_ARTIFACTS/files.txt"
    # The desktop finds the private prefix's entries, types and icons first.
    export XDG_DATA_DIRS=$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
    update-mime-database "$prefix/share/mime"
    update-desktop-database "$prefix/share/applications"
fi

entry=$prefix/share/applications/brisolette-pro.desktop
[ -f "$entry" ] || harness_fail "no desktop entry at $entry"
desktop-file-validate "$entry" >"$HARNESS_ARTIFACTS/validate.log" 2>&1 || harness_fail "desktop-file-validate: $(cat "$HARNESS_ARTIFACTS/validate.log")"
grep -qx 'Name=Brisolette Pro' "$entry" && grep -q '^Comment\[de\]=' "$entry" || harness_fail "the entry lacks its German name or comment"
for size in 48 128 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/brisolette-pro.png" ] || harness_fail "no ${size}px icon"
done
# Present is not drawn: each icon must show the logo on the dark ground, pixel by pixel.
logo=$(dirname "$0")/../../Resources/ZB_LogoWH.png
/usr/bin/python3 "$(dirname "$0")/icon_pixels.py" "$logo" "$prefix"/share/icons/hicolor/{48x48,128x128,256x256}/apps/brisolette-pro.png \
    >"$HARNESS_ARTIFACTS/icons.log" 2>&1 || harness_fail "icons: $(cat "$HARNESS_ARTIFACTS/icons.log")"
for helper in BrisolettePro Wendmoor Ferrowick Narrelle BlackFrame.mov; do
    [ -e "$prefix/lib/brisolette/bin/$helper" ] || harness_fail "$helper is not beside the installed program"
done
[ -f "$prefix/lib/brisolette/share/brisolette/USER-GUIDE.md" ] || harness_fail "the guide is not installed"
[ -f "$prefix/lib/brisolette/Helpers/Transcriber/transcriber.mjs" ] || harness_fail "the speech helper is not installed"

# The installed bridge names itself in the client entry.
"$prefix/lib/brisolette/bin/Wendmoor" --claude-config | grep -qF "\"$prefix/lib/brisolette/bin/Wendmoor\"" ||
    harness_fail "Wendmoor --claude-config does not name the installed Wendmoor"

sessions=$HARNESS_TMP/Sitzungen
mkdir -p "$sessions"
document=$("$seed" "$sessions/Desktop-Folge" "Desktop-Folge")
[ -f "$document" ] || harness_fail "no seeded document"
type=$(xdg-mime query filetype "$document")
[ "$type" = application/x-brisolette-session ] || harness_fail "$document is of type '$type'"
legacy=$HARNESS_TMP/Alt.brpsession
echo '{}' >"$legacy"
[ "$(xdg-mime query filetype "$legacy")" = application/x-brisolette-legacy-session ] || harness_fail "the older document is not typed"
for t in application/x-brisolette-session application/x-brisolette-legacy-session; do
    default=$(xdg-mime query default "$t")
    [ "$default" = brisolette-pro.desktop ] || harness_fail "default for $t is '$default'"
done
# A session document under a wrong name is plain JSON to the desktop, not the studio's.
wrong=$HARNESS_TMP/Folge.json
cp "$document" "$wrong"
[ "$(xdg-mime query filetype "$wrong")" != application/x-brisolette-session ] || harness_fail "a .json is typed as a session"

# The desktop opens the document with the installed app: the start window is skipped, the studio shows it.
gio open "$document" >"$HARNESS_ARTIFACTS/gio.log" 2>&1 &
end=$((SECONDS + 60)) title=""
while [ $SECONDS -lt $end ]; do
    for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
        name=$(xdotool getwindowname "$w" 2>/dev/null || true)
        case "$name" in Desktop-Folge*) title=$name; break 2 ;; esac
    done
    sleep 0.3
done
harness_shot opened-through-gio
[ -n "$title" ] || harness_fail "no studio window titled Desktop-Folge after gio open (gio.log)"
pid=$(xdotool getwindowpid "$w" 2>/dev/null || true)
[ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe")" = "$prefix/lib/brisolette/bin/BrisolettePro" ] ||
    harness_fail "the window is not the installed program's (pid '$pid')"
HARNESS_APP=$pid
echo "opened: $title (pid $HARNESS_APP)"
kill -TERM "$HARNESS_APP"
for _ in $(seq 100); do kill -0 "$HARNESS_APP" 2>/dev/null || break; sleep 0.1; done

# Removal: nothing of the install stays.
if [ -n "$deb" ]; then
    dpkg -r brisolette-pro >"$HARNESS_ARTIFACTS/dpkg-remove.log" 2>&1 || harness_fail "dpkg -r failed"
    trap harness_stop EXIT
    left=$(while read -r f; do if [ -f "$f" ] || [ -L "$f" ]; then echo "$f"; fi; done <"$HARNESS_ARTIFACTS/files.txt")
else
    xargs -d '\n' rm -f <"$HARNESS_ARTIFACTS/files.txt"
    left=$(find "$prefix" \( -type f -o -type l \) ! -path "$prefix/share/mime/*" ! -name mimeinfo.cache)
fi
[ -z "$left" ] || harness_fail "left after removal: $left"
echo "desktop install: $type opens with $default, window '$title', removed cleanly"
