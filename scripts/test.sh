#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite three times:
# a plain build, a build under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

echo "== Build and tests"
configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 600

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DSONORELLE_BENCHMARKS=OFF \
  -DSONORELLE_SANITIZE=address,undefined
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900

echo "== Threaded tests under ThreadSanitizer"
configure_and_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONORELLE_BENCHMARKS=OFF \
  -DSONORELLE_SANITIZE=thread
ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 900 -L threaded
