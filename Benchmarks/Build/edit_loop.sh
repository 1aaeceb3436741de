#!/usr/bin/env bash
# The edit loop: one app source edited, then the app rebuilt (its batch compiled, the library and the app
# linked), RUNS times on CORES cores, without the compiler cache (a real edit misses it). Prints each run and the
# median and 90th percentile. The source gets a comment line that goes again at the end.
# Usage: Benchmarks/Build/edit_loop.sh BUILD [SOURCE] [RUNS] [CORES]
set -euo pipefail
build=$1
source=${2:-Sources/KorvelPodcast/Window/EditToolsBar.cpp}
runs=${3:-10}
cores=${4:-4}
cd "$(dirname "$0")/../.."
[ -f "$build/build.ninja" ] || { echo "no build in $build" >&2; exit 2; }
[ -f "$source" ] || { echo "no source $source" >&2; exit 2; }
backup=$(mktemp)
cp -p "$source" "$backup"
trap 'cp "$backup" "$source"; rm -f "$backup"' EXIT
ninja -C "$build" BrisolettePro >/dev/null
last=$((cores - 1))
times=()
for run in $(seq "$runs"); do
  printf '// edit %s\n' "$run" >>"$source"
  start=$(date +%s.%N)
  CCACHE_DISABLE=1 taskset -c "0-$last" ninja -C "$build" -j "$cores" BrisolettePro >/dev/null
  end=$(date +%s.%N)
  times+=("$(python3 -c "print(f'{$end - $start:.2f}')")")
  echo "run $run: ${times[-1]} s"
done
python3 - "${times[@]}" <<'PY'
import statistics, sys
t = sorted(float(v) for v in sys.argv[1:])
p90 = t[min(len(t) - 1, round(0.9 * (len(t) - 1)))]
print(f"edit loop: {len(t)} runs, median {statistics.median(t):.1f} s, 90th percentile {p90:.1f} s")
PY
