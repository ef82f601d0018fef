#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The cost of keeping a replace's undo: orvanta-cli replacing "error" by "failure" in the files
# of a generated tree that hold it, with its undo journal (the default) and with --no-undo,
# taking turns, the tree restored before every run; then the size of one run's undo folder.
#
#   bench/undo.sh [WORKDIR]   where the trees go (default /dev/shm/orvanta-undo); give a folder
#                             on disk to include the disk's syncs
#   RUNS=11 FILES=5000 MEGABYTES=50 ORVANTA_CLI=path   as bench/replace.sh
#
# The undo folder (XDG_STATE_HOME) is made in WORKDIR, so on the same file system as the tree:
# the originals are hard-linked, not copied.
set -euo pipefail
export LC_ALL=C.UTF-8

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cli="$(realpath "${ORVANTA_CLI:-$here/../build/orvanta-cli}")"
work="${1:-/dev/shm/orvanta-undo}"
runs="${RUNS:-11}"
files="${FILES:-5000}"
megabytes="${MEGABYTES:-50}"

[ -x "$cli" ] || { echo "no orvanta-cli at $cli: build it first" >&2; exit 2; }
mkdir -p "$work"
work="$(realpath "$work")"
pristine="$work/pristine"
copy="$work/copy"
state="$work/state"
list="$work/list"
stamp="$pristine.made-with"
if [ ! -d "$pristine" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$files $megabytes" ]; then
    "$here/make-tree.sh" "$pristine" "$files" "$megabytes"
    echo "$files $megabytes" > "$stamp"
fi

restore="$work/restore.sh"
cat > "$restore" <<SCRIPT
#!/usr/bin/env bash
set -e
rm -rf -- "$copy" "$state"
cp -a -- "$pristine" "$copy"
mkdir -p "$state"
sync
SCRIPT
chmod +x "$restore"
"$restore"
grep -rl -i -F error "$copy" > "$list"

undo_cmd="env XDG_STATE_HOME=$state $cli replace error failure --files-from $list"
none_cmd="env XDG_STATE_HOME=$state $cli replace --no-undo error failure --files-from $list"

echo "orvanta-cli: $cli"
echo "replaced in $(wc -l < "$list") files; file system of $work: $(df --output=fstype "$work" | tail -1)"
echo "$(nproc) cores; load at start:$(uptime | sed 's/.*load average://')"

json="$work/times.json"
python3 "$here/interleave.py" --runs "$runs" --warmup 1 --json "$json" --prepare "$restore" \
    "undo=$undo_cmd" "no-undo=$none_cmd"

"$restore"
bash -c "$undo_cmd" 2>/dev/null
echo
echo "undo folder after one run: $(du -sk "$state" | cut -f1) KiB on disk" \
    "($(find "$state" -type f | wc -l) names; the backups are links to the originals)"
python3 - "$json" <<'PYTHON'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
u, n = results["undo"]["median"], results["no-undo"]["median"]
print(f"median of the runs: with undo {u:.3f} s, --no-undo {n:.3f} s, ratio {u / n:.2f}")
print(f"within a round (median): {1 / results['no-undo']['paired_ratio_to_first']:.2f}")
PYTHON
echo "load at end:$(uptime | sed 's/.*load average://')"
