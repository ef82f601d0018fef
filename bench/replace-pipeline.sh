#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The replace as a script would run it over a large tree, against the peers' pipelines: every
# file of a copy of the Linux tree that holds "before" gets "after" in its place, matching case.
#
#   orvanta   orvanta-cli search -0 -l --size-limit 1000000000 T before |
#             orvanta-cli replace -0 --case-sensitive --files-from - before after
#   no-undo   the same with --no-undo (what the undo journal costs)
#   sd        rg -l -0 -F before T | xargs -0 sd -s before after
#   sed       rg -l -0 -F before T | xargs -0 sed -i s/before/after/g
#   floor     rg -l -0 -F before T | WriteFloor before after 16: the least a durable replace
#             does (each new file synced before its rename, each folder synced after), on 16
#             threads, with no lock, check, undo or order; left out when WriteFloor is not
#             built beside orvanta-cli
#
#   bench/replace-pipeline.sh [WORKDIR]   where the copy goes: by default beside the Linux tree
#                                         (/tmp/orvanta-bench/replace-pipeline), so on the same
#                                         file system as a user's files, with its disk syncs
#   RUNS=5                                timed runs per command (medians are printed)
#   ORVANTA_CLI=path                      the binary to time (default build/orvanta-cli)
#   NO_SD=1                               leave sd out (when it is not installed)
#   LINUX_TREE=dir                        the pristine tree (bench/linux-tree.sh makes it)
#
# orvanta-cli makes every new file durable before its rename, and the rename durable after
# it; sd and sed make nothing durable. Before every run the files a replace rewrites are put
# back from the pristine tree as new files and synced, and the undo folder is emptied, so every
# run does the same work. Each command must leave the same bytes in every file: checked once
# before the timing. The commands take turns (bench/interleave.py).
set -euo pipefail
export LC_ALL=C.UTF-8

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cli="$(realpath "${ORVANTA_CLI:-$here/../build/orvanta-cli}")"
work="${1:-/tmp/orvanta-bench/replace-pipeline}"
runs="${RUNS:-5}"

[ -x "$cli" ] || { echo "no orvanta-cli at $cli: build it first" >&2; exit 2; }
command -v rg > /dev/null || { echo "rg (ripgrep) is needed" >&2; exit 2; }
tools=(orvanta no-undo sed)
if [ -z "${NO_SD:-}" ]; then
    command -v sd > /dev/null || { echo "sd is needed (apt-get install sd), or NO_SD=1" >&2; exit 2; }
    tools+=(sd)
fi

floor="$(dirname "$cli")/WriteFloor"
[ -x "$floor" ] && tools+=(floor)

pristine="${LINUX_TREE:-/tmp/orvanta-bench/linux-6.1}"
bash "$here/linux-tree.sh" "$pristine"
mkdir -p "$work"
work="$(realpath "$work")"
copy="$work/copy"
state="$work/state"
list="$work/list"
[ -d "$copy" ] || cp -a -- "$pristine" "$copy"
# The files that hold "before": relative paths, NUL-ended, as the pristine tree has them.
(cd "$pristine" && rg -l -0 -F --no-messages before . > "$list") || true

# Puts the pristine bytes back as new files (a fresh copy's), empties the undo folder, syncs.
restore="$work/restore.sh"
cat > "$restore" <<EOF
#!/usr/bin/env bash
set -e
(cd "$copy" && xargs -0 -a "$list" rm -f --)
cd "$pristine"
xargs -0 -a "$list" cp -a --parents -t "$copy" --
rm -rf -- "$state"
mkdir -p "$state"
sync
EOF
chmod +x "$restore"

search="$cli search -0 -l --size-limit 1000000000 $copy before"
declare -A cmd
cmd[orvanta]="env XDG_STATE_HOME=$state bash -c '$search | $cli replace -0 --case-sensitive --files-from - before after'"
cmd[no-undo]="bash -c '$search | $cli replace -0 --case-sensitive --no-undo --files-from - before after'"
cmd[sd]="bash -c 'rg -l -0 -F before $copy | xargs -0 sd -s before after'"
cmd[sed]="bash -c 'rg -l -0 -F before $copy | xargs -0 sed -i s/before/after/g'"
cmd[floor]="bash -c 'rg -l -0 -F before $copy | $floor before after 16'"

# Every command makes the same bytes in the listed files.
digest() { (cd "$copy" && xargs -0 -a "$list" sha256sum --) | sha256sum | cut -c1-16; }
want=""
for tool in "${tools[@]}"; do
    "$restore"
    bash -c "${cmd[$tool]}" > /dev/null 2>&1 || true
    got="$(digest)"
    echo "$tool: bytes $got"
    if [ -z "$want" ]; then
        want="$got"
    elif [ "$got" != "$want" ]; then
        echo "$tool made other bytes than ${tools[0]}" >&2
        exit 1
    fi
done

echo "orvanta-cli: $cli"
echo "tree: $copy; $(tr -cd '\0' < "$list" | wc -c) files hold \"before\""
echo "file system of $work: $(df --output=fstype "$work" | tail -1)"
echo "$(nproc) cores; load at start:$(uptime | sed 's/.*load average://')"
echo

json="$work/times.json"
args=()
for tool in "${tools[@]}"; do args+=("$tool=${cmd[$tool]}"); done
python3 "$here/interleave.py" --runs "$runs" --warmup 0 --json "$json" --prepare "$restore" \
    "${args[@]}"

echo
echo "Replace \"before\" -> \"after\" on the Linux tree, median of $runs runs taking turns (s)"
echo
python3 - "$json" <<'PYTHON'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
first = results[0]["command"]
print("| command | median | fastest | CPU user+sys | %s / command, within rounds |" % first)
print("|---|---:|---:|---:|---:|")
for r in results:
    cpu = sum(r["cpu"]) / len(r["cpu"])
    print(f"| {r['command']} | {r['median']:.2f} | {min(r['times']):.2f} | {cpu:.2f} "
          f"| {1 / r['paired_ratio_to_first']:.2f} |")
PYTHON
echo
echo "load at end:$(uptime | sed 's/.*load average://')"
