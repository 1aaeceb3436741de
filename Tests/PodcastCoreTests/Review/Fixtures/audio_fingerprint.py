"""Rebuilds the audio-state fingerprint of a session document.

Usage: audio_fingerprint.py DOCUMENT [TEXT_OUT]
Prints the SHA-256 (hex) of the canonical text, then the hex of every stored approval's and delivery
report's audioReference, one per line. Writes the canonical text to TEXT_OUT when given.
"""
import base64
import hashlib
import json
import sys


def whole(v):
    if isinstance(v, float) and v.is_integer():
        return int(v)
    if isinstance(v, list):
        return [whole(x) for x in v]
    if isinstance(v, dict):
        return {k: whole(x) for k, x in v.items()}
    return v


with open(sys.argv[1], encoding="utf-8") as f:
    d = json.load(f)

stored = []
for r in d.get("customerRevisions", []):
    if "studioApproval" in r:
        stored.append(r["studioApproval"]["audioReference"])
for r in d.get("deliveryReports", []):
    stored.append(r["audioReference"])

d["title"] = ""
for key in ("chapters", "transcripts", "sourceTranscripts", "reviewMarkers", "customerRevisions",
            "deliveryReports"):
    d[key] = []
d.pop("autopilot", None)
for a in d["assets"]:
    a["name"] = ""
    a["waveform"] = []
for t in d["tracks"]:
    t.update(name="", color=0, armed=False, inputChannel=0, displayHeight=222)
    for c in t["clips"]:
        c["name"] = ""
for g in d["subgroups"]:
    g["name"] = ""

text = json.dumps(whole(d), sort_keys=True, separators=(",", ":"), ensure_ascii=False)
if len(sys.argv) > 2:
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(text)
print(hashlib.sha256(text.encode("utf-8")).hexdigest())
for r in stored:
    print(base64.b64decode(r, validate=True).hex())
