#!/usr/bin/env python3
"""A table of refusals through the real bridge against the running app; every string of every answer is
searched for an absolute path and for the user's HOME. Prints "<tool> <code>" a line, then "paths: none".

At the level "edit" the same table goes once more through the official MCP SDK client when NODE and its
APP_CLIENT (Tests/interop/app_client.mjs) are given.

Usage: api_private_paths.py WENDMOOR HOME read|edit [NODE APP_CLIENT]
"""
import json
import re
import subprocess
import sys

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from external_access_mcp import Bridge  # noqa: E402

wendmoor, home, level = sys.argv[1:4]
node, client = (sys.argv[4:6] + [None, None])[:2]
path = re.compile(r'(?:^|[\s„"\'(\[=:])(/[^\s/“"]+)')
unknown = "00000000-0000-4000-8000-000000000099"


def strings(v):
    if isinstance(v, str):
        yield v
    elif isinstance(v, list):
        for e in v:
            yield from strings(e)
    elif isinstance(v, dict):
        for k, e in v.items():
            yield k
            yield from strings(e)


bridge = Bridge(wendmoor)
answers = []


def call(tool, arguments):
    result = bridge.ask("tools/call", {"name": tool, "arguments": arguments})
    answers.append(result)
    content = result["result"]["structuredContent"]
    error = content.get("error", {})
    print(tool, error.get("code", "ok"), error.get("message", ""))
    return content


info = call("session_get_info", {})
context = info["context"]
track = call("tracks_list", {})["output"]["tracks"][0]["id"]
write = {"projectID": context["projectID"], "expectedRevision": context["revision"]}
if level == "read":
    if call("tracks_rename", {"trackID": track, "name": "Gast", **write}).get("error", {}).get("code") != \
            "permission_denied":
        sys.exit("a read-only rename was not refused for its permission")
else:
    # tool, arguments, the code and the field the refusal must name
    table = [
        ("transcript_generate", {}, "not_available", None),
        ("tracks_rename", {"trackID": track, "name": "Gast", **write, "expectedRevision": context["revision"] + 5},
         "stale_revision", None),
        ("tracks_rename", {"trackID": unknown, "name": "Gast", **write}, "invalid_parameter", "trackID"),
        ("transcript_generate", {"trackIDs": [unknown]}, "invalid_parameter", "trackIDs"),
        ("session_open", {"sessionID": unknown, **write}, "invalid_parameter", "sessionID"),
        ("jobs_status", {"jobID": unknown}, "invalid_parameter", "jobID"),
        ("edit_commit", {"planID": unknown, **write}, "invalid_parameter", "planID"),
        ("export_start", {"kind": "audio", "audio": {"format": "mp3", "bitDepth": 24}, **write},
         "invalid_parameter", "audio.bitDepth"),
        ("export_start", {"kind": "audio", "audio": {"format": "wav", "bitrateKbps": 192}, **write},
         "invalid_parameter", "audio.bitrateKbps"),
        ("export_start", {"kind": "video", **write}, "invalid_parameter", "kind"),
    ]
    def check(tool, code, field, error):
        issues = [i["path"] for i in error.get("issues", [])]
        if error.get("code") != code or (field and field not in issues):
            sys.exit(f"{tool}: {code} at {field} expected, got {json.dumps(error, ensure_ascii=False)}")

    for tool, arguments, code, field in table:
        check(tool, code, field, call(tool, arguments).get("error", {}))
    if node and client:
        run = subprocess.run([node, client, wendmoor, "table", json.dumps([[t, a] for t, a, _, _ in table])],
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            sys.exit("the SDK client failed: " + run.stderr)
        for (tool, _, code, field), content in zip(table, json.loads(run.stdout), strict=True):
            error = content.get("error", {})
            print("sdk", tool, error.get("code", "ok"))
            check(tool, code, field, error)
            answers.append(content)
bridge.close()

found = [s for a in answers for s in strings(a) if path.search(s) or home in s or "Jürgen" in s]
if found:
    sys.exit("paths in the answers: " + "; ".join(repr(s) for s in found))
print("paths: none")
