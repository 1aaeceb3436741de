#!/usr/bin/env bash
# Long names where a new user meets them: from an empty HOME the studio opens a session whose eight tracks
# each carry a 64-character name (Latin, one wide character repeated, Hebrew, Arabic, with a tab, combining
# marks), the assistant panel shows a long order in its history and the question of "Spur stumm schalten"
# with every track as an option, and "Schnittgruppen" lists the tracks. At 1390 × 960 and 1920 × 1200 the
# accessibility tree (AT-SPI) is read: no shown control's rectangle may reach out of its shown parent or past
# the screen's edge (the content of a scroll area may scroll; the area itself may not; a control wholly
# outside is scrolled or clipped away). Five chapters a second apart carry the same names on the ruler. The
# review sheet lists a marker per track whose message names the track: its rows wrap, never scroll sideways,
# and a ninth track whose name shows nothing is "Spur 9" there.
# Audio Sync lists the clips of the long-named tracks on one line each, the long Latin track holding two: every
# row differs, a shortened one holds its whole name in its description, the ninth track's clip is "Spur 9" there,
# and the sheet never scrolls sideways.
# Under a 131-character documents folder the new-session dialog shows the path elided on one line with the
# whole path in its tooltip. Screenshots are kept.
# Usage: long_names.sh APP EXPORT_SESSION_SEED ARTEFACT_FOLDER
app=$1 seed=$2 artifacts=$3
. "$(dirname "$0")/harness.sh"
harness_atspi_bus "$0" "$@"
harness_need Xvfb xdotool import python3 sox
harness_start "$artifacts"

