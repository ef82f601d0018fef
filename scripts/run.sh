#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds and starts the Orvanta window.
source "$(dirname "$0")/common.sh"
install_missing
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j "$(nproc)" --target orvanta orvanta-cli
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. The window needs a desktop session; the command-line front end works anywhere:"
  "$ROOT/build/orvanta-cli" --help
  exit 0
fi
exec "$ROOT/build/orvanta" "$@"
