#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from the normal build in build/ and checks it.
#   ./scripts/package.sh     writes build/orvanta_<version>_<arch>.deb
# Install it with: sudo apt-get install ./build/orvanta_*.deb
source "$(dirname "$0")/common.sh"
install_missing
build "$ROOT/build"
(cd "$ROOT/build" && cpack -G DEB)
deb=$(ls -t "$ROOT"/build/orvanta_*.deb | head -n 1)
"$ROOT/scripts/check-package.sh" "$deb"
echo "Package: $deb"
