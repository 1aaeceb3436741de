#!/usr/bin/env python3
"""Reads an order corpus through assistant-probe and counts plans as expected, clear questions and wrong plans.

A line of the corpus (orders-corpus.txt, or the file in FIXTURES that --corpus names) is  ORDER => EXPECTED ,
where EXPECTED is
  ?  [~TEXT]        a question (TEXT: part of its prompt); a clear failure counts as well
  !  [~TEXT]        a failure (TEXT: part of its message); a question counts as well; so does the dialogue's
                    reply to a shown plan that plans nothing and says why (its text the message)
  cancel            the shown plan is cancelled (dialogue lines only)
  run               the shown plan is run (dialogue lines only)
  A OR B            either reading is right
  STEP ; STEP …     a plan of exactly these steps, each  CASE key=value …  (only the named values are
                    compared; a key is looked for anywhere inside the step, KEY.FIELD for a field of its
                    value, a number for a list's entry: silenceWide.case=off, links.0.camera.number=2). Editor commands stand as their
                    case (delete, selectAll, split …); mute/unmute, solo/unsolo, arm/unarm are the switches.
                    tracks=1,3 (numbers or names), tracks=all, tracks=selected; numbers compare to 1e-6;
                    from= and to= (seconds) also match a cleanup step's range, which counts 48,000 frames a second.
"A || B" types A, then B with A's outcome shown (the dialogue). "@NAME" switches the context to NAME.json.
"%reply JSON" gives the next order the on-device model's reply JSON (assistant-probe --model-reply).
"## TITLE" starts a family of orders; the counts are also given per family.
A plan expected and a question or failure given is a clear question, never a wrong plan; a plan given where
another plan, a question or a failure was expected is a wrong plan, and so is a probe that fails (a reader that
throws instead of answering).

Usage: check-corpus.py PROBE FIXTURES [--corpus FILE] [--show] [--min-expected PERCENT] [--max-wrong N]
Fails when a wrong plan is given (more than N with --max-wrong) or fewer than PERCENT are as expected.
"""

import json
import os
import subprocess
import sys
import time

FLAGS = {"mute": ("mute", True), "unmute": ("mute", False), "solo": ("solo", True),
         "unsolo": ("solo", False), "arm": ("arm", True), "unarm": ("arm", False)}
EDITOR = {"split", "delete", "cut", "copy", "paste", "duplicate", "selectAll", "trimSelection", "trimStart",
          "trimEnd", "undo", "redo", "zoomIn", "zoomOut", "returnToStart", "endSession", "record", "zoomTool",
          "trimTool", "selectorTool", "grabberTool", "smartTool", "slipMode", "shuffleMode"}


def parse(path):
    cases, context, family, reply = [], "four-tracks", "", None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if line.startswith("## "):
                family = line[3:].strip()
                continue
            if not line or line.startswith("#"):
                continue
            if line.startswith("@"):
                context = line[1:].strip()
                continue
            if line.startswith("%reply "):
                reply = json.loads(line[len("%reply "):])
                continue
            order, sep, expected = line.rpartition("=>")
            if not sep:
                raise SystemExit(f"line {number}: no =>")
            cases.append({"line": number, "context": context, "family": family,
                          "orders": [o.strip() for o in order.split("||")], "expected": expected.strip(),
                          "reply": reply})
            reply = None
    return cases


def value(text):
    try:
        return float(text.replace(",", "."))
    except ValueError:
        return {"true": True, "false": False}.get(text, text)


def expected_steps(text):
    steps = []
    for part in text.split(";"):
        words = part.split()
        case, fields = words[0], {}
        if case in FLAGS:
            fields["flag"], fields["on"] = FLAGS[case]
            case = "setFlag"
        elif case in EDITOR:
            fields["command"] = case
            case = "editor"
        last = None
        for word in words[1:]:
            if "=" not in word and last:  # a name with spaces
                fields[last] += " " + word
                continue
            key, _, v = word.partition("=")
            fields[key], last = v, key
        for key, v in fields.items():
            if isinstance(v, str) and key not in ("tracks", "track", "name", "title", "command", "flag"):
                fields[key] = value(v)
        steps.append((case, fields))
    return steps


