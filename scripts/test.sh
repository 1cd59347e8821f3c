#!/usr/bin/env bash
# Installs what is missing, builds the plain and the sanitized trees, and runs every test in both.
# The last lines are CTest's summary of the sanitized run; the script fails when either run fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

build_tree() { # name, extra cmake options...
  local tree=$1 begun=$SECONDS; shift
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_WERROR=ON "$@" >/dev/null
  cmake --build "$tree" -j "$jobs"
  echo "== built $tree in $((SECONDS - begun)) s"
}

build_tree build
build_tree build-asan -DTAVRIN_SANITIZE=ON

status=0
echo "== tests: plain build"
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
echo "== tests: AddressSanitizer + UndefinedBehaviorSanitizer build"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
exit $status