# The documents folder the new-session dialog offers: 131 characters.
docs="$HOME/Aufnahmen und Sendungen der Redaktion/Podcast Produktion des laufenden Jahres"
docs="$docs/$(printf 'x%.0s' $(seq $((131 - ${#docs} - 1))))"
[ ${#docs} -eq 131 ] || harness_fail "the documents folder has ${#docs} characters"
mkdir -p "$docs"
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$docs" >"$XDG_CONFIG_HOME/user-dirs.dirs"

folder="$HARNESS_TMP/Folge mit langen Namen"
# Two seconds of sound for the first two tracks' clips, which Audio Sync lists.
sox -n -r 48000 -c 1 -t f32 "$HARNESS_TMP/host.f32" synth 2 sine 440 gain -20
sox -n -r 48000 -c 1 -t f32 "$HARNESS_TMP/gast.f32" synth 2 sine 660 gain -20
"$seed" "$folder" "$HARNESS_TMP/host.f32" "$HARNESS_TMP/gast.f32" >/dev/null || harness_fail "the seed failed"
python3 - "$folder" <<'PY' || harness_fail "cannot name the tracks"
import glob, json, sys, uuid
document = glob.glob(sys.argv[1] + "/*.brx")[0]
names = [
    "Moderation Studio links mit Kondensatormikrofon und Poppschutz 1",
    "Ｗ" * 64,
    ("מיקרופון שני של האורחת בשיחה ארוכה מאוד על הפסקות ועל מילות מילוי " * 2)[:64],
    ("ميكروفون الضيف الثاني في الاستوديو مع مرشح البوب والكثير من الكلام" * 2)[:64],
    ("Gast\tmit Tabulator und Steuerzeichen im Namen der Spur für den Test" * 2)[:64],
    ("e\u0301" * 40)[:64],
    "Einspieler_ohne_Leerzeichen_und_mit_einem_sehr_langen_Dateinamen",
    "FX " + "x" * 61,
]
session = json.load(open(document, encoding="utf-8"))
for track, name in zip(session["tracks"], names):
    assert len(name) == 64, name
    track["name"] = name
# A ninth track whose name shows nothing (combining marks only): every list numbers it "Spur 9". It and the
# Hebrew track hold a copy of the first clip, and the first track a second one after it.
def clip_copy(name, start):
    clip = json.loads(json.dumps(session["tracks"][0]["clips"][0]))
    clip.update({"id": str(uuid.uuid4()).upper(), "name": name, "start": start})
    return clip
first = session["tracks"][0]["clips"][0]
session["tracks"][0]["clips"].append(clip_copy("Host 2", first["start"] + first["length"]))
session["tracks"][2]["clips"] = [clip_copy("Take 3", 0)]
blank = json.loads(json.dumps(session["tracks"][0]))
blank.update({"id": str(uuid.uuid4()).upper(), "name": "\u0301\u0301", "clips": [clip_copy("Zuspieler", 0)]})
session["tracks"].append(blank)
names.append(blank["name"])
# Five chapters a second apart with the same names: each title on the ruler ends before the next flag.
session["chapters"] = [{"id": str(uuid.uuid4()).upper(), "name": name, "position": 48000 * (i + 1)}
                       for i, name in enumerate(names[:5])]
# A review marker on each track whose message names it, as the autopilot's messages do.
session["reviewMarkers"] = [{"id": str(uuid.uuid4()).upper(), "stage": "leveling", "trackID": track["id"],
                             "start": 48000 * (3 * i + 1), "end": 48000 * (3 * i + 2), "reason": "analysis",
                             "message": "Pegel von " + name + " schwankt stark", "decision": "pending"}
                            for i, (track, name) in enumerate(zip(session["tracks"], names))]
json.dump(session, open(document, "w", encoding="utf-8"), ensure_ascii=False)
PY

harness_app "$app" "$folder"
main=$(harness_window BrisolettePro 1390 960 30)
xdotool windowmove "$main" 0 0
sleep 1

# The panel starts hidden in every new run: the menu shows it.
if ! ATSPI_WAIT=1 harness_atspi entry Auftrag centre >/dev/null; then
    harness_assistant_panel
fi
order() {
    local at
    at=$(harness_atspi entry Auftrag centre) || harness_fail "no order field"
    xdotool mousemove $at click 1
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 3 "$1"
    xdotool key Return
    sleep 1.5
}
order "Spur Moderation Studio links mit Kondensatormikrofon und Poppschutz 1 stumm schalten, danach die Pausen auf höchstens eine Sekunde kürzen, die Füllwörter entfernen, Stille unter minus fünfzig Dezibel entfernen und zum Schluss die ganze Folge auf minus sechzehn LUFS normalisieren, bitte sorgfältig"
xdotool key Escape
sleep 0.5
order "Spur stumm schalten"

# check SHOT WIDTH HEIGHT: every shown control inside its shown parent and on the screen (Xvfb's, the
# window at its origin), read through AT-SPI.
check() {
    harness_atspi_python - "$1" "$2" "$3" <<'PY' || harness_fail "controls outside their parents in $1"
import sys
import pyatspi
import atspi_app

shot, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
CONTROLS = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_LABEL,
            pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER,
            pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_PANEL}
# Their content may scroll past them; lists and tables clip their own cells.
SCROLLING = {pyatspi.ROLE_SCROLL_PANE, pyatspi.ROLE_VIEWPORT, pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE,
             pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_PAGE_TAB_LIST}


def box(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.x + e.width, e.y + e.height)


def inside(a, b, slack=1):
    return a[0] >= b[0] - slack and a[1] >= b[1] - slack and a[2] <= b[2] + slack and a[3] <= b[3] + slack


def meets(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


# Pushed out: partly inside and partly outside. A control wholly outside is scrolled or clipped away (a track
# header below the visible ones) and not seen at all.
def pushed(a, b):
    return meets(a, b) and not inside(a, b)


faults, seen = [], 0


def sideways(node):
    """A scroll area that shows a sideways bar: its content may be wider than it."""
    for i in range(node.childCount):
        try:
            c = node.getChildAtIndex(i)
            if c.getRole() == pyatspi.ROLE_SCROLL_BAR and atspi_app.showing(c):
                b = box(c)
                if b[2] - b[0] > b[3] - b[1]:
                    return True
        except Exception:
            pass
    return False


def visit(node, parent_box, scrolled, depth=0, across=None):
    global seen
    if depth > 50:
        return
    try:
        if not atspi_app.showing(node):
            return
        role = node.getRole()
        here = box(node)
    except Exception:
        return
    if here[2] > here[0] and here[3] > here[1] and role in CONTROLS:
        seen += 1
        name = (node.name or node.description or "").replace("\n", " ")[:70]
        what = f"{node.getRoleName()} '{name}' at {here}"
        if not scrolled and parent_box is not None and pushed(here, parent_box):
            faults.append(f"{what} outside its parent {parent_box}")
        # In a column that scrolls only up and down, nothing may reach past its sides.
        if scrolled and across is not None and meets(here, (across[0], here[1], across[1], here[3])) and \
                (here[0] < across[0] - 1 or here[2] > across[1] + 1):
            faults.append(f"{what} past the sides {across} of a column without a sideways bar")
        # Past the screen's edge a control is pushed out of some parent on the way: that parent's check.
    inner = scrolled or role in SCROLLING
    if role == pyatspi.ROLE_SCROLL_PANE and not scrolled:
        across = None if sideways(node) else (here[0], here[2])
    elif role in SCROLLING:
        across = None
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        visit(child, here, inner, depth + 1, across)


app = atspi_app.application()
if app is None:
    sys.exit("no app on the accessibility bus")
for i in range(app.childCount):
    window = app.getChildAtIndex(i)
    try:
        if window.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG) and atspi_app.showing(window):
            if not inside(box(window), (0, 0, width, height)):
                faults.append(f"window '{window.name}' at {box(window)} off the screen {width}×{height}")
            visit(window, None, False)
    except Exception:
        pass
print(f"{shot}: {seen} shown controls, {len(faults)} outside")
for f in faults:
    print("  " + f)
sys.exit(1 if faults else 0)
PY
}

for size in 1390x960 1920x1200; do
    xdotool windowsize "$main" "${size%x*}" "${size#*x}"
    sleep 1.5
    harness_shot "assistant-$size"
    check "assistant-$size" 1920 1200
done

# "Schnittgruppen …" from the menu Setup: the production window's groups tab with every track.
xdotool key --clearmodifiers Escape
sleep 0.3
xdotool windowsize "$main" 1390 960
sleep 1
# choose_menu_item NAME: the menu bar's item whose name begins with NAME, chosen through AT-SPI.
choose_menu_item() {
    local at
    at=$(ATSPI_WAIT=5 harness_atspi_python - "$1" <<'PY'
import sys
import pyatspi, atspi_app
app = atspi_app.application()
for n in atspi_app.walk(app):
    if n.getRole() == pyatspi.ROLE_MENU_ITEM and (n.name or "").startswith(sys.argv[1]):
        n.queryAction().doAction(0)
        print("done")
        break
PY
)
    [ "$at" = done ] || harness_fail "no menu item \"$1 …\""
}
choose_menu_item Schnittgruppen
sleep 1.5
harness_shot groups-1390x960
for w in $(xdotool search --onlyvisible --class BrisolettePro 2>/dev/null); do
    [ "$w" = "$main" ] || sheet=$w
done
[ -n "${sheet:-}" ] || harness_fail "the production window did not open"
check groups-1390x960 1920 1200
xdotool key --clearmodifiers Escape
sleep 0.5

# The side column's "Review": one row per marker, each naming its track.
harness_atspi button Review press >/dev/null || harness_fail "no \"Review\" button"
review=$(harness_window BrisolettePro 810 620 10)
sleep 1
harness_shot review-1390x960
import -window "$review" "$HARNESS_ARTIFACTS/review.png"
check review-1390x960 1920 1200
harness_atspi_python - <<'PY' || harness_fail "the review sheet scrolls sideways"
import sys
import pyatspi
import atspi_app

app = atspi_app.application()
sheets = [w for w in (app.getChildAtIndex(i) for i in range(app.childCount))
          if w.getRole() == pyatspi.ROLE_DIALOG and w.name == "Review" and atspi_app.showing(w)]
if not sheets:
    sys.exit("no review sheet")
places, numbered = 0, False
for n in atspi_app.walk(sheets[0]):
    if n.getRole() == pyatspi.ROLE_SCROLL_BAR and atspi_app.showing(n):
        e = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if e.width > e.height:
            sys.exit(f"a sideways scroll bar at {e.x},{e.y} {e.width}×{e.height}")
    if n.getRole() == pyatspi.ROLE_LABEL and " \u00B7 " in (n.name or "") and ":" in (n.name or ""):
        places += 1
        numbered = numbered or n.name.endswith(" \u00B7 Spur 9")
print(f"review: {places} rows named with their range, no sideways bar")
if places < 9 or not numbered:
    sys.exit(f"{places} rows named, the ninth track {'as' if numbered else 'not as'} \"Spur 9\"")
PY
xdotool key --clearmodifiers Escape
sleep 0.5

# "Video › Audio Sync …": one row per clip, the reference choice among them.
choose_menu_item "Audio Sync"
sync=$(harness_new_window BrisolettePro "$main" 10 780)
sleep 1
harness_shot audio-sync-1390x960
import -window "$sync" "$HARNESS_ARTIFACTS/audio-sync.png"
check audio-sync-1390x960 1920 1200
harness_atspi_python - <<'PY' || harness_fail "Audio Sync's rows are not readable (see the output)"
import sys
import pyatspi
import atspi_app

app = atspi_app.application()
sheets = [w for w in (app.getChildAtIndex(i) for i in range(app.childCount))
          if w.getRole() == pyatspi.ROLE_DIALOG and w.name == "Audio Sync" and atspi_app.showing(w)]
if not sheets:
    sys.exit("no Audio Sync sheet")
rows, reference = [], None
for n in atspi_app.walk(sheets[0]):
    role = n.getRole()
    if role == pyatspi.ROLE_SCROLL_BAR and atspi_app.showing(n):
        e = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if e.width > e.height:
            sys.exit(f"a sideways scroll bar at {e.x},{e.y} {e.width}×{e.height}")
    if role == pyatspi.ROLE_CHECK_BOX and (n.name or "")[:2] in ("\u25CF ", "\u25B6 "):
        rows.append((n.name[2:], n.description or ""))
    # The reference choice: Qt hands on the chosen row as its name.
    if role == pyatspi.ROLE_COMBO_BOX and " \u00B7 " in (n.name or "") and reference is None:
        reference = n
        print(f"reference {n.name!r}: {n.description!r}")
for name, whole in rows:
    print(f"row {name!r}: {whole!r}")
strip = lambda t: t.replace("\u2068", "").replace("\u2069", "")
names_first = "Moderation Studio links mit Kondensatormikrofon und Poppschutz 1"
faults = []
if len(rows) != 5:
    faults.append(f"{len(rows)} rows, not the five clips")
if len({name for name, _ in rows}) != len(rows):
    faults.append("two rows read alike")
for name, whole in rows:
    if strip(whole) != strip(name) and not ("\u2026" in name and len(whole) > len(name)):
        faults.append(f"{name!r} is neither whole nor shortened with its whole name {whole!r}")
    for part in strip(name).split("\u2026"):
        if part.strip() and part.strip() not in strip(whole):
            faults.append(f"{name!r} shows what its whole name {whole!r} does not hold")
if not any(strip(name) == "Spur 9 \u00B7 Zuspieler" for name, _ in rows):
    faults.append("the ninth track's clip is not \"Spur 9 \u00B7 Zuspieler\"")
if not any(name.startswith("\u2068\u05DE") for name, _ in rows):
    faults.append("the Hebrew track's row is not isolated")
if reference is None or strip(reference.description or "") != names_first + " \u00B7 Host":
    faults.append(f"the reference choice's description {reference and reference.description!r}")
print(f"Audio Sync: {len(rows)} rows, {len(faults)} faults")
for f in faults:
    print("  " + f)
sys.exit(1 if faults else 0)
PY
xdotool key --clearmodifiers Escape
sleep 0.5

# Ctrl+N: the new-session dialog names the documents folder on one line, its whole path in the tooltip.
harness_keys "$main" ctrl+n
dialog=$(harness_new_window BrisolettePro "$main" 10 853)
sleep 1
harness_shot new-session-long-folder
import -window "$dialog" "$HARNESS_ARTIFACTS/new-session-long-folder.png"
harness_atspi_python - "$docs" <<'PY' || harness_fail "the storage path is cut without its whole form"
import sys
import pyatspi
import atspi_app

path = sys.argv[1]
app = atspi_app.application()
for n in atspi_app.walk(app):
    # Qt hands a label's tooltip on as its description.
    if n.getRole() == pyatspi.ROLE_LABEL and atspi_app.showing(n) and n.description == path:
        shown = n.name or ""
        e = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(f"folder label {e.width}×{e.height}: {shown!r}; tooltip {len(n.description)} characters")
        if "\u2026" not in shown or not shown.endswith(path[-12:]):
            sys.exit("not elided in its middle")
        sys.exit(0)
sys.exit("no label with the whole path as its tooltip")
PY
check new-session-long-folder 1920 1200
xdotool key --clearmodifiers Escape
echo "long names: every control inside its parent at 1390 × 960 and 1920 × 1200, the review rows wrap," \
    "the long storage path elided with its tooltip"
