#!/usr/bin/env bash
# The parallel-read floor of a search of TREE: the files a search takes (regular files within
# the size limit, 524,288 bytes) read by 32 `cat`s at once, 64 files each, after the walk that
# lists them. On a cold cache this is what the disk gives when it is kept busy.
#
#   bench/parallel-read.sh TREE
set -euo pipefail
tree="${1:?usage: $0 TREE}"
find "$tree" -type f -size -524289c -print0 | xargs -0 -P32 -n64 cat > /dev/null
