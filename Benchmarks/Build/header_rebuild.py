#!/usr/bin/env python3
"""What touching a header costs: the objects that recompile and their share of a cold build's compile time.

Usage: Benchmarks/Build/header_rebuild.py BUILD HEADER... [--log NINJA_LOG] [--list]

BUILD is a finished build folder: `ninja -t deps` there says which objects read HEADER (a path in the
checkout, e.g. Sources/KorvelPodcast/Store/StudioStore.hpp). The step times come from NINJA_LOG, the
.ninja_log of a COLD build of the same tree (default: BUILD/.ninja_log; a build with compiler-cache hits
gives hits' times, not compiles'). A step's time in the log is its wall time, which is its CPU time for a
single-threaded compile on a machine with a free core per job. Only compile steps count; the links that
follow are left out. --list prints the objects with their times.
"""
import collections
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def deps(build):
    """Object → the set of absolute paths it read, for every object ninja recorded."""
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True, text=True).stdout
    found, current = {}, None
    for line in out.split("\n"):
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            target = line.split(":", 1)[0]
            current = found.setdefault(target, set()) if target.endswith(".o") else None
        elif current is not None:
            current.add(os.path.normpath(os.path.join(build, line.strip())))
    return found


def step_times(log):
    """Output → seconds of its last run in the log."""
    times = {}
    with open(log, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            start, end, _mtime, output, _hash = line.rstrip("\n").split("\t")
            times[output] = (int(end) - int(start)) / 1000.0
    return times


def target_of(obj):
    """The CMake target an object belongs to: the folder before ".dir"."""
    for part in obj.split("/"):
        if part.endswith(".dir"):
            return part[:-4]
    return "?"


def direct_includers(header):
    """The checkout's files that name the header in an #include."""
    name = header.split("Sources/", 1)[-1]
    found = 0
    for top in ("Sources", "Tests", "Benchmarks", "Helpers", "Apps"):
        for base, _dirs, files in os.walk(os.path.join(ROOT, top)):
            for file in files:
                if file.endswith((".cpp", ".hpp", ".h")):
                    with open(os.path.join(base, file), encoding="utf-8", errors="replace") as f:
                        if f'#include "{name}"' in f.read():
                            found += 1
    return found


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    listing = "--list" in argv
    log = None
    if "--log" in argv:
        log = argv[argv.index("--log") + 1]
        args.remove(log)
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build, headers = os.path.abspath(args[0]), args[1:]
    read = deps(build)
    times = step_times(log or os.path.join(build, ".ninja_log"))
    missing = [o for o in read if o not in times]
    if missing:
        print(f"{len(missing)} object(s) of the build have no step in the log, e.g. {missing[0]}", file=sys.stderr)
    total = sum(times.get(o, 0.0) for o in read)
    whole = collections.defaultdict(lambda: [0, 0.0])
    for o in read:
        whole[target_of(o)][0] += 1
        whole[target_of(o)][1] += times.get(o, 0.0)
    print(f"build: {len(read)} objects, {total / 60:.1f} CPU-min of compile steps")
    for header in headers:
        path = os.path.normpath(os.path.join(ROOT, header))
        hit = sorted(o for o, files in read.items() if path in files)
        spent = sum(times.get(o, 0.0) for o in hit)
        print(f"{header}: {direct_includers(header)} direct includers, {len(hit)} objects "
              f"({100 * len(hit) / len(read):.0f} %), {spent / 60:.1f} CPU-min ({100 * spent / total:.0f} %)")
        per_target = collections.defaultdict(lambda: [0, 0.0])
        for o in hit:
            per_target[target_of(o)][0] += 1
            per_target[target_of(o)][1] += times.get(o, 0.0)
        for target, (n, s) in sorted(per_target.items(), key=lambda kv: -kv[1][1]):
            all_n, all_s = whole[target]
            print(f"    {target}: {n} of {all_n} objects, {s / 60:.1f} of {all_s / 60:.1f} CPU-min")
        if listing:
            for o in sorted(hit, key=lambda o: -times.get(o, 0.0)):
                print(f"    {times.get(o, 0.0):7.1f} s  {o}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
