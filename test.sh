#!/usr/bin/env bash
# Installs what is missing, builds under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

# The sources of each library and test program are compiled in batches of
# eight, one compiler run each: a file alone spends most of its time on the
# headers it shares with its neighbours (the command line's parser, JSON,
# GoogleTest, Qt), so a batch costs little more than one file. Names local
# to a file must therefore be distinct within its folder, which this build
# checks.
BUILD=build/asan
options=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLOQUIN_SANITIZE=ON -DPELLOQUIN_TESTS=ON -DPELLOQUIN_GUI=ON)
cmake -S . -B "$BUILD" "${options[@]}" -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8
cmake --build "$BUILD"
# clang-tidy needs each file's own compile command, which a batched build
# does not record: it reads those of the same build configured file by file
# (configured only, never built).
cmake -S . -B build/lint "${options[@]}" -DCMAKE_UNITY_BUILD=OFF > /dev/null
PELLOQUIN_LINT_BUILD=build/lint scripts/lint.sh
# The leak checker's tracking of thread-local storage reached through
# __tls_get_addr crashes it at the exit of a Qt test program that loaded
# image plugins ("Tracer caught signal 11"), with this system's C library:
# it stays off. What it would add is only fewer false leak reports.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"
tests/crash-trials.sh 10 "" "$BUILD/bin/pelloquin"
