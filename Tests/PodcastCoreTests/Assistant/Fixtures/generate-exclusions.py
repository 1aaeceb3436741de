#!/usr/bin/env python3
"""Writes orders-blind-exclusions.txt: every verb that takes tracks, with every exclusion and negation form, before
and after the target, with and without a comma, on a track's number, its name and "den Gast", in a session without
and with a selection, and through every answer of the question the order asks.

The expected readings come from here, not from the reader: a plan over the tracks the command can act on minus the
excluded one, or a question (a clear failure counts as one). A plan that touches the excluded track is wrong. Ranges
and values said in an order are carried through the questions the same way.

Usage: generate-exclusions.py [OUTPUT]   (default: orders-blind-exclusions.txt beside this script)
Regenerating keeps the header block of today's counts that the file already holds.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Both fixtures hold 1 Moderator, 2 Gast, 3 Musik (stereo, with clips) and 4 Atmo (no clips); selection.json has
# Gast selected over 1:00-1:30.
TRACKS = [1, 2, 3, 4]
WITH_CLIPS = [1, 2, 3]
MONO_WITH_CLIPS = [1, 2]
TARGETS = {
    2: ["Spur 2", "Gast", "den Gast"],
    1: ["Spur 1", "Moderator", "den Moderator"],
    3: ["Spur 3", "Musik", "die Musik"],
}

# {V} the verb phrase, {X} the excluded target.
AFTER = [
    "{V}, nicht {X}", "{V} nicht {X}", "{V}, {X} nicht", "{V} {X} nicht",
    "{V}, nicht bei {X}", "{V} nicht bei {X}", "{V}, nicht auf {X}", "{V} nicht für {X}", "{V}, nicht in {X}",
    "{V}, aber nicht {X}", "{V} aber nicht {X}",
    "{V}, außer {X}", "{V} außer {X}", "{V} ausser {X}",
    "{V}, ohne {X}", "{V} ohne {X}",
    "{V}, bis auf {X}", "{V} bis auf {X}",
    "{V}, ausgenommen {X}", "{V} ausgenommen {X}", "{V}, {X} ausgenommen",
    "{V}, mit Ausnahme von {X}", "{V} mit Ausnahme von {X}",
    "{V}, {X} auslassen", "{V} {X} auslassen",
    "{V}, except {X}", "{V} except {X}", "{V}, excluding {X}", "{V} excluding {X}", "{V}, but not {X}", "{V} but not {X}",
]
BEFORE = [
    "außer {X} {V}", "außer {X}, {V}", "ohne {X} {V}", "bis auf {X} {V}", "mit Ausnahme von {X}, {V}",
    "{X} ausgenommen, {V}", "{X} nicht, {V}", "nicht {X}, {V}", "except {X}, {V}",
]
FORMS = AFTER + BEFORE


def listed(tracks):
    return ",".join(str(t) for t in tracks)


def without(tracks, excluded):
    return [t for t in tracks if t != excluded]


def plans(case, track_sets, extra=""):
    seen = []
    for s in track_sets:
        text = listed(s)
        if s and text not in seen:
            seen.append(text)
    return [f"{case} tracks={t}{extra}" for t in seen]


def expected(alternatives, question=True):
    return " OR ".join(alternatives + (["?"] if question else []))


# Each verb: its phrase, its case, and the track sets it may rightly act on once track x is excluded.
VERBS = [
    ("mute", "alle Spuren stumm", "mute", lambda x: [without(TRACKS, x)]),
    ("solo", "alle Spuren solo", "solo", lambda x: [without(TRACKS, x)]),
    ("trackVolume", "alle Spuren auf −6 dB", "trackVolume", lambda x: [without(TRACKS, x)]),
    ("stripSilence", "Stille entfernen", "stripSilence",
     lambda x: [without(MONO_WITH_CLIPS, x), without(WITH_CLIPS, x)]),
    ("removeFillers", "Füllwörter entfernen", "removeFillers",
     lambda x: [without(MONO_WITH_CLIPS, x), without(WITH_CLIPS, x)]),
    ("shortenPauses", "Pausen über 2 s auf 0,5 s kürzen", "shortenPauses",
     lambda x: [without(MONO_WITH_CLIPS, x), without(WITH_CLIPS, x)]),
    ("transcribe", "transkribiere alle Spuren", "transcribe",
     lambda x: [without(MONO_WITH_CLIPS, x), without(WITH_CLIPS, x), without(TRACKS, x)]),
]
VALUE_KEYS = {"trackVolume": " decibels=-6", "shortenPauses": " minimumSeconds=2 targetSeconds=0.5"}

# Answers to the scope question, with the key the scoped step carries.
SCOPE_ANSWERS = [("die erste", "wholeSession=true"), ("Gesamte Session", "wholeSession=true"),
                 ("die ganze Session", "wholeSession=true"), ("die zweite", "selectionOnly=true"),
                 ("nur der markierte Bereich", "selectionOnly=true"), ("nur die Auswahl", "selectionOnly=true")]
SCOPED = {"stripSilence", "removeFillers"}
SELECTED = 2  # the track selected in selection.json

# Answers to the pause question ("Welche Pausen sollen gekürzt werden?") and the values they give.
PAUSE_ANSWERS = [("die erste", 1, 0.4), ("die zweite", 1.5, 0.5), ("die dritte", 2, 0.7),
                 ("Über 2 s auf 0,7 s", 2, 0.7), ("über 3 s auf 1 s", 3, 1)]


def selection_tracks(x):
    """Track sets of a step limited to the selection: the selection's track unless excluded, or all minus x."""
    sets = []
    if x != SELECTED:
        sets.append([SELECTED])
    return sets


