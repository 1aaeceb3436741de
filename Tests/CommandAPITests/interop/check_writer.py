"""Reads the texts our JSON writer made, one per line, and checks them against Python's json module.

Every object must have sorted, unique keys, no number may be an integral float below 2^53, and each text
must equal json.dumps(sort_keys=True, separators=(",", ":"), ensure_ascii=False) of what it parses to.
Prints "ok <count>" or the first problem, and exits 1 on a problem."""

import json
import sys


class Problem(Exception):
    pass


def pairs_hook(pairs):
    keys = [k for k, _ in pairs]
    if keys != sorted(keys):
        raise Problem("keys not sorted: %r" % keys)
    if len(set(keys)) != len(keys):
        raise Problem("duplicate keys: %r" % keys)
    return dict(pairs)


def parse_float(text):
    value = float(text)
    if value.is_integer() and abs(value) < 2**53:
        raise Problem("integral number written as a float: %s" % text)
    return value


def main():
    data = open(sys.argv[1], "rb").read()
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for number, line in enumerate(lines, 1):
        try:
            value = json.loads(line.decode("utf-8"), object_pairs_hook=pairs_hook, parse_float=parse_float)
            again = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
            if again != line:
                raise Problem("differs from json.dumps:\n ours:   %r\n python: %r" % (line[:300], again[:300]))
        except (Problem, ValueError, UnicodeDecodeError) as e:
            print("line %d: %s" % (number, e))
            return 1
    print("ok %d" % len(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
