#!/usr/bin/env python3
"""Writes review-records.json: a customer round and a delivery report as an independent writer would
store them (sorted keys, two-space indent, non-ASCII escaped, lower-case UUIDs)."""
import json
import os

def uid(n, family):
    return "%02x%s-bcbc-bcbc-bcbc-bcbcbcbcbc%02x" % (family, "bcbcbc", n)

token = {
    "trackID": uid(1, 0xA1), "clipID": uid(1, 0xA2), "assetID": uid(1, 0xA3), "wordID": uid(1, 0xA4),
    "text": "Gr\u00fc\u00dfe", "start": 48000, "end": 60000, "confidence": 0.1, "partial": False,
    "unknownKey": [1, 2, 3],
}
legacy = {"trackID": uid(2, 0xA1), "wordID": uid(2, 0xA4), "text": "alt", "start": 1, "end": 2,
          "confidence": 1, "partial": True, "clipID": None}
manifest = {
    "version": 1, "exportID": uid(1, 0xC1),
    "reference": {
        "tracks": [{"id": uid(1, 0xA1), "channels": 1,
                    "clips": [{"id": uid(1, 0xA2), "assetID": uid(1, 0xA3), "start": 0, "offset": 0,
                               "length": 480000}]}],
        "assets": [{"id": uid(1, 0xA3), "filename": "A.f32", "frames": 480000, "channels": 1}],
        "tokens": [token],
    },
    "anchors": [{"id": uid(1, 0xC3), "token": token}],
}
plan = {
    "proposals": [{"id": uid(1, 0xD1), "trackID": uid(1, 0xA1), "start": 48000, "end": 60000,
                   "text": "Gr\u00fc\u00dfe", "tokens": [token]}],
    "issues": [{"id": uid(1, 0xD2), "start": 0, "end": 0, "message": "In Word eingef\u00fcgter Text",
                "token": None}],
    "exportID": uid(1, 0xC1), "comments": [{"id": uid(1, 0xD3), "author": "Anna", "text": "", "tokens": [legacy]}],
    "changeAuthors": ["Anna"], "manifest": manifest,
}
revision = {
    "id": uid(1, 0xF1), "created": 819123456.25,
    "documents": [{"id": uid(1, 0xF2), "filename": "Kunde.docx", "plan": plan}],
    "selected": [uid(1, 0xD1), uid(1, 0xD1)], "state": "applied",
    "tasks": [{"id": uid(1, 0xF3), "document": "Kunde.docx", "author": "", "message": "Leerer Word-Kommentar",
               "trackID": None, "start": 0, "end": 0, "tokens": [], "state": "dismissed"}],
    "appliedCuts": 1,
    "acousticReview": {"audioReference": "AAECAw==", "useSuggestions": [],
                       "assessments": [{"id": uid(1, 0xD1), "trackID": uid(1, 0xA1), "clipID": uid(1, 0xA2),
                                        "assetID": uid(1, 0xA3), "originalStart": 48000, "originalEnd": 60000,
                                        "suggestedStart": 47800, "suggestedEnd": 60000,
                                        "leftRMSDBFS": -60.5, "rightRMSDBFS": -1e-05,
                                        "canUseSuggestion": False, "messages": ["Zu laut"]}]},
    "studioApproval": None,
}
report = {
    "id": uid(1, 0x70), "created": -12.5, "filePath": "/tmp/Folge \u00e4.mp3", "fileSHA256": "0" * 64,
    "fileBytes": 4096, "sampleRate": 44100, "channels": 2, "decodedFrames": 100, "expectedFrames": 100,
    "expectedRate": 44100, "expectedChannels": 2, "audioReference": "",
    "measurement": {"integratedLUFS": -16.0, "truePeakDBTP": -1.0, "samplePeakDBFS": -1.5,
                    "noiseFloorDBFS": -70.0, "valid": True, "invalidSamples": 0},
    "findings": [{"id": uid(1, 0x71), "kind": "hotEnd", "severity": "review", "message": "Ende laut",
                  "start": 90, "end": 100, "decision": "waived"}],
}
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "review-records.json")
with open(path, "w", encoding="ascii") as f:
    f.write(json.dumps({"revision": revision, "report": report}, sort_keys=True, indent=2) + "\n")
