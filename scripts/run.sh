#!/usr/bin/env bash
# Installs what is missing, builds and starts the Orvanta window.
source "$(dirname "$0")/common.sh"
install_missing
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j "$(nproc)" --target orvanta-cli
cmake --build "$ROOT/build" -j "$(nproc)" --target orvanta 2>/dev/null || true
if [ -x "$ROOT/build/orvanta" ]; then
  exec "$ROOT/build/orvanta" "$@"
fi
echo "The window is not built yet. Use the command-line front end:"
"$ROOT/build/orvanta-cli" --help