def exclusion_lines():
    families = []
    for name, phrase, case, acts in VERBS:
        lines = []
        extra = VALUE_KEYS.get(name, "")
        for x, targets in TARGETS.items():
            for target in targets:
                for form in FORMS:
                    order = form.format(V=phrase, X=target)
                    lines.append(("four-tracks", order, expected(plans(case, acts(x), extra))))
                    if name in SCOPED:
                        # A selection with a range: the scope is asked first, and each answer keeps the exclusion.
                        lines.append(("selection", order, "?"))
                        for answer, key in SCOPE_ANSWERS:
                            sets = list(acts(x))
                            alternatives = plans(case, sets, f" {key}")
                            if key.startswith("selectionOnly"):
                                alternatives = plans(case, selection_tracks(x) + sets, f" {key}")
                                if x != SELECTED:
                                    alternatives.append(f"{case} tracks=selected {key}")
                            lines.append(("selection", f"{order} || {answer}", expected(alternatives)))
                    else:
                        lines.append(("selection", order, expected(plans(case, acts(x), extra))))
        families.append((f"{name}: every exclusion form", lines))
    return families


def pause_question_lines():
    lines = []
    for x, targets in TARGETS.items():
        for target in targets:
            for form in FORMS:
                order = form.format(V="Pausen kürzen", X=target)
                lines.append(("four-tracks", order, "?"))
                for answer, minimum, target_seconds in PAUSE_ANSWERS:
                    extra = f" minimumSeconds={minimum} targetSeconds={target_seconds}"
                    alternatives = plans("shortenPauses", [without(MONO_WITH_CLIPS, x), without(WITH_CLIPS, x)], extra)
                    lines.append(("four-tracks", f"{order} || {answer}", expected(alternatives)))
    return ("shortenPauses: exclusions through the pause question", lines)


