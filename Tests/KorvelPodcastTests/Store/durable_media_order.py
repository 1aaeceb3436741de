#!/usr/bin/env python3
"""Reads an `strace -f -y -s 4096 -e trace=openat,fsync,fdatasync,rename,renameat,renameat2,linkat` log of a
session's road and checks, for every file the saved document names (Media, Audio Files, Video), that the file
was written during the road, that its data was fsynced, and that its folder was fsynced after the file got its
name, both before the first rename that put a saved document (.brx) in place after that. (A working copy
written meanwhile may hold an earlier state that does not name the file; the log cannot tell, so it is no
deadline here.)
Given FILES (paths inside the folder), those are checked instead of the ones the document names.
Prints "ok N" (N files checked) or one fault a line, and exits 1 on a fault.
Usage: durable_media_order.py LOG SESSION_FOLDER [FILE...]"""

import ast
import json
import os
import re
import sys

log, root = sys.argv[1], os.path.realpath(sys.argv[2])


def text(quoted):
    return ast.literal_eval('b"' + quoted + '"').decode("utf-8", "surrogateescape")


QUOTED = r'"((?:[^"\\]|\\.)*)"'
FD_PATH = r"(?:AT_FDCWD|-?\d+)<((?:[^>\\]|\\.)*)>"


# Calls in the order they completed; a rename counts from where it began.
calls, pending = [], {}
for number, line in enumerate(open(log, encoding="utf-8", errors="surrogateescape")):
    match = re.match(r"(\d+)\s+(.*)$", line.rstrip("\n"))
    if not match:
        continue
    pid, rest = match.groups()
    if rest.startswith("<... "):
        resumed = re.match(r"<\.\.\. \w+ resumed>(.*)$", rest)
        if pid in pending and resumed:
            begun, start = pending.pop(pid)
            calls.append((start, number, pid, begun + resumed.group(1)))
        continue
    if rest.endswith("<unfinished ...>"):
        pending[pid] = (rest[: -len("<unfinished ...>")].rstrip(), number)
        continue
    if re.match(r"\w+\(", rest):
        calls.append((number, number, pid, rest))

# A file made unnamed (O_TMPFILE) gets its name by linkat from /proc/self/fd/N: named by what that open gave.
creations, syncs, renames, opened = [], [], [], {}
for start, end, pid, call in calls:
    name = call.split("(", 1)[0]
    result = re.search(r"\)\s+=\s+(-?\d+)(?:<((?:[^>\\]|\\.)*)>)?", call)
    if not result or int(result.group(1)) < 0:
        continue
    if name == "openat" and result.group(2) is not None:
        opened[(pid, result.group(1))] = text(result.group(2))
        if "O_CREAT" in call or "O_TMPFILE" in call:
            creations.append((end, text(result.group(2))))
    elif name in ("fsync", "fdatasync"):
        target = re.match(name + r"\(" + FD_PATH + r"\)", call)
        if target:
            syncs.append((end, text(target.group(1))))
    elif name == "rename":
        paths = re.match(r"rename\(" + QUOTED + r", " + QUOTED, call)
        if paths:
            renames.append((start, text(paths.group(1)), text(paths.group(2))))
    elif name == "linkat":
        parts = re.match(r"linkat\(" + FD_PATH + ", " + QUOTED + ", " + FD_PATH + ", " + QUOTED, call)
        fd = re.fullmatch(r"/proc/self/fd/(\d+)", text(parts.group(2))) if parts else None
        if fd and (pid, fd.group(1)) in opened:
            renames.append((start, opened[(pid, fd.group(1))], os.path.join(text(parts.group(3)), text(parts.group(4)))))
    elif name in ("renameat", "renameat2"):
        parts = re.match(name + r"\(" + FD_PATH + ", " + QUOTED + ", " + FD_PATH + ", " + QUOTED, call)
        if parts:
            folder, source, to_folder, target = [text(parts.group(i)) for i in range(1, 5)]
            renames.append((start, os.path.join(folder, source), os.path.join(to_folder, target)))

documents = [(at, to) for at, _, to in renames if to.endswith(".brx")]

named = {os.path.join(root, name) for name in sys.argv[3:]}
if not named:
    layout = json.load(open(os.path.join(root, ".zb-session-layout.json")))
    document = json.load(open(os.path.join(root, layout["document"])))
    for asset in document.get("assets", []):
        named.add(os.path.join(root, "Media", asset["filename"]))
        if asset.get("originalFile"):
            named.add(os.path.join(root, "Audio Files", asset["originalFile"]))
    for asset in document.get("video", {}).get("assets", []):
        named.add(os.path.join(root, "Video", asset["filename"]))

faults = []
for path in sorted(named):
    short = os.path.relpath(path, root)
    names, changed = {path}, True
    while changed:
        changed = False
        for _, source, target in renames:
            if target in names and source not in names:
                names.add(source)
                changed = True
    named_at = [at for at, to in creations if to == path] + [at for at, _, to in renames if to == path]
    begun = [at for at, to in creations if to in names]
    if not named_at or not begun:
        faults.append(short + ": not written during the road")
        continue
    last_name, first_write = max(named_at), min(begun)
    after = [at for at, _ in documents if at > last_name]
    if not after:
        faults.append(short + ": no document was saved after it")
        continue
    deadline = after[0]
    if not any(first_write < at < deadline and to in names for at, to in syncs):
        faults.append(short + ": its data is not fsynced before the document names it")
    if not any(last_name < at < deadline and to == os.path.dirname(path) for at, to in syncs):
        faults.append(short + ": its folder is not fsynced after it got its name, before the document")

print("\n".join(faults) if faults else "ok %d" % len(named))
sys.exit(1 if faults else 0)
