#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window against the CLI on a real X server: WindowBench on Xvfb with Qt's xcb platform, a
# search for "e" (a row for every file) in generated trees of 20,000 and 100,000 files, then the
# peak memory of the CLI for the same searches (the window's is printed by WindowBench).
#
#   bench/window.sh                 RUNS=7 by default (keep it odd); SIZES="20000 100000";
#                                   TEXT=e; BUILD=build-bench (with WindowBench and orvanta-cli);
#                                   BENCH_DIR=folder for the generated trees (/tmp/orvanta-bench)
#
# Installs Xvfb and /usr/bin/time when missing (as scripts/ does); needs python3. Each tree has
# about 1 KB a file (100 MB for 100,000 files). The machine is shared: read the load printed
# before each size, and trust the ratios within a run (WindowBench pairs them) more than the times.
set -euo pipefail
export LC_ALL=C.UTF-8

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../scripts/common.sh"
install_missing xvfb xauth time
build="${BUILD:-$here/../build-bench}"
bench="$build/WindowBench"
cli="$build/orvanta-cli"
work="${BENCH_DIR:-/tmp/orvanta-bench}"
runs="${RUNS:-7}"
text="${TEXT:-e}"

[ -x "$bench" ] && [ -x "$cli" ] || { echo "no WindowBench and orvanta-cli in $build: build them first" >&2; exit 2; }
mkdir -p "$work"

for files in ${SIZES:-20000 100000}; do
    tree="$work/window-tree-$files"
    stamp="$tree.made-with"
    if [ ! -d "$tree" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$files 100" ]; then
        "$here/make-tree.sh" "$tree" "$files" 100
        echo "$files 100" > "$stamp"
    fi
    echo "== $files files, load $(cut -d' ' -f1-3 /proc/loadavg)"
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" "$tree" "$text" "$runs"
    /usr/bin/time -f "cli     peak %M KiB" "$cli" search "$tree" "$text" > /dev/null
done
