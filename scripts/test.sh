#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds and runs every test with ctest.
#   ./scripts/test.sh           the normal build in build/ (the fault suite included, label
#                               faults), a short fuzzing run (scripts/fuzz.sh), then the check
#                               that every source file follows .clang-format (scripts/format.sh)
#   ./scripts/test.sh --asan    address and undefined-behaviour sanitizers, in build-asan/
#   ./scripts/test.sh --tsan    thread sanitizer over the Qt-free code, in build-tsan/
source "$(dirname "$0")/common.sh"
mode="${1:-}"
install_missing
export QT_QPA_PLATFORM=offscreen
case "$mode" in
  "")
    # With the tests and benchmarks also where run.sh made build/ without them.
    build "$ROOT/build" -DORVANTA_TESTS=ON -DORVANTA_BENCH=ON
    ctest --test-dir "$ROOT/build" --output-on-failure -j 2
    # A short libFuzzer run of every target (clang, its own build in build-fuzz/).
    "$ROOT/scripts/fuzz.sh"
    "$ROOT/scripts/format.sh" --check ;;
  --asan)
    build "$ROOT/build-asan" -DORVANTA_SANITIZE=address -DORVANTA_BENCH=OFF
    # The package test only packs the binaries: built with the sanitizers it checks nothing more.
    ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$ROOT/build-asan" --output-on-failure -j 2 \
      -LE package ;;
  --tsan)
    build "$ROOT/build-tsan" -DORVANTA_SANITIZE=thread -DORVANTA_WINDOW=OFF -DORVANTA_BENCH=OFF
    TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$ROOT/build-tsan" --output-on-failure -j 2 ;;
  *) echo "usage: $0 [--asan|--tsan]" >&2; exit 2 ;;
esac
