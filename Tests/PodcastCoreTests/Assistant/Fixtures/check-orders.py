#!/usr/bin/env python3
"""Runs assistant-probe on the fixture orders and compares every turn with the expected JSON.

Each order runs under LC_ALL=C and LC_ALL=de_DE.UTF-8 (when that locale exists); both outputs must be
the same bytes, so no text of the interpreter depends on the locale.

Usage: check-orders.py PROBE FIXTURES [--write]   (--write stores the outputs as the expected turns)
"""

import json
import locale
import os
import subprocess
import sys


def run(probe, fixtures, case, lc_all):
    args = [probe, "interpret", "--context", os.path.join(fixtures, case["context"])]
    for n in case.get("choose", []):
        args += ["--choose", str(n)]
    for reply in case.get("answers", []):
        args += ["--answer", reply]
    if case.get("modelReply"):
        args += ["--model-reply", os.path.join(fixtures, case["modelReply"])]
    if case.get("readOnly"):
        args.append("--read-only")
    args.append(case["order"])
    env = dict(os.environ, LC_ALL=lc_all)
    done = subprocess.run(args, capture_output=True, env=env, timeout=60)
    return done.returncode, done.stdout


def has_locale(name):
    try:
        locale.setlocale(locale.LC_ALL, name)
        locale.setlocale(locale.LC_ALL, "C")
        return True
    except locale.Error:
        return False


def main():
    probe, fixtures = sys.argv[1], sys.argv[2]
    write = "--write" in sys.argv[3:]
    path = os.path.join(fixtures, "orders.json")
    with open(path, encoding="utf-8") as f:
        cases = json.load(f)
    german = has_locale("de_DE.UTF-8")
    failures = 0
    for case in cases:
        status, out = run(probe, fixtures, case, "C")
        if status != 0:
            print(f"FAIL {case['order']!r}: exit status {status}")
            failures += 1
            continue
        turns = json.loads(out.decode("utf-8"))["turns"]
        if german:
            status_de, out_de = run(probe, fixtures, case, "de_DE.UTF-8")
            if status_de != status or out_de != out:
                print(f"FAIL {case['order']!r}: output differs under de_DE.UTF-8")
                failures += 1
        if write:
            case["turns"] = turns
        elif turns != case.get("turns"):
            print(f"FAIL {case['order']!r}:")
            print("  expected", json.dumps(case.get("turns"), ensure_ascii=False))
            print("  got     ", json.dumps(turns, ensure_ascii=False))
            failures += 1
    if write:
        with open(path, "w", encoding="utf-8") as f:
            json.dump(cases, f, ensure_ascii=False, indent=1)
            f.write("\n")
    print(f"{len(cases) - failures} of {len(cases)} orders as expected" + ("" if german else " (no de_DE.UTF-8)"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
