#!/usr/bin/env bash
# Builds in Release and runs the benchmarks. Each figure is printed as a ratio
# against a floor measured in the same run, since these machines are noisy;
# the repetitions of a figure and of its floor run interleaved in random
# order, so that a slow spell of the machine weighs on both alike.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLOQUIN_TESTS=OFF -DPELLOQUIN_BENCH=ON
cmake --build "$BUILD"
# Every benchmark runs, whatever an earlier one found; the exit status says
# whether any goal was missed.
status=0
for b in "$BUILD"/bin/bench_*; do
  echo "== $(basename "$b")"
  "$b" --benchmark_enable_random_interleaving=true "$@" || status=1
done
exit "$status"
