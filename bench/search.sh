#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times a search side by side, in one run: orvanta-cli, GNU grep, ripgrep on one thread and on
# two (its default on two processors), on the generated tree and on /usr/include, each with
# "error" (many files) and a rare text (few or none). Also the floor, ReadFloor: the same walk,
# then every file of the list read on FLOOR_THREADS threads (2 by default), matching nothing.
# The commands take turns (bench/interleave.py), so a drift of the machine's speed falls on all
# alike. Prints the median of each and the ratios orvanta/grep, orvanta/rg and orvanta/floor as
# Markdown tables, then the peak memory of each tool for 20,000 and 100,000 files.
#
#   bench/search.sh              RUNS=11 by default (keep it odd); ORVANTA_CLI=path to pick another binary;
#                                BENCH_DIR=folder for the generated trees (/tmp/orvanta-bench)
#   LINUX=1 bench/search.sh      adds the Linux 6.1 source tree (bench/linux-tree.sh fetches it)
#   COLD=1 LINUX=1 bench/search.sh
#                                cold file cache: the page cache is dropped before every run of
#                                every tool (needs root: writes /proc/sys/vm/drop_caches); no
#                                warm-up rounds, RUNS=3 unless set; the floor reads on 8 threads
#                                unless FLOOR_THREADS says otherwise
#   STRESS=1 bench/search.sh     while `stress-ng --cpu 1` keeps one processor busy, as a user's
#                                background work would
#   NO_MEMORY=1 bench/search.sh  without the peak-memory table at the end
#   TREES="DIR ..." bench/search.sh
#                                only these trees (LINUX=1 still adds the Linux tree)
#
# Installs ripgrep, stress-ng and /usr/bin/time when missing (as scripts/ does); needs python3. The
# machine is shared: read the load printed at the start and the end, and trust the ratios more
# than the times.
set -euo pipefail
export LC_ALL=C.UTF-8

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../scripts/common.sh"
install_missing ripgrep time stress-ng
cli="${ORVANTA_CLI:-$here/../build/orvanta-cli}"
floor="$(dirname "$cli")/ReadFloor"   # built with the benchmarks
work="${BENCH_DIR:-/tmp/orvanta-bench}"
cold="${COLD:-}"
runs="${RUNS:-$([ -n "$cold" ] && echo 3 || echo 11)}"
warmup=2
prepare=""
if [ -n "$cold" ]; then
    if [ "$(id -u)" -ne 0 ] || [ ! -w /proc/sys/vm/drop_caches ]; then
        echo "COLD=1 needs root: it drops the page cache through /proc/sys/vm/drop_caches" >&2
        exit 2
    fi
    warmup=0
    prepare="sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'"
fi
rare="zorblaxian"   # in 4 files of the generated tree, in none of /usr/include
rg_options=(-i -F -j1 --no-ignore --hidden -a --max-filesize 524288)

[ -x "$cli" ] || { echo "no orvanta-cli at $cli: build it first" >&2; exit 2; }
[ -x "$floor" ] || { echo "no ReadFloor at $floor: build it first" >&2; exit 2; }
floor_threads="${FLOOR_THREADS:-$([ -n "$cold" ] && echo 8 || echo 2)}"
mkdir -p "$work"

