#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The parallel-read floor of a search of TREE: the files a search takes (regular files within
# the size limit, 524,288 bytes), after the walk that lists them, read by 32 `cat`s at once,
# each given a 32nd of the list (so that starting processes costs next to nothing). On a cold
# cache this is what the disk gives when it is kept busy.
#
#   bench/parallel-read.sh TREE
set -euo pipefail
tree="${1:?usage: $0 TREE}"
list="$(mktemp)"
trap 'rm -f "$list"' EXIT
find "$tree" -type f -size -524289c -print0 > "$list"
count=$(tr -cd '\0' < "$list" | wc -c)
xargs -0 -P32 -n $((count / 32 + 1)) cat < "$list" > /dev/null
