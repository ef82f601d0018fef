#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A folder of a million empty files, made once under BENCH_DIR: the
# walk (ReadFloor with no reader, the walk a search makes) against `find`, and a search of an
# absent text against `grep -r -c`, taking turns (bench/interleave.py); then the peak memory of
# each (/usr/bin/time). The window's list at a million rows is bench/window.sh's.
#
#   bench/million.sh         RUNS=5 by default; ORVANTA_CLI=path to pick another binary
set -euo pipefail
export LC_ALL=C.UTF-8

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../scripts/common.sh"
install_missing time
cli="${ORVANTA_CLI:-$here/../build/orvanta-cli}"
floor="$(dirname "$cli")/ReadFloor"
work="${BENCH_DIR:-/tmp/orvanta-bench}"
tree="$work/million"
runs="${RUNS:-5}"
[ -x "$cli" ] && [ -x "$floor" ] || { echo "build orvanta-cli and ReadFloor first" >&2; exit 2; }

if [ "$(cat "$tree.made-with" 2>/dev/null)" != "1 1000000" ]; then
    rm -rf -- "$tree"
    python3 - "$tree" <<'PYTHON'
import os, sys
root = sys.argv[1]
os.makedirs(root)
for f in range(1000000):
    open(os.path.join(root, f"f{f:07}.txt"), "wb").close()
PYTHON
    echo "1 1000000" > "$tree.made-with"
fi
echo "$(nproc) cores; load at start:$(uptime | sed 's/.*load average://')"
python3 "$here/interleave.py" --runs "$runs" --warmup 1 --json "$work/million.json" \
    "orvanta-walk=$floor $tree 0 1" \
    "find=find $tree -type f -size -524289c" \
    "orvanta-search=$cli search $tree zorblaxian" \
    "grep=grep -r -c -i -F zorblaxian $tree"
python3 - "$work/million.json" <<'PYTHON'
import json, statistics, sys
times = {r["command"]: r["times"] for r in json.load(open(sys.argv[1]))["results"]}
for mine, theirs in (("orvanta-walk", "find"), ("orvanta-search", "grep")):
    ratios = [a / b for a, b in zip(times[mine], times[theirs])]
    print(f"{mine} / {theirs}: {statistics.median(times[mine]) / statistics.median(times[theirs]):.2f}"
          f" (within rounds {statistics.median(ratios):.2f})")
PYTHON
peak() {
    /usr/bin/time -f "%M" -o "$work/time.txt" "$@" > /dev/null 2>&1 || true
    tail -n 1 "$work/time.txt" | awk '{ printf "%.1f MiB", $1 / 1024 }'
}
echo "peak memory: orvanta-cli search $(peak "$cli" search "$tree" zorblaxian)," \
     "grep -r -c $(peak grep -r -c -i -F zorblaxian "$tree")"
echo "load at end:$(uptime | sed 's/.*load average://')"
