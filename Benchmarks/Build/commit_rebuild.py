#!/usr/bin/env python3
"""What a developer waits for after each commit: the compile steps a commit's changed files make stale.

Usage: Benchmarks/Build/commit_rebuild.py BUILD [--commits N] [--log NINJA_LOG] [--leave-out PREFIX] [--list]

BUILD is a finished build folder of the checkout's HEAD; `ninja -t deps` there says which objects read each file
(a unity batch reads all its sources). For each of the last N commits (default 200, merges left out) the files it
changed are looked up, and the objects reading any of them are what pulling that commit recompiles; their step
times come from NINJA_LOG, the .ninja_log of a COLD build (default BUILD/.ninja_log; see header_rebuild.py). A
file that HEAD no longer has, or that no object reads (scripts, docs, data), costs nothing; a change to a CMake
file is counted apart (it reconfigures; what it recompiles depends on the change). Prints the mean, median and
90th percentile of a commit's compile time as a share of the cold build's; --list prints every commit.
--leave-out drops the objects below a build folder (e.g. Benchmarks/, which scripts/run does not build) from both.
"""
import importlib.util
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

spec = importlib.util.spec_from_file_location("header_rebuild", os.path.join(HERE, "header_rebuild.py"))
header_rebuild = importlib.util.module_from_spec(spec)
spec.loader.exec_module(header_rebuild)


def commits(count):
    """(hash, subject, changed paths) of the last `count` commits that are not merges, newest first."""
    out = subprocess.run(["git", "-C", ROOT, "log", "--no-merges", f"-{count}", "--name-only",
                          "--format=\x01%h\t%s"], check=True, capture_output=True, text=True).stdout
    found = []
    for block in out.split("\x01")[1:]:
        lines = [l for l in block.split("\n") if l.strip()]
        short, subject = lines[0].split("\t", 1)
        found.append((short, subject, lines[1:]))
    return found


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    count, log, leave_out = 200, None, None
    if "--commits" in argv:
        count = int(argv[argv.index("--commits") + 1])
        args.remove(str(count))
    if "--log" in argv:
        log = argv[argv.index("--log") + 1]
        args.remove(log)
    if "--leave-out" in argv:
        leave_out = argv[argv.index("--leave-out") + 1]
        args.remove(leave_out)
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(args[0])
    read = header_rebuild.deps(build)
    if leave_out:
        read = {o: files for o, files in read.items() if not o.startswith(leave_out)}
    times = header_rebuild.step_times(log or os.path.join(build, ".ninja_log"))
    total = sum(times.get(o, 0.0) for o in read)
    readers = {}
    for obj, files in read.items():
        for path in files:
            readers.setdefault(path, set()).add(obj)

    shares, configures, rows = [], 0, []
    for short, subject, paths in commits(count):
        stale = set()
        cmake = False
        for path in paths:
            cmake |= path.endswith((".cmake", "CMakeLists.txt"))
            stale |= readers.get(os.path.normpath(os.path.join(ROOT, path)), set())
        spent = sum(times.get(o, 0.0) for o in stale)
        shares.append(spent / total)
        configures += cmake
        rows.append((short, len(stale), spent, cmake, subject))

    print(f"cold build: {len(read)} objects, {total / 60:.1f} CPU-min of compile steps")
    print(f"{len(shares)} commits: rebuild per commit mean {100 * statistics.mean(shares):.1f} %, "
          f"median {100 * statistics.median(shares):.1f} %, 90th percentile {100 * percentile(shares, 0.9):.1f} % "
          f"of the cold build's compile time (mean {statistics.mean(r[2] for r in rows) / 60:.1f} CPU-min); "
          f"{configures} also changed a CMake file")
    if "--list" in argv:
        for short, n, spent, cmake, subject in rows:
            print(f"  {short} {n:4d} objects {spent / 60:6.1f} CPU-min{' +cmake' if cmake else ''}  {subject[:70]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
