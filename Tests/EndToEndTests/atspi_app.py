#!/usr/bin/env python3
"""The app as a screen reader sees it, through AT-SPI (python3-pyatspi): the window checks' one tree walk.
A node that fails while it is read (a window closing under the walk) ends that branch, never the walk.
Usage: atspi_app.py find ROLE NAME [centre|press|text|showing]   the first shown control of that role whose
                                                                 name is NAME (NAME* for a prefix); ATSPI_WAIT
                                                                 seconds (10 unless set) for it to appear
       atspi_app.py shown TEXT [--with-text]                     the shown names and descriptions (and texts)
                                                                 that hold TEXT, one a line, within 8 s
       atspi_app.py focused                                      "ROLE: NAME" of the control that has the
                                                                 keyboard in the active window, within 3 s
Exit 1 when nothing is found. Imported, it offers application(), walk() and first()."""
import os
import sys
import time

import pyatspi

ROLES = {
    "button": (pyatspi.ROLE_PUSH_BUTTON,),
    "entry": (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT),
    "text": (pyatspi.ROLE_TEXT,),
    "label": (pyatspi.ROLE_LABEL,),
}


def applications():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and "Brisolette" in (a.name or ""):
            yield a


def application():
    return next(applications(), None)


def walk(node, depth=0):
    """Every node below NODE, itself first, 50 levels deep at most."""
    if node is None or depth > 50:
        return
    yield node
    for i in range(node.childCount):
        try:
            yield from walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            pass


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def first(name, seconds=10):
    """The first shown node whose name starts with NAME, menu items aside, or None after SECONDS."""
    end = time.time() + seconds
    while time.time() < end:
        a = application()
        for n in (walk(a) if a else []):
            if (n.name or "").startswith(name) and showing(n) and n.getRole() != pyatspi.ROLE_MENU_ITEM:
                return n
        time.sleep(0.3)
    return None


def named(text, name):
    return text == name or (name.endswith("*") and text.startswith(name[:-1]))


def find(node, roles, name, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if node.getRole() in roles and named(node.name or "", name) and showing(node):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), roles, name, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def texts(node, want, with_text, out, depth=0):
    if node is None or depth > 40:
        return
    try:
        if showing(node):
            values = [node.name or "", node.description or ""]
            if with_text:
                try:
                    t = node.queryText()
                    values.append(t.getText(0, t.characterCount))
                except NotImplementedError:
                    pass
            for value in values:
                if want in value and value not in out:
                    out.append(value)
        for i in range(node.childCount):
            texts(node.getChildAtIndex(i), want, with_text, out, depth + 1)
    except Exception:
        return


def command_find(role, name, want="centre"):
    end = time.time() + float(os.environ.get("ATSPI_WAIT", "10"))
    while time.time() < end:
        for a in applications():
            node = find(a, ROLES[role], name)
            if node is None:
                continue
            if want == "text":
                t = node.queryText()
                print(t.getText(0, t.characterCount))
            elif want == "press":
                action = node.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                action.doAction(names.index("Press") if "Press" in names else 0)
            elif want == "showing":
                print(node.name)
            else:
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(box.x + box.width // 2, box.y + box.height // 2)
            return 0
        time.sleep(0.3)
    return 1


def command_shown(want, *flags):
    end = time.time() + 8
    while time.time() < end:
        found = []
        for a in applications():
            texts(a, want, "--with-text" in flags, found)
        if found:
            print("\n".join(found))
            return 0
        time.sleep(0.3)
    return 1


ITEMS = (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM)


def command_focused():
    end = time.time() + 3
    while time.time() < end:
        for a in applications():
            for i in range(a.childCount):
                try:
                    frame = a.getChildAtIndex(i)
                    if frame is None or not frame.getState().contains(pyatspi.STATE_ACTIVE):
                        continue
                    # A list's current row says "focused" while the list has lost the keyboard: the control
                    # itself is preferred, a row only when nothing else is focused.
                    focused = [n for n in walk(frame) if n.getState().contains(pyatspi.STATE_FOCUSED) and showing(n)]
                    focused.sort(key=lambda n: n.getRole() in ITEMS)
                    if focused:
                        print(f"{focused[0].getRoleName()}: {focused[0].name or ''}")
                        return 0
                except Exception:
                    continue
        time.sleep(0.2)
    return 1


if __name__ == "__main__":
    commands = {"find": command_find, "shown": command_shown, "focused": command_focused}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    sys.exit(commands[sys.argv[1]](*sys.argv[2:]))
