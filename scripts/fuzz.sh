#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a while.
#   ./scripts/fuzz.sh                 20 seconds per target (ORVANTA_FUZZ_SECONDS to change)
#   ./scripts/fuzz.sh FuzzLoadSave    one target
# New inputs go to build-fuzz/corpus/<target>/ (the seeds in tests/fuzz/corpus/ are only read);
# a finding is written to build-fuzz/findings/ and ends the script with exit 1. Keep each one
# as a GoogleTest case in tests/ once it is mended.
source "$(dirname "$0")/common.sh"
CLANG="${ORVANTA_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}"
if [ -z "$CLANG" ]; then
  echo "fuzz: skipped, no clang++ (Debian package clang-14)"
  exit 0
fi
seconds="${ORVANTA_FUZZ_SECONDS:-20}"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(FuzzLoadBytes FuzzReplaceInLine FuzzLoadSave)
dir="$ROOT/build-fuzz"
build "$dir" -DCMAKE_CXX_COMPILER="$CLANG" -DORVANTA_SANITIZE=fuzzer -DORVANTA_WINDOW=OFF \
  -DORVANTA_BENCH=OFF -DORVANTA_TESTS=OFF --target "${targets[@]}"
mkdir -p "$dir/findings"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t"
  log="$dir/$t.log"
  if ! "$dir/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/findings/$t-" \
      "$dir/corpus/$t" "$ROOT/tests/fuzz/corpus/$t" >"$log" 2>&1; then
    echo "fuzz: $t found a fault, see $log and $dir/findings/"
    tail -n 30 "$log"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $t ${runs:-?} executions in ${seconds} s"
done
exit $status
