#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times a replace side by side, in one run: orvanta-cli, GNU sed -i and perl -pi, each replacing
# "error" by "failure", ignoring case, every occurrence, in the same files: those of a fixed
# generated tree that contain "error" (listed by grep -rl -i). The tree is restored from a
# pristine copy before every timed run, so every run does the same work.
#
#   bench/replace.sh [WORKDIR]   WORKDIR: where the trees go, /dev/shm/orvanta-replace by
#                                default (tmpfs: fsync costs nothing, so the times show the
#                                tools' own work). Give a folder on disk to include the disk.
#   RUNS=11                      timed runs per tool (medians are printed)
#   FILES=5000 MEGABYTES=50      size of the generated tree (bench/make-tree.sh)
#   ORVANTA_CLI=path             the binary to time (default build/orvanta-cli)
#
# orvanta-cli makes every write-back durable (fsync of the new file and of its folder); sed and
# perl do not. So orvanta is timed a second time with fsync and fdatasync made no-ops by a small
# LD_PRELOAD library built here, and the share of its time that durability costs is printed.
#
# The tools take turns (bench/interleave.py, the tree restored before every run), so a drift of
# the machine's speed falls on all alike. Needs GNU sed, perl, python3 and a C compiler. The
# machine is shared: read the load printed at the start and the end, and trust the ratios more
# than the times.
set -euo pipefail
export LC_ALL=C.UTF-8

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cli="$(realpath "${ORVANTA_CLI:-$here/../build/orvanta-cli}")"
work="${1:-/dev/shm/orvanta-replace}"
runs="${RUNS:-11}"
files="${FILES:-5000}"
megabytes="${MEGABYTES:-50}"

[ -x "$cli" ] || { echo "no orvanta-cli at $cli: build it first" >&2; exit 2; }
mkdir -p "$work"
work="$(realpath "$work")"
pristine="$work/pristine"
copy="$work/copy"
list="$work/list"

# The pristine tree, made again only when its numbers change.
stamp="$pristine.made-with"
if [ ! -d "$pristine" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$files $megabytes" ]; then
    "$here/make-tree.sh" "$pristine" "$files" "$megabytes"
    echo "$files $megabytes" > "$stamp"
fi

# Restores the copy that the tools rewrite; `sync` so that no run pays for the copy's writes.
restore="$work/restore.sh"
cat > "$restore" <<EOF
#!/usr/bin/env bash
set -e
rm -rf -- "$copy"
cp -a -- "$pristine" "$copy"
sync
EOF
chmod +x "$restore"
"$restore"
grep -rl -i -F error "$copy" > "$list"

# fsync and fdatasync that do nothing, for the run that leaves durability out.
nosync="$work/nosync.so"
cc -shared -fPIC -O2 -o "$nosync" -x c - <<'EOF'
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
EOF

# The undo journal goes beside the tree, on its file system, so that the originals are linked,
# not copied (as for a user whose files are on the same file system as their home).
mkdir -p "$work/state"
orvanta_cmd="env XDG_STATE_HOME=$work/state $cli replace error failure --files-from $list"
sed_cmd="xargs -d '\n' -a $list sed -i 's/error/failure/gI'"
perl_cmd="xargs -d '\n' -a $list perl -pi -e 's/error/failure/gi'"
nosync_cmd="env LD_PRELOAD=$nosync $orvanta_cmd"

# Each tool must leave no "error" in the listed files (any case).
check() {
    "$restore"
    bash -c "$2" > /dev/null
    local left
    left=$(xargs -d '\n' -a "$list" grep -l -i -F error | wc -l || true)
    [ "$left" -eq 0 ] || { echo "$1 left \"error\" in $left files" >&2; exit 1; }
}
check orvanta "$orvanta_cmd"
check sed "$sed_cmd"
check perl "$perl_cmd"

echo "orvanta-cli: $cli"
echo "tree: $pristine ($(find "$pristine" -type f | wc -l) files);" \
    "replaced in $(wc -l < "$list") files, $(xargs -d '\n' -a "$list" cat | wc -c) bytes"
echo "file system of $work: $(df --output=fstype "$work" | tail -1)"
echo "$(nproc) cores; load at start:$(uptime | sed 's/.*load average://')"
echo "$(sed --version | head -1); perl $(perl -e 'print $^V')"
echo

json="$work/times.json"
python3 "$here/interleave.py" --runs "$runs" --warmup 1 --json "$json" --prepare "$restore" \
    "orvanta=$orvanta_cmd" "sed=$sed_cmd" "perl=$perl_cmd" "orvanta-without-fsync=$nosync_cmd"

echo
echo "Replace \"error\" -> \"failure\", median of $runs runs taking turns (seconds), $work"
echo
python3 - "$json" <<'PYTHON'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
names = ("orvanta", "sed", "perl", "orvanta-without-fsync")
median = {k: results[k]["median"] for k in names}
cpu = {k: sum(results[k]["cpu"]) / len(results[k]["cpu"]) for k in names}
print("| | orvanta-cli | sed -i | perl -pi | orvanta/sed | orvanta/perl | orvanta without fsync | fsync share |")
print("|---|---:|---:|---:|---:|---:|---:|---:|")
for label, t in (("elapsed, median", median), ("CPU user+sys, mean", cpu)):
    o, s, p, n = (t[k] for k in names)
    print(f"| {label} | {o:.3f} | {s:.3f} | {p:.3f} | {o / s:.2f} | {o / p:.2f} | {n:.3f} "
          f"| {max(0.0, 1 - n / o):.0%} |")
print()
print("orvanta/sed and orvanta/perl within a round (median over the rounds): "
      f"{1 / results['sed']['paired_ratio_to_first']:.2f}, "
      f"{1 / results['perl']['paired_ratio_to_first']:.2f}")
print("fastest runs: " + ", ".join(f"{k} {min(results[k]['times']):.3f}" for k in names))
PYTHON
echo
echo "load at end:$(uptime | sed 's/.*load average://')"
