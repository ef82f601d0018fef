#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the window needs where it is missing, builds and starts the Orvanta window.
# The tools of the tests come with scripts/test.sh.
source "$(dirname "$0")/common.sh"
install_packages "${WINDOW_PACKAGES[@]}"
# A first build leaves out the tests and the benchmarks (GoogleTest and Google Benchmark are
# test.sh's to install); a build folder made before keeps what it was made with.
options=()
[ -f "$ROOT/build/CMakeCache.txt" ] || options=(-DORVANTA_TESTS=OFF -DORVANTA_BENCH=OFF)
build "$ROOT/build" "${options[@]}" --target orvanta orvanta-cli
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. The window needs a desktop session; the command-line front end works anywhere:"
  "$ROOT/build/orvanta-cli" --help
  exit 0
fi
exec "$ROOT/build/orvanta" "$@"
