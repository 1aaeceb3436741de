"""Rebuilds the audio-state fingerprint of a session document.

Usage: audio_fingerprint.py DOCUMENT [TEXT_OUT]
Numbers keep the text the document gives them and strings are written as the document writes them ("/" as
"\\/"), so the canonical text holds the document's own value forms.
Prints the SHA-256 (hex) of the canonical text, then the hex of every stored approval's and delivery
report's audioReference, one per line. Writes the canonical text to TEXT_OUT when given.
"""
import base64
import hashlib
import json
import sys


class Number(str):
    """A number as the document writes it: its text is kept and written back unchanged."""


def text(v):
    if isinstance(v, Number):
        return str(v)
    if v is True:
        return "true"
    if v is False:
        return "false"
    if v is None:
        return "null"
    if isinstance(v, str):
        # The document writes "/" as "\/"; no other escape holds a "/".
        return json.dumps(v, ensure_ascii=False).replace("/", "\\/")
    if isinstance(v, list):
        return "[" + ",".join(text(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{" + ",".join(text(k) + ":" + text(v[k]) for k in sorted(v)) + "}"
    raise TypeError(type(v))


with open(sys.argv[1], encoding="utf-8") as f:
    d = json.load(f, parse_float=Number, parse_int=Number)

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
    t.update(name="", color=Number("0"), armed=False, inputChannel=Number("0"), displayHeight=Number("222"))
    for c in t["clips"]:
        c["name"] = ""
for g in d["subgroups"]:
    g["name"] = ""

canonical = text(d)
if len(sys.argv) > 2:
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(canonical)
print(hashlib.sha256(canonical.encode("utf-8")).hexdigest())
for r in stored:
    print(base64.b64decode(r, validate=True).hex())
