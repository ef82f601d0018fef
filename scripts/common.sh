# SPDX-License-Identifier: MIT
# Shared by the scripts: install what is missing, then configure and build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What the window and orvanta-cli need to build and start (run.sh): the compiler, CMake, ICU,
# RE2, xxHash, Qt Widgets with its platform plugins, and a font for the window's text where no desktop
# brings one.
WINDOW_PACKAGES=(build-essential cmake pkg-config libicu-dev libre2-dev libxxhash-dev qt6-base-dev libgl-dev
  libglx-dev fonts-dejavu-core)
# What the tests, the benchmarks, the fuzzing, the fault suite and the checks of the package, the
# desktop files, the manual pages and the format need on top (test.sh).
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev xdg-utils groff-base
  dpkg-dev lintian desktop-file-utils appstream strace acl python3 clang-14 clang-format-14
  xvfb at-spi2-core python3-pyatspi patch libcap2-bin e2fsprogs util-linux)
PACKAGES=("${WINDOW_PACKAGES[@]}" "${TEST_PACKAGES[@]}")

# install_packages PACKAGE...: installs those of the packages named that are missing (apt-get).
install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# install_missing [PACKAGE...]: everything the scripts use (PACKAGES), and the packages named.
install_missing() { install_packages "${PACKAGES[@]}" "$@"; }

# build DIR [CMAKE_ARG...] [--target TARGET...]: configures DIR (RelWithDebInfo, through ccache
# where it is installed) with the arguments given, then builds the targets named, or all.
build() {
  local dir="$1"; shift
  local configure=() targets=()
  while [ $# -gt 0 ]; do
    if [ "$1" = --target ]; then
      shift
      targets=(--target "$@")
      break
    fi
    configure+=("$1")
    shift
  done
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${configure[@]}" >/dev/null
  cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
}