def find(node, key):
    if isinstance(node, dict):
        if key in node:
            return True, node[key]
        for child in node.values():
            found, v = find(child, key)
            if found:
                return True, v
    return False, None


def track_numbers(refs, context):
    names = [t["name"].lower() for t in context["tracks"]]
    ids = [t["id"] for t in context["tracks"]]
    if isinstance(refs, str):
        return refs
    out = []
    for ref in refs:
        if isinstance(ref, str):
            ref = {"number": int(ref)} if ref.isdigit() else {"name": ref}
        if "number" in ref:
            out.append(int(ref["number"]))
        elif "name" in ref:
            name = ref["name"].lower()
            # The resolution takes a word of one longer name as that track.
            parts = [k + 1 for k, n in enumerate(names) if name in n.split()]
            out.append(names.index(name) + 1 if name in names else parts[0] if len(parts) == 1 else name)
        elif "id" in ref:
            out.append(ids.index(ref["id"]) + 1 if ref["id"] in ids else ref["id"])
    return sorted(out, key=str)


def same(want, got, key, context):
    if key == "track":
        key, got = "tracks", [got]
    if key == "tracks":
        w = want if want in ("all", "selected") else track_numbers(want.split(","), context)
        return w == track_numbers(got, context)
    if isinstance(want, float) and isinstance(got, (int, float)) and not isinstance(got, bool):
        return abs(want - got) < 1e-6
    return want == got


def matches(steps, got, context):
    if len(steps) != len(got):
        return False
    for (case, fields), step in zip(steps, got):
        if step.get("case") != case:
            return False
        for key, want in fields.items():
            found, v = find(step, key.split(".")[0])
            for part in key.split(".")[1:]:  # silenceWide.case=off, links.0.camera.number=2: a field inside
                if found and isinstance(v, list) and part.isdigit() and int(part) < len(v):
                    v = v[int(part)]
                elif found and isinstance(v, dict) and part in v:
                    v = v[part]
                else:
                    found, v = False, None
            if not found and key in ("from", "to"):  # cleanup settings hold their scope as frames
                found, r = find(step, "range")
                found = found and isinstance(r, dict)
                v = r["lower" if key == "from" else "upper"] / 48000 if found else None
            if not found or not same(want, v, key, context):
                return False
    return True


def run(probe, fixtures, case):
    context_path = os.path.join(fixtures, case["context"] + ".json")
    env = dict(os.environ, LC_ALL="C")
    if len(case["orders"]) == 1:
        args = [probe, "interpret", "--context", context_path]
        reply = f"/tmp/corpus-reply-{os.getpid()}.json"
        if case["reply"] is not None:
            with open(reply, "w", encoding="utf-8") as f:
                json.dump(case["reply"], f, ensure_ascii=False)
            args += ["--model-reply", reply]
        done = subprocess.run(args + [case["orders"][0]], capture_output=True, env=env, timeout=60)
        if case["reply"] is not None:
            os.unlink(reply)
        if done.returncode != 0:
            return {"outcome": "probe failed", "stderr": done.stderr.decode()}
        last = json.loads(done.stdout)["turns"][-1]  # after the model's command lines when it was asked
        if last.get("outcome") == "none":  # a reply read into nothing shows the reader's own outcome
            return run(probe, fixtures, dict(case, reply=None))
        return last
    script = f"/tmp/corpus-dialogue-{os.getpid()}.json"
    with open(script, "w", encoding="utf-8") as f:
        json.dump([{"typed": o} for o in case["orders"]], f, ensure_ascii=False)
    done = subprocess.run([probe, "dialogue", "--context", context_path, script], capture_output=True, env=env,
                          timeout=60)
    os.unlink(script)
    if done.returncode != 0:
        return {"outcome": "probe failed", "stderr": done.stderr.decode()}
    last = json.loads(done.stdout)["lines"][-1]
    if last["move"] in ("cancel", "run"):
        return {"outcome": last["move"]}
    if "outcome" in last:
        return last["outcome"]
    return {"outcome": last["move"], "reply": last.get("reply")}


