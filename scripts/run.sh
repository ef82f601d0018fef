#!/usr/bin/env bash
# Installs what is missing, builds and starts the Orvanta window.
source "$(dirname "$0")/common.sh"
install_missing
build "$ROOT/build" -DORVANTA_TESTS=OFF -DORVANTA_BENCH=OFF
if [ -x "$ROOT/build/orvanta" ]; then
  exec "$ROOT/build/orvanta" "$@"
fi
echo "The window is not built yet. Use the command-line front end:"
"$ROOT/build/orvanta-cli" --help
