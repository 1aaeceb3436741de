#!/usr/bin/env python3
"""Checks README.md and the Markdown files of docs/: every relative link and image names a file of the
checkout, every #anchor a heading of its target (GitHub's slugs), each file has one top heading and no
heading skips a level. Code blocks and inline code are not read.
With --anchors FILE it prints the table of FILE's links to its own headings instead, one a line:
"line<TAB>anchor<TAB>heading as shown", for the guide window's test to follow each link against.
Usage: docs_links.py [ROOT] (default: the checkout above this script) | docs_links.py --anchors FILE"""
import pathlib
import re
import sys
import unicodedata

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2])
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")


def prose(text):
    """The lines outside fenced and indented code, with inline code removed."""
    out, fenced = [], False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
            out.append("")
            continue
        if fenced or line.startswith("    ") and not line.lstrip().startswith(("-", "*", "|")) and not out_is_list(out):
            out.append("")
            continue
        out.append(re.sub(r"`[^`]*`", "", line))
    return out


def out_is_list(lines):
    """An indented line continues a list item when the last non-empty line before it is part of one."""
    for line in reversed(lines):
        if line.strip():
            return bool(re.match(r"^\s*([-*]|\d+\.)\s", line)) or line.startswith("  ")
    return False


def shown(title):
    """A heading's text as rendered: emphasis, code marks and link targets gone."""
    return re.sub(r"[*_`]|\[([^\]]*)\]\([^)]*\)", lambda m: m.group(1) or "", title).strip()


def slug(title):
    kept = "".join(c for c in shown(title).lower() if c in " -_" or unicodedata.category(c)[0] in "LN")
    return kept.replace(" ", "-")


def headings(lines):
    found = []
    for line in lines:
        m = HEADING.match(line)
        if m:
            found.append((len(m.group(1)), m.group(2)))
    return found


def anchors(lines):
    """Each heading's anchor with the heading's shown text."""
    seen, out = {}, {}
    for _, title in headings(lines):
        base = slug(title)
        n = seen.get(base, 0)
        seen[base] = n + 1
        out[base if n == 0 else f"{base}-{n}"] = shown(title)
    return out


def anchor_table(path):
    """FILE's links to its own headings: (line, anchor, heading); a heading of None when none has it."""
    lines = prose(path.read_text(encoding="utf-8"))
    named = anchors(lines)
    return [(number, target[1:], named.get(target[1:]))
            for number, line in enumerate(lines, 1) for target in LINK.findall(line) if target.startswith("#")]


def check(path):
    problems = []
    lines = prose(path.read_text(encoding="utf-8"))
    levels = headings(lines)
    if sum(1 for level, _ in levels if level == 1) != 1:
        problems.append("not exactly one top heading (#)")
    for (before, _), (level, title) in zip(levels, levels[1:]):
        if level > before + 1:
            problems.append(f"heading skips a level: {'#' * level} {title}")
    for number, line in enumerate(lines, 1):
        for target in LINK.findall(line):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # http:, https:, mailto:
            file_part, _, anchor = target.partition("#")
            linked = (path.parent / file_part).resolve() if file_part else path
            if not linked.exists():
                problems.append(f"line {number}: {target} does not exist")
                continue
            if anchor and linked.suffix == ".md":
                if anchor not in anchors(prose(linked.read_text(encoding="utf-8"))):
                    problems.append(f"line {number}: no heading for #{anchor} in {linked.name}")
    return problems


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--anchors":
        table = anchor_table(pathlib.Path(sys.argv[2]))
        for number, anchor, heading in table:
            print(f"{number}\t{anchor}\t{heading if heading is not None else ''}")
        return 1 if any(heading is None for _, _, heading in table) else 0
    files = [root / "README.md", *sorted((root / "docs").rglob("*.md"))]
    failed = False
    for path in files:
        for problem in check(path):
            failed = True
            print(f"{path.relative_to(root)}: {problem}")
    if not failed:
        print(f"docs_links: {len(files)} files checked")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