def judge(case, got, context):
    """as expected | question | wrong; of alternatives (A OR B) the best verdict holds"""
    if got.get("outcome") == "probe failed":  # the reader threw instead of answering: no turn to show
        return "wrong"
    verdicts = [judge_one(want.strip(), got, context) for want in case["expected"].split(" OR ")]
    for verdict in ("as expected", "question", "wrong"):
        if verdict in verdicts:
            return verdict


def judge_one(want, got, context):
    outcome = got.get("outcome")
    if "steps" in got and outcome is None:
        outcome = "plan"
    if outcome is None and "prompt" in got:
        outcome = "question"
    if outcome == "info":  # the dialogue's answer that plans nothing and says why
        outcome, got = "failure", {"error": {"message": (got.get("reply") or {}).get("text", "")}}
    if want.startswith("?") or want.startswith("!"):
        if outcome == "plan":
            return "wrong"
        text = want[1:].strip()
        shown = got.get("prompt", "") if outcome == "question" else got.get("error", {}).get("message", "")
        if outcome in ("question", "failure") and (not text.startswith("~") or text[1:].strip() in shown):
            return "as expected"
        return "question"
    if want in ("cancel", "run"):
        return "as expected" if outcome == want else ("wrong" if outcome in ("plan", "run") else "question")
    if outcome != "plan":
        return "question"
    return "as expected" if matches(expected_steps(want), got.get("steps", []), context) else "wrong"


def option(name, default):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv else default


def main():
    probe, fixtures = sys.argv[1], sys.argv[2]
    show = "--show" in sys.argv
    minimum = float(option("--min-expected", 0.0))
    most_wrong = int(option("--max-wrong", 0))
    cases = parse(os.path.join(fixtures, option("--corpus", "orders-corpus.txt")))
    families = {}
    contexts = {}
    counts = {"as expected": 0, "question": 0, "wrong": 0}
    started = time.monotonic()
    for case in cases:
        if case["context"] not in contexts:
            with open(os.path.join(fixtures, case["context"] + ".json"), encoding="utf-8") as f:
                contexts[case["context"]] = json.load(f)
        got = run(probe, fixtures, case)
        verdict = judge(case, got, contexts[case["context"]])
        counts[verdict] += 1
        families.setdefault(case["family"], {"as expected": 0, "question": 0, "wrong": 0})[verdict] += 1
        if verdict == "wrong" or (show and verdict != "as expected"):
            brief = got.get("steps") or got.get("prompt") or got.get("error") or got
            print(f"{verdict.upper():6} line {case['line']}: {' || '.join(case['orders'])!r} => {case['expected']}")
            print("       got", json.dumps(brief, ensure_ascii=False)[:400])
    for family, c in families.items():
        print(f"family {family or '(none)'!r}: {sum(c.values())} orders, {c['as expected']} as expected, "
              f"{c['question']} questions, {c['wrong']} wrong")
    total = len(cases)
    share = 100.0 * counts["as expected"] / total
    print(f"{total} orders: {counts['as expected']} as expected ({share:.1f} %), {counts['question']} clear "
          f"questions or failures instead of the plan, {counts['wrong']} wrong plans "
          f"({time.monotonic() - started:.1f} s with one probe process per order)")
    if counts["wrong"] > most_wrong:
        print(f"{counts['wrong']} wrong plans, at most {most_wrong} allowed")
    return 1 if counts["wrong"] > most_wrong or share < minimum else 0


if __name__ == "__main__":
    sys.exit(main())
