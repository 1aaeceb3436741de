"""The peer of CommandAPIBenchmark: python3-jsonschema and json.dumps on the same documents.

Arguments: the folder holding document.json, schema.json, catalogue.json and clips.json. Prints a JSON object
with the mean seconds of each operation."""

import json
import sys
import timeit

from jsonschema import Draft202012Validator, FormatChecker

folder = sys.argv[1]
text = open(folder + "/document.json", encoding="utf-8").read()
document = json.loads(text)
schema = json.load(open(folder + "/schema.json", encoding="utf-8"))
catalogue = json.load(open(folder + "/catalogue.json", encoding="utf-8"))
clips = json.load(open(folder + "/clips.json", encoding="utf-8"))
validator = Draft202012Validator(schema, format_checker=FormatChecker())


def mean(statement, number):
    return min(timeit.repeat(statement, number=number, repeat=3)) / number


results = {
    "validate_parsed": mean(lambda: list(validator.iter_errors(document)), 1),
    "validate_with_parsing": mean(lambda: list(validator.iter_errors(json.loads(text))), 1),
    "dumps_catalogue": mean(lambda: json.dumps(catalogue, sort_keys=True, ensure_ascii=False), 200),
    "dumps_clips": mean(lambda: json.dumps(clips, sort_keys=True, ensure_ascii=False), 50),
    "issues": sum(1 for _ in validator.iter_errors(document)),
}
print(json.dumps(results))
