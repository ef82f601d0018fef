#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks the Linux 6.1 source tree from Debian's linux-source-6.1 package into DIR, for the
# search benchmark: a real source tree of about 78,600 files and 1.25 GiB.
#
#   bench/linux-tree.sh DIR
#
# Downloads the package with `apt-get download` (no installation) unless DIR.deb is already
# there, and unpacks the tarball it holds. Does nothing when DIR already holds the tree.
set -euo pipefail
dir="${1:?usage: $0 DIR}"
[ -f "$dir.unpacked" ] && [ -d "$dir" ] && exit 0
mkdir -p "$(dirname "$dir")"
deb="$dir.deb"
if [ ! -f "$deb" ]; then
    tmp="$(mktemp -d)"
    # apt-get download writes into the current folder; as root it warns that it cannot drop
    # privileges for a folder the _apt user cannot write, which is harmless here.
    (cd "$tmp" && apt-get download -q linux-source-6.1 >/dev/null 2>&1)
    mv "$tmp"/linux-source-6.1_*.deb "$deb"
    rmdir "$tmp"
fi
rm -rf "$dir"
mkdir -p "$dir"
# The package holds usr/src/linux-source-6.1.tar.xz; the tree is unpacked below DIR.
dpkg-deb --fsys-tarfile "$deb" | tar -x -O --wildcards './usr/src/linux-source-6.1.tar.xz' |
    tar -xJ -C "$dir" --strip-components=1
touch "$dir.unpacked"
echo "unpacked $(find "$dir" -type f | wc -l) files into $dir"
