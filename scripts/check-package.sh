#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a Debian package of Orvanta: its control fields and file list (dpkg-deb), the desktop
# entry (desktop-file-validate), the AppStream metainfo (appstreamcli) and Debian's policy
# (lintian, pedantic tags and information included: no error, no hardening tag; the rest the
# docs/packaging.md lists).
#   scripts/check-package.sh PACKAGE.deb
#   scripts/check-package.sh --build BUILD-FOLDER    makes the package there first (ctest)
# Exits 77 (ctest: skipped) when a tool it needs is missing, after saying which.
# ORVANTA_UNHARDENED=1: the programs were built without Debian's hardening flags (a Debug or
# sanitizer build), so lintian's hardening tags are listed but do not fail.
set -euo pipefail

if [ "${1:-}" = "--build" ]; then
  command -v cpack >/dev/null || { echo "SKIPPED: cpack not found"; exit 77; }
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  cpack -G DEB --config "$2/CPackConfig.cmake" -B "$out" >/dev/null
  set -- "$(ls "$out"/orvanta_*.deb)"
fi
deb="$1"
for tool in dpkg-deb lintian desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool not found (Debian: apt-get install lintian desktop-file-utils appstream)"
    exit 77
  fi
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orvanta ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 1.3.0 ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
[ -n "$(field Homepage)" ] || fail "no Homepage"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "Description has no long part"
depends=$(field Depends)
for library in libc6 libstdc++6 libicu72 libqt6widgets6 qt6-qpa-plugins; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[[ "$depends" =~ libc6\ \(\>=\ [0-9.]+\) ]] || fail "Depends has no versions from dpkg-shlibdeps: $depends"

# File list.
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#')
app=$(printf '%s\n' "$files" | sed -n 's#^/usr/share/applications/\(.*\)\.desktop$#\1#p')
[ -n "$app" ] || fail "no desktop entry"
expected=(/usr/bin/orvanta /usr/bin/orvanta-cli
  "/usr/share/applications/$app.desktop" "/usr/share/metainfo/$app.metainfo.xml"
  "/usr/share/icons/hicolor/scalable/apps/$app.svg"
  /usr/share/doc/orvanta/copyright /usr/share/doc/orvanta/changelog.gz
  /usr/share/man/man1/orvanta.1.gz /usr/share/man/man1/orvanta-cli.1.gz
  /usr/share/bash-completion/completions/orvanta-cli)
for size in 16 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
done
for file in "${expected[@]}"; do
  printf '%s\n' "$files" | grep -qxF "$file" || fail "missing $file"
done
unexpected=$(printf '%s\n' "$files" | grep -v '/$' | grep -vE \
  '^/usr/(bin/orvanta(-cli)?|share/(applications|metainfo|icons/hicolor|doc/orvanta|man/man1|bash-completion/completions)/.*)$' || true)
[ -z "$unexpected" ] || fail "files outside the expected places: $unexpected"

# The desktop entry and the metainfo as installed.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked" ${out:-}' EXIT
dpkg-deb -x "$deb" "$unpacked"
entry="$unpacked/usr/share/applications/$app.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate: $entry"
grep -qx 'Exec=orvanta %f' "$entry" || fail "Exec is not 'orvanta %f'"
appstreamcli validate --no-net --pedantic "$unpacked/usr/share/metainfo/$app.metainfo.xml" \
  || fail "appstreamcli validate"
grep -qx '<project_license>MIT</project_license>' \
  <(sed 's/^ *//' "$unpacked/usr/share/metainfo/$app.metainfo.xml") || fail "metainfo: no MIT licence"

# The copyright file in Debian's machine-readable form, with the licence's text (MIT: Expat).
copyright="$unpacked/usr/share/doc/orvanta/copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "copyright is not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" && grep -q '^ Permission is hereby granted' "$copyright" \
  || fail "copyright lacks the licence or its text"

# Debian's policy: errors fail, and so do the hardening tags (hardening-no-bindnow,
# hardening-no-fortify-functions, ...: cmake/Hardening.cmake); the rest is listed.
lintian_output=$(lintian --display-info --pedantic --tag-display-limit 0 "$deb" 2>&1 || true)
printf '%s\n' "$lintian_output"
if printf '%s\n' "$lintian_output" | grep -q '^E: '; then fail "lintian reports errors"; fi
if [ -z "${ORVANTA_UNHARDENED:-}" ] && printf '%s\n' "$lintian_output" | grep -q ': hardening-'; then
  fail "lintian reports binaries without Debian's hardening"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed for $deb"
  exit 1
fi
echo "OK: $deb"
