#!/usr/bin/env bash
# Installs what is missing, builds under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

BUILD=build/asan
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLOQUIN_SANITIZE=ON -DPELLOQUIN_TESTS=ON -DPELLOQUIN_GUI=ON
cmake --build "$BUILD"
PELLOQUIN_LINT_BUILD="$BUILD" scripts/lint.sh
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"
tests/crash-trials.sh 10 "" "$BUILD/bin/pelloquin"
