#!/usr/bin/env bash
# scripts/test's job count on faked machines, and cmake/compile-peak's record of a step's memory.
# Usage: build_jobs.sh SOURCE_DIR
set -uo pipefail
src=$1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# cores, MemAvailable kB, peak MB, MB held by other builds → jobs ("short": refuses, naming the memory)
while read -r cores avail peak held want why; do
  [ -n "$cores" ] || continue
  got=$("$src/scripts/test" --job-count "$cores" "$avail" "$peak" "$held" 2>/tmp/build_jobs.$$)
  status=$?
  if [ "$want" = short ]; then
    [ "$status" -ne 0 ] && grep -q "memory is short" /tmp/build_jobs.$$ ||
      fail "$why: wanted a refusal naming the memory, got status $status '$got' $(cat /tmp/build_jobs.$$)"
  else
    [ "$status" -eq 0 ] && [ "$got" = "$want" ] || fail "$why: wanted $want jobs, got status $status '$got'"
  fi
done <<'CASES'
1  32000000 2100 0     1     one core, much memory
2  4194304  2100 0     1     2 cores and 4 GB free, normal build
2  4194304  3000 0     1     2 cores and 4 GB free, heavier sanitizer compiles still fit once
4  67108864 2100 0     4     many GB: the cores decide
15 23000000 2100 0     8     the full machine: the memory decides
15 20000000 2100 10000 3     another build holds 10 GB
15 20000000 2100 30000 1     another build holds more than is free: one job in its margin
2  2000000  2100 0     short less free than one compile needs
1  3500000  3000 0     short 3.5 GB free, a 3 GB compile with its margin does not fit
CASES
rm -f /tmp/build_jobs.$$

# The launcher records peak kB, seconds and the output of a step, and keeps its exit status.
log=$(mktemp)
BRISOLETTE_PEAK_LOG=$log "$src/cmake/compile-peak" /usr/bin/python3 -c 'b = bytearray(300 << 20); b[::4096] = b"x" * len(b[::4096])' -o out.o ||
  fail "the launcher failed a step that succeeds"
read -r kb seconds out <"$log"
[ "${kb:-0}" -ge $((300 * 1024)) ] && [ "$out" = out.o ] && [[ $seconds =~ ^[0-9.]+$ ]] ||
  fail "a 300 MB step was recorded as '$(cat "$log")'"
BRISOLETTE_PEAK_LOG=$log "$src/cmake/compile-peak" sh -c 'exit 3'
[ $? -eq 3 ] || fail "the launcher lost a failing step's status"
[ "$(wc -l <"$log")" -eq 2 ] && ! grep -qv '^[0-9]* [0-9.]* ' "$log" || fail "the log holds more than its rows: $(cat "$log")"
"$src/cmake/compile-peak" sh -c 'exit 4'
[ $? -eq 4 ] || fail "without a log the launcher lost a failing step's status"
rm -f "$log"
exit $failed