# ensure_tree DIR FILES MEGABYTES: (re)generates the tree unless it was made with these numbers.
ensure_tree() {
    local stamp="$1.made-with"
    if [ ! -d "$1" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$2 $3" ]; then
        "$here/make-tree.sh" "$1" "$2" "$3"
        echo "$2 $3" > "$stamp"
    fi
}
ensure_tree "$work/tree-20000" 20000 100
ensure_tree "$work/tree-100000" 100000 100
if [ -n "${TREES:-}" ]; then
    read -r -a trees <<< "$TREES"
else
    trees=("$work/tree-20000" /usr/include)
fi
if [ -n "${LINUX:-}" ]; then
    "$here/linux-tree.sh" "$work/linux-6.1"
    trees+=("$work/linux-6.1")
fi

stress_pid=""
if [ -n "${STRESS:-}" ]; then
    stress-ng --cpu 1 --quiet &
    stress_pid=$!
    trap 'kill "$stress_pid" 2>/dev/null || true' EXIT
    sleep 1
    echo "stress-ng --cpu 1 keeps one processor busy (pid $stress_pid)"
fi
echo "orvanta-cli: $cli"
echo "$(nproc) cores; load at start:$(uptime | sed 's/.*load average://')"
echo "$(grep --version | head -1); $(rg --version | head -1)"
echo

results="$work/results.tsv"
: > "$results"
for tree in "${trees[@]}"; do
    for text in error "$rare"; do
        json="$work/times.json"
        floor_command="$floor $tree $floor_threads 1"
        python3 "$here/interleave.py" --runs "$runs" --warmup "$warmup" --json "$json" \
            --prepare "$prepare" \
            "orvanta=$cli search $tree $text" \
            "grep=grep -r -c -i -F $text $tree" \
            "rg=rg -c ${rg_options[*]} $text $tree" \
            "rg2=rg -c ${rg_options[*]/-j1/-j2} $text $tree" \
            "floor=$floor_command"
        found_orvanta=$("$cli" search -0 -l "$tree" "$text" 2>/dev/null | tr -cd '\0' | wc -c || true)
        found_grep=$(grep -r -l -i -F "$text" "$tree" | wc -l || true)
        found_rg=$(rg -l "${rg_options[@]}" "$text" "$tree" | wc -l || true)
        python3 - "$json" "$tree" "$text" "$found_orvanta/$found_grep/$found_rg" "$cold" >> "$results" <<'PYTHON'
import json, sys
data = json.load(open(sys.argv[1]))
r = {x["command"]: x for x in data["results"]}
# The paired ratio of grep and rg to orvanta (the first command), turned round; exact for an
# odd number of runs.
print("\t".join([sys.argv[2], sys.argv[3], str(r["orvanta"]["median"]), str(r["grep"]["median"]),
                 str(r["rg"]["median"]), str(r["rg2"]["median"]), str(r["floor"]["median"]),
                 str(1 / r["grep"]["paired_ratio_to_first"]),
                 str(1 / r["rg"]["paired_ratio_to_first"]),
                 str(1 / r["rg2"]["paired_ratio_to_first"]), sys.argv[4], sys.argv[5]]))
PYTHON
    done
done

echo
echo "Search${cold:+, cold cache}${STRESS:+, one processor kept busy by stress-ng}, median of $runs runs"
echo "taking turns (seconds); orvanta/grep, orvanta/rg (rg -j1) and orvanta/rg2 (rg -j2): ratio of"
echo "the medians, and in brackets the median of the ratios within each round; floor:"
echo "ReadFloor on $floor_threads threads, and orvanta/floor; files found: orvanta / grep / rg"
echo
python3 - "$results" <<'PYTHON'
import sys
print("| tree | text | orvanta-cli | grep | rg | rg -j2 | orvanta/grep | orvanta/rg | orvanta/rg2 "
      "| floor | orvanta/floor | files found |")
print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for line in open(sys.argv[1]):
    tree, text, o, g, r, r2, f, pg, pr, pr2, found, cold = line.rstrip("\n").split("\t")
    o, g, r, r2, f = float(o), float(g), float(r), float(r2), float(f)
    pg, pr, pr2 = float(pg), float(pr), float(pr2)
    print(f"| {tree} | {text} | {o:.3f} | {g:.3f} | {r:.3f} | {r2:.3f} | {o / g:.2f} ({pg:.2f}) "
          f"| {o / r:.2f} ({pr:.2f}) | {o / r2:.2f} ({pr2:.2f}) | {f:.3f} "
          f"| {o / f:.2f} | {found} |")
PYTHON

# Peak resident memory in kB, by /usr/bin/time -v.
peak_kb() {
    /usr/bin/time -v -o "$work/time.txt" "$@" > "$work/out.txt" || true
    sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt"
}
[ -n "${NO_MEMORY:-}" ] && { echo; echo "load at end:$(uptime | sed 's/.*load average://')"; exit 0; }
echo
echo "Peak memory, searching \"error\" (MB, maximum resident set size)"
echo
echo "| tree | orvanta-cli | grep | rg |"
echo "|---|---:|---:|---:|"
for tree in "$work/tree-20000" "$work/tree-100000"; do
    o=$(peak_kb "$cli" search "$tree" error)
    g=$(peak_kb grep -r -c -i -F error "$tree")
    r=$(peak_kb rg -c "${rg_options[@]}" error "$tree")
    files=$(find "$tree" -type f | wc -l)
    awk -v t="$tree ($files files)" -v o="$o" -v g="$g" -v r="$r" \
        'BEGIN { printf "| %s | %.1f | %.1f | %.1f |\n", t, o / 1024, g / 1024, r / 1024 }'
done
echo
echo "load at end:$(uptime | sed 's/.*load average://')"
