"""Checks Wendmoor's tool schemas with python3-jsonschema (Draft 2020-12).

Input (argv[1]): {"tools": [tools/list entries], "samples": {tool name: [structured results]}}.
Prints one line per finding; exit status 1 when there is any.
"""
import json
import sys

from jsonschema import Draft202012Validator, FormatChecker

data = json.load(open(sys.argv[1], encoding="utf-8"))
findings = []
for tool in data["tools"]:
    name = tool["name"]
    for key in ("inputSchema", "outputSchema"):
        try:
            Draft202012Validator.check_schema(tool[key])
        except Exception as e:  # noqa: BLE001 - every kind of finding is reported the same way
            findings.append(f"{name} {key}: {e}")
    if tool["inputSchema"].get("type") != "object":
        findings.append(f"{name}: inputSchema is no object schema")
    validator = Draft202012Validator(tool["outputSchema"], format_checker=FormatChecker())
    samples = data["samples"].get(name, [])
    if not samples:
        findings.append(f"{name}: no samples")
    for sample in samples:
        for error in validator.iter_errors(sample):
            findings.append(f"{name} sample {json.dumps(sample)[:200]}: {error.message}")
for f in findings:
    print(f)
print(f"{len(data['tools'])} tools checked")
sys.exit(1 if findings else 0)
