"""Checks our rendered schemas with python3-jsonschema and validates generated cases against them.

Input: a JSON file [{"schema": ..., "cases": [value, ...]}, ...]. Every schema must pass
Draft202012Validator.check_schema. Output (stdout): {"version": the module's version, "results": [...]}, one array per schema, holding for each case the
issue paths jsonschema finds, written the way our validator writes them: a missing required member and
each undeclared member at the member's own path, everything else at the path of the value."""

import importlib.metadata
import json
import sys

from jsonschema import Draft202012Validator, FormatChecker


def member(path, name):
    return name if path == "" else path + "." + name


def label(path):
    return path if path != "" else "$"


def path_text(items):
    path = ""
    for item in items:
        if isinstance(item, int):
            path = label(path) + "[%d]" % item
        else:
            path = member(path, item)
    return path


def paths(validator, value):
    found = []
    seen_required = set()
    for error in validator.iter_errors(value):
        at = path_text(error.absolute_path)
        if error.validator == "required":
            if at in seen_required:
                continue
            seen_required.add(at)
            found += [member(at, n) for n in error.validator_value if n not in error.instance]
        elif error.validator == "additionalProperties":
            declared = error.schema.get("properties", {})
            found += [member(at, k) for k in sorted(error.instance) if k not in declared]
        else:
            found.append(label(at))
    return sorted(found)


def main():
    entries = json.load(open(sys.argv[1], encoding="utf-8"))
    results = []
    for entry in entries:
        Draft202012Validator.check_schema(entry["schema"])
        validator = Draft202012Validator(entry["schema"], format_checker=FormatChecker())
        results.append([paths(validator, case) for case in entry["cases"]])
    json.dump({"version": importlib.metadata.version("jsonschema"), "results": results}, sys.stdout,
              ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
