#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times searches by regular expression and by file name, side by side in one run: orvanta-cli
# `search -E` against ripgrep on one thread ignoring case (`rg -j1 -i`), and orvanta-cli with
# `-g '*.c' -g '*.h'` against `rg -j1 -g '*.{c,h}'`; the literal search with every option off is
# timed too, so a change to it shows. The commands take turns (bench/interleave.py). Prints the
# medians and the ratios orvanta/rg as a Markdown table, and checks that both find the same
# number of matching lines.
#
#   bench/regex.sh            the Linux 6.1 tree (bench/linux-tree.sh unpacks it) and
#                             /usr/include; RUNS=5 by default (keep it odd)
#   TREES="DIR ..." bench/regex.sh
#                             only these trees
#
# The targets: an expression with a required literal within 1.25 x rg, one without within
# 2 x, the glob within 1.1 x.
set -euo pipefail
export LC_ALL=C.UTF-8

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../scripts/common.sh"
install_missing ripgrep
cli="${ORVANTA_CLI:-$here/../build/orvanta-cli}"
work="${BENCH_DIR:-/tmp/orvanta-bench}"
runs="${RUNS:-5}"
[ -x "$cli" ] || { echo "no orvanta-cli at $cli: build it first" >&2; exit 2; }
if [ -n "${TREES:-}" ]; then
    read -r -a trees <<< "$TREES"
else
    "$here/linux-tree.sh" "$work/linux-6.1"
    trees=("$work/linux-6.1" /usr/include)
fi
# As orvanta-cli: every file within the size limit, hidden ones and binary ones included.
rg_options=(-j1 --no-ignore --hidden -a --max-filesize 524288)
limit=(--size-limit 524288)

echo "orvanta-cli: $cli"
echo "$(nproc) cores; load at start:$(uptime | sed 's/.*load average://')"
echo "$(rg --version | head -1)"
echo

results="$(mktemp)"
trap 'rm -f "$results"' EXIT
# measure NAME ORVANTA-ARGS... -- RG-ARGS...
measure() {
    local name="$1"; shift
    local orvanta=() rg=()
    while [ "$1" != "--" ]; do orvanta+=("$1"); shift; done
    shift
    rg=("$@")
    local json
    json="$(mktemp)"
    python3 "$here/interleave.py" --runs "$runs" --warmup 1 --json "$json" \
        "orvanta=$cli search ${limit[*]} ${orvanta[*]}" \
        "rg=rg -c ${rg_options[*]} ${rg[*]}" >/dev/null
    # Lines found: the sum of the per-file counts of each.
    local lines_o lines_r
    lines_o=$("$cli" search "${limit[@]}" "${orvanta[@]}" 2>/dev/null | awk -F'\t' '{ s += $NF } END { print s + 0 }' || true)
    lines_r=$(rg -c "${rg_options[@]}" "${rg[@]}" 2>/dev/null | awk -F: '{ s += $NF } END { print s + 0 }' || true)
    python3 - "$json" "$name" "$lines_o/$lines_r" >> "$results" <<'PYTHON'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print("\t".join([sys.argv[2], str(r["orvanta"]["median"]), str(r["rg"]["median"]),
                 str(1 / r["rg"]["paired_ratio_to_first"]), sys.argv[3]]))
PYTHON
    rm -f "$json"
}

for tree in "${trees[@]}"; do
    measure "$tree: error (literal)" "$tree" error -- -i -F error "$tree"
    measure "$tree: err(or|no)" -E "$tree" 'err(or|no)' -- -i 'err(or|no)' "$tree"
    measure "$tree: \\bstatic\\s+int\\b" -E "$tree" '\bstatic\s+int\b' -- -i '\bstatic\s+int\b' "$tree"
    measure "$tree: \\w+@\\w+\\.com" -E "$tree" '\w+@\w+\.com' -- -i '\w+@\w+\.com' "$tree"
    measure "$tree: error in *.c;*.h" -g '*.c' -g '*.h' "$tree" error -- -i -F -g '*.{c,h}' error "$tree"
done

echo "Median of $runs runs taking turns (seconds); orvanta/rg: ratio of the medians, and in"
echo "brackets the median of the ratios within each round; lines found: orvanta / rg"
echo
echo "| search | orvanta-cli | rg -j1 -i | orvanta/rg | lines found |"
echo "|---|---:|---:|---:|---:|"
python3 - "$results" <<'PYTHON'
import sys
for line in open(sys.argv[1]):
    name, o, r, pr, found = line.rstrip("\n").split("\t")
    o, r, pr = float(o), float(r), float(pr)
    print(f"| {name} | {o:.3f} | {r:.3f} | {o / r:.2f} ({pr:.2f}) | {found} |")
PYTHON
echo
echo "load at end:$(uptime | sed 's/.*load average://')"
