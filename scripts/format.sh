#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Keeps the C++ sources in the shape .clang-format gives them, with clang-format-14.
#   ./scripts/format.sh            rewrites every file that differs
#   ./scripts/format.sh --check    rewrites nothing: lists the files that differ and exits 1 if any does
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CLANG_FORMAT="${ORVANTA_CLANG_FORMAT:-clang-format-14}"
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "format: $CLANG_FORMAT not found (Debian package clang-format-14)" >&2
  exit 2
fi
check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

cd "$ROOT"
mapfile -t files < <(find platform engine window cli tests bench \
  -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
if [ "$check" -eq 0 ]; then
  "$CLANG_FORMAT" -i --style=file "${files[@]}"
  exit 0
fi
# One run over every file; each place that differs is reported as FILE:LINE:COL: error: ...
mapfile -t differ < <("$CLANG_FORMAT" --dry-run --Werror --style=file "${files[@]}" 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | uniq)
if [ ${#differ[@]} -gt 0 ]; then
  echo "format: ${#differ[@]} file(s) differ from .clang-format (./scripts/format.sh rewrites them):"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "format: all ${#files[@]} files follow .clang-format"
