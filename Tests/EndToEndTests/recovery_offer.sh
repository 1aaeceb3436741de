#!/usr/bin/env bash
# Work an earlier run left unsaved, as a new user meets it: from an empty HOME the app starts with no
# argument, "Anlegen" creates a session and the app is killed (a crash). Its unsaved state is left in a work
# folder beside it; the next start, again with no argument, offers "Letzte Session wiederherstellen" on the
# start window (found and pressed through AT-SPI), and the studio opens that work with the status line
# "Arbeitsstand wiederhergestellt …" and no second offer in the inspector. python3 reads the recovered
# document back: the earlier title and the edited track name are in it, nothing lost.
# Usage: recovery_offer.sh APP ARTEFACT_FOLDER
app=$1 artifacts=$2
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${RECOVERY_OFFER_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 77; }
    RECOVERY_OFFER_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
. "$(dirname "$0")/harness.sh"
harness_need Xvfb xdotool import python3
atspi_python=""
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import pyatspi' 2>/dev/null; then
        atspi_python=$candidate
        break
    fi
done
[ -n "$atspi_python" ] || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
harness_start "$artifacts"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0

# atspi ROLE NAME [centre|press|showing]: the first shown element of the app with that role and name.
atspi() {
    "$atspi_python" - "$@" <<'PY'
import os, sys, time, pyatspi
role, name = sys.argv[1], sys.argv[2]
want = sys.argv[3] if len(sys.argv) > 3 else "centre"
roles = {"button": pyatspi.ROLE_PUSH_BUTTON, "label": pyatspi.ROLE_LABEL}
def find(node, depth=0):
    if node is None or depth > 40:
        return None
    try:
        text = node.name or ""
        if node.getRole() == roles[role] and (text == name or (name.endswith("*") and text.startswith(name[:-1]))) \
                and node.getState().contains(pyatspi.STATE_SHOWING):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None
end = time.time() + float(os.environ.get("ATSPI_WAIT", "10"))
while time.time() < end:
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is None or "Brisolette" not in (application.name or ""):
            continue
        node = find(application)
        if node is not None:
            if want == "press":
                action = node.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                action.doAction(names.index("Press") if "Press" in names else 0)
            elif want == "showing":
                print(node.name)
            else:
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(box.x + box.width // 2, box.y + box.height // 2)
            sys.exit(0)
    time.sleep(0.3)
sys.exit(1)
PY
}

# ---- 1. a first session, then a crash ----
harness_app "$app"
harness_create_session
folder="$HOME/Documents/Neue Session"
[ -d "$folder" ] || folder="$HOME/Dokumente/Neue Session"
[ -d "$folder" ] || harness_fail "no session folder"
kill -KILL "$HARNESS_APP"
wait "$HARNESS_APP" 2>/dev/null || true

# The crashed run's unsaved state: its document with a title and a track name edited, left as the working
# copy of a work folder.
work="$HOME/.local/share/Korvel Brenhal Studio/Work"
python3 - "$folder" "$work" <<'PY' || harness_fail "could not leave the unsaved work"
import json, os, sys, uuid
folder, work = sys.argv[1], sys.argv[2]
with open(os.path.join(folder, ".zb-session-layout.json")) as f:
    layout = json.load(f)
with open(os.path.join(folder, layout["document"])) as f:
    session = json.load(f)
session["title"] = "Folge 128 – vor dem Absturz"
session["tracks"][0]["name"] = "Moderation (ungesichert)"
left = os.path.join(work, str(uuid.uuid4()).upper())
os.makedirs(os.path.join(left, "Media"))
with open(os.path.join(left, "session.json"), "w") as f:
    json.dump(session, f)
print(left)
PY

# ---- 2. the next start offers the work ----
harness_app "$app"
creation=$(harness_window BrisolettePro 853 710 30)
sleep 1
harness_shot 3-start-window-offers-recovery
atspi button "Letzte Session wiederherstellen" centre >/dev/null ||
    harness_fail "the start window does not offer the earlier work"
atspi button "Letzte Session wiederherstellen" press || harness_fail "the offer could not be pressed"
main=$(harness_window BrisolettePro 1390 960 30)
sleep 1.5
harness_shot 4-recovered-studio
status=$(ATSPI_WAIT=5 atspi label "Arbeitsstand wiederhergestellt*" showing) ||
    harness_fail "the status line does not say the work was recovered"
echo "status: $status"
if ATSPI_WAIT=1 atspi button "Letzte Session wiederherstellen" centre >/dev/null; then
    harness_fail "the opened work is offered again"
fi

# The recovered work as the app keeps it: the crashed run's title and track name, nothing lost.
python3 - "$work" <<'PY' || harness_fail "the recovered work lost its edits"
import glob, json, os, sys
found = []
for path in glob.glob(os.path.join(sys.argv[1], "*", "session.json")):
    with open(path) as f:
        s = json.load(f)
    found.append((s.get("title"), s["tracks"][0]["name"]))
print(found)
assert ("Folge 128 – vor dem Absturz", "Moderation (ungesichert)") in found, found
PY
echo "PASS"
