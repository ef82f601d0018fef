#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the README's pictures of the window on a virtual X server (Xvfb): a search through a
# copy of engine/ for "host", with the light palette, a dark palette, and at twice the scale.
# Then the matches window (Show Matches) of the row of RunThread.h, the window with its Search
# Options menu open after a search for the regular expression "Run(Host|Thread)\b", the preview
# of replacing "host" by "HOST" in that copy, and the message box of its undo.
#   ./scripts/screenshots.sh     writes docs/screenshot-light.png, -dark.png, -2x.png,
#                                -matches.png, -search-options.png, -preview.png and -undo.png
source "$(dirname "$0")/common.sh"
install_missing
# The picture taker is one of the tests' programs.
build "$ROOT/build" -DORVANTA_TESTS=ON --target orvanta-screenshot

sample=/tmp/orvanta/engine
rm -rf "$sample" && mkdir -p "$sample" && cp "$ROOT"/engine/*.h "$sample"/

# Xvfb picks a free display number and writes it to the descriptor given.
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
read -r display <&3
trap 'kill "$xvfb" 2>/dev/null' EXIT
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
shoot() {  # shoot NAME SCALE [dark]
  QT_SCALE_FACTOR="$2" "$ROOT/build/orvanta-screenshot" "$ROOT/docs/screenshot-$1.png" \
    "$sample/" host ${3:-}
  echo "docs/screenshot-$1.png"
}
shoot light 1
shoot dark 1 dark
shoot 2x 2
QT_SCALE_FACTOR=1 "$ROOT/build/orvanta-screenshot" "$ROOT/docs/screenshot-matches.png" \
  "$sample/" host matches RunThread.h
echo "docs/screenshot-matches.png"
QT_SCALE_FACTOR=1 "$ROOT/build/orvanta-screenshot" "$ROOT/docs/screenshot-search-options.png" \
  "$sample/" 'Run(Host|Thread)\b' menu
echo "docs/screenshot-search-options.png"
# The undo journal of the replace it writes goes to a folder of its own, not the user's.
state=$(mktemp -d)
XDG_STATE_HOME="$state" shoot preview 1 preview
XDG_STATE_HOME="$state" shoot undo 1 undo
rm -rf "$state"
