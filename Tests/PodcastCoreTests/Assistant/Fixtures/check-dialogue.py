#!/usr/bin/env python3
"""Runs `assistant-probe dialogue` on every script in Dialogue/ and compares each line's record with its
"expect" (every expected key present with an equal value; lists element by element).

Usage: check-dialogue.py PROBE FIXTURES
"""

import json
import os
import subprocess
import sys
import tempfile


def matches(actual, expected, path):
    if isinstance(expected, dict):
        if not isinstance(actual, dict):
            return f"{path}: no object"
        for key, value in expected.items():
            if key not in actual:
                return f"{path}.{key} missing"
            why = matches(actual[key], value, f"{path}.{key}")
            if why:
                return why
        return None
    if isinstance(expected, list):
        if not isinstance(actual, list) or len(actual) != len(expected):
            return f"{path}: {actual!r} instead of {expected!r}"
        for i, (a, e) in enumerate(zip(actual, expected)):
            why = matches(a, e, f"{path}[{i}]")
            if why:
                return why
        return None
    return None if actual == expected else f"{path}: {actual!r} instead of {expected!r}"


def main():
    probe, fixtures = sys.argv[1], sys.argv[2]
    folder = os.path.join(fixtures, "Dialogue")
    failures = 0
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            scripts = json.load(f)
        for script in scripts:
            body = {"lines": script["lines"]}
            if "check" in script:
                body["check"] = script["check"]
            with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, encoding="utf-8") as t:
                json.dump(body, t, ensure_ascii=False)
            try:
                done = subprocess.run([probe, "dialogue", "--context", os.path.join(fixtures, script["context"]),
                                       t.name], capture_output=True, timeout=120)
            finally:
                os.unlink(t.name)
            label = f"{name}: {script['name']}"
            if done.returncode != 0:
                print(f"FAIL {label}: exit status {done.returncode}: {done.stderr.decode()}")
                failures += 1
                continue
            records = json.loads(done.stdout.decode("utf-8"))["lines"]
            for line, record in zip(script["lines"], records):
                why = matches(record, line.get("expect", {}), "")
                if why:
                    print(f"FAIL {label}, line {json.dumps(line.get('typed') or line, ensure_ascii=False)}: {why}")
                    failures += 1
    print("ok" if failures == 0 else f"{failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