def range_and_value_lines():
    lines = []
    # A range said to the pause question stays through every answer; so does an exception beside it.
    for order, a, b in [("kürze die pausen zwischen 1:00 und 2:00", 60, 120), ("Pausen kürzen von 4:00 bis 5:30", 240, 330),
                        ("Pausen zwischen 0:30 und 3:00 kürzen", 30, 180)]:
        for context in ("four-tracks", "selection"):
            lines.append((context, order, "?"))
            for answer, minimum, target_seconds in PAUSE_ANSWERS:
                step = f"shortenPauses from={a} to={b} minimumSeconds={minimum} targetSeconds={target_seconds}"
                lines.append((context, f"{order} || {answer}", expected([step])))
        for x in (1, 2):
            for target in TARGETS[x]:
                excepted = f"{order} außer {target}"
                for answer, minimum, target_seconds in PAUSE_ANSWERS:
                    extra = f" from={a} to={b} minimumSeconds={minimum} targetSeconds={target_seconds}"
                    alternatives = plans("shortenPauses", [without(MONO_WITH_CLIPS, x), without(WITH_CLIPS, x)], extra)
                    lines.append(("four-tracks", f"{excepted} || {answer}", expected(alternatives)))
    # A threshold said to the pause question stays.
    for answer, minimum, target_seconds in PAUSE_ANSWERS:
        lines.append(("four-tracks", f"Pausen kürzen, Schwelle −50 dB || {answer}",
                      expected([f"shortenPauses thresholdDB=-50 minimumSeconds={minimum} targetSeconds={target_seconds}"])))
    # Values and tracks said to a cleanup order stay through the scope question.
    for order, keys in [("Stille entfernen unter −50 dB", "thresholdDB=-50"), ("Stille ab 2 s entfernen", "minimumSilenceSeconds=2"),
                        ("Stille entfernen, Vorlauf 150 ms", "preRollSeconds=0.15"),
                        ("Füllwörter streng entfernen", "sensitivity=strict"),
                        ("Füllwörter an Ort und Stelle entfernen", "closeGaps=false"),
                        ("Stille entfernen auf Spur 1", "tracks=1"), ("Füllwörter beim Moderator entfernen", "tracks=1")]:
        case = "removeFillers" if "Füll" in order else "stripSilence"
        lines.append(("selection", order, "?"))
        for answer, key in SCOPE_ANSWERS:
            lines.append(("selection", f"{order} || {answer}", expected([f"{case} {keys} {key}"])))
    # A level question keeps its tracks; a channel question keeps its count.
    for answer, db in [("−6 dB", -6), ("die erste", -6), ("minus 3 dB", -3), ("die dritte", 0), ("0 dB", 0)]:
        lines.append(("four-tracks", f"Lautstärke von Spur 2 || {answer}", expected([f"trackVolume decibels={db} tracks=2"])))
        lines.append(("four-tracks", f"Pegel der Musik || {answer}", expected([f"trackVolume decibels={db} tracks=3"])))
    for answer, channels in [("Mono", 1), ("Stereo", 2), ("die erste", 1), ("die zweite", 2), ("mono bitte", 1)]:
        lines.append(("four-tracks", f"3 Spuren anlegen || {answer}", expected([f"addTracks channels={channels} count=3"])))
        lines.append(("four-tracks", f"zwei neue Spuren || {answer}", expected([f"addTracks channels={channels} count=2"])))
    # Fade lengths through the fade question.
    for answer, ms in [("die erste", 10), ("die zweite", 100), ("die dritte", 500), ("250 ms", 250), ("1 s", 1000)]:
        lines.append(("selection", f"Fade || {answer}", expected([f"fades milliseconds={ms}"])))
        lines.append(("selection", f"Crossfade || {answer}", expected([f"crossfades milliseconds={ms}"])))
    return ("ranges and values through each question", lines)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "orders-blind-exclusions.txt")
    kept = []
    if os.path.exists(out):
        for line in open(out, encoding="utf-8"):
            if line.startswith("## "):
                break
            kept.append(line.rstrip("\n"))
    header = kept or ["# Generated by generate-exclusions.py; do not edit by hand: change the generator and run it again."]
    families = exclusion_lines() + [pause_question_lines(), range_and_value_lines()]
    body = []
    count = 0
    for title, lines in families:
        body.append(f"## {title}")
        context = None
        # Grouped by context (stable), so that each family switches the context once.
        for line_context, order, want in sorted(lines, key=lambda line: line[0] != "four-tracks"):
            if line_context != context:
                body.append(f"@{line_context}")
                context = line_context
            body.append(f"{order} => {want}")
            count += 1
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(header + body) + "\n")
    print(f"{count} orders written to {out}")


if __name__ == "__main__":
    main()
