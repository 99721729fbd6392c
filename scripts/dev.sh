#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine for the package and runs its jobs.
#   scripts/dev.sh run     build, then install into a fresh demonstration root and show it
#   scripts/dev.sh test    build, then run every test
#   scripts/dev.sh asan    build with AddressSanitizer/UBSan and run every test
#   scripts/dev.sh setup   only install what is missing, configure and build
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
          libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev nlohmann-json3-dev zlib1g-dev qt6-base-dev libgl-dev xdg-utils fonts-dejavu-core
          qt6-translations-l10n fonts-noto-cjk
          sqlite3 cups-client cups-daemon libcups2-dev
          dpkg-dev lintian help2man desktop-file-utils librsvg2-bin
          xvfb xauth x11-utils)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run this script as root once, or: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null || true
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

build() {
  local preset=$1
  install_packages
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
}

case "${1:-}" in
  setup)
    build default
    ;;
  run)
    build default
    root="$top/build/demo-root"
    rm -rf "$root"
    export KLM71_ROOT="$root" KLM71_ADMIN=1
    bin="$top/build/default/bin"
    set -x
    "$bin/klm71" install
    "$bin/klm71" printer add "Koravel LM-7100" --port COM1:
    "$bin/klm71" printer show "Koravel LM-7100"
    "$bin/klm71" caps "Koravel LM-7100" DC_PAPERNAMES
    "$bin/klm71" devmode merge "Koravel LM-7100" --request-paper 366 --request-cut every --out "$root/job.devmode"
    "$bin/klm71" query "Koravel LM-7100" --devmode "$root/job.devmode"
    data="$root/spool/drivers/x64/3"
    "$data/KLM71cv" "$data/klm71ad.qmd" "$root/pdt15.bin"
    "$bin/klm71" cups ppd "Koravel LM-7100" --out "$root/lm7100.ppd"
    head -n 12 "$root/lm7100.ppd"
    cupstestppd "$root/lm7100.ppd" || true
    set +x
    echo "Registration command file: $(stat -c %s "$root/pdt15.bin") bytes"
    echo "Machine root: $root"
    ;;
  test)
    build default
    ctest --preset default
    ;;
  asan)
    build asan
    # fontconfig (under Qt) keeps caches for the process's life; LeakSanitizer
    # would report them as ours.
    LSAN_OPTIONS="suppressions=$top/cmake/testing/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" ctest --preset asan
    ;;
  *)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
