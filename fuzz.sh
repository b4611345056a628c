#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer, every library instrumented,
# and runs each target in rounds until a round adds no coverage (or a bound is
# reached). New inputs that add coverage are merged, minimised, into the
# repository's seed corpora (fuzz/corpus/<target>), which ./test.sh replays.
# A crash, leak, timeout or out-of-memory input is kept in
# fuzz/crashes/<target>/ and makes the script exit with status 1.
set -euo pipefail
cd "$(dirname "$0")"

ALL_TARGETS=(mailbox parser repair converter template)
# Largest input per target: repair reads data files in 10,240-byte chunks, so
# its inputs must be able to span several of them; the others find their
# paths in small inputs, and small inputs keep executions per second high.
declare -A MAX_LEN=([mailbox]=4096 [parser]=2048 [repair]=24576 [converter]=4096 [template]=2048)

ROUND=60
MAX_ROUNDS=10
MAX_TIME=600
BUILD=build/fuzz
MERGE=1

usage() {
  cat <<EOF
Usage: ./fuzz.sh [OPTIONS] [TARGET...]
Fuzzes each TARGET (default: all of ${ALL_TARGETS[*]}) until a round adds no
coverage, then merges new interesting inputs into fuzz/corpus/TARGET.

  --round SECONDS     length of one round (default $ROUND)
  --max-rounds N      rounds per target at most (default $MAX_ROUNDS)
  --max-time SECONDS  fuzzing time per target at most (default $MAX_TIME)
  --build-dir DIR     the fuzz build folder (default $BUILD)
  --no-merge          leave the repository corpora as they are
  -h, --help          this text

Exit status: 0 when no target failed, 1 when one crashed, leaked, hung or ran
out of memory (its input is kept in fuzz/crashes/TARGET/), 2 on bad usage.
EOF
}

TARGETS=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --round) ROUND="${2:-}"; shift $(( $# > 1 ? 2 : 1 )) ;;
    --max-rounds) MAX_ROUNDS="${2:-}"; shift $(( $# > 1 ? 2 : 1 )) ;;
    --max-time) MAX_TIME="${2:-}"; shift $(( $# > 1 ? 2 : 1 )) ;;
    --build-dir)
      [[ $# -gt 1 ]] || { echo "--build-dir needs a folder" >&2; exit 2; }
      BUILD="$2"; shift 2 ;;
    --no-merge) MERGE=0; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    *)
      if [[ " ${ALL_TARGETS[*]} " != *" $1 "* ]]; then
        echo "unknown target: $1 (targets: ${ALL_TARGETS[*]})" >&2
        exit 2
      fi
      TARGETS+=("$1"); shift ;;
  esac
done
[[ ${#TARGETS[@]} -eq 0 ]] && TARGETS=("${ALL_TARGETS[@]}")
for value in "$ROUND" "$MAX_ROUNDS" "$MAX_TIME"; do
  if ! [[ "$value" =~ ^[1-9][0-9]*$ ]]; then
    echo "round length, round count and time must be positive whole numbers" >&2
    exit 2
  fi
done

# libFuzzer's runtime is only recommended by clang's packages, so it is named here.
scripts/install-deps.sh libclang-rt-dev llvm

LAUNCHER=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Optimised a little, as libFuzzer advises, but with assertions and full
# debug information for readable reports.
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
  -DPELLOQUIN_FUZZ=ON -DPELLOQUIN_SANITIZE=OFF -DPELLOQUIN_TESTS=OFF -DPELLOQUIN_GUI=OFF \
  "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD" --target "${TARGETS[@]/#/fuzz_}"

if ! command -v llvm-symbolizer >/dev/null; then
  for candidate in /usr/lib/llvm-*/bin/llvm-symbolizer; do
    [[ -x "$candidate" ]] && export ASAN_SYMBOLIZER_PATH="$candidate"
  done
fi
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The value of a "name: number" field in a libFuzzer status line.
field() { sed -n "s/.*[[:space:]]$1:[[:space:]]*\([0-9]*\).*/\1/p" <<<"$2"; }

SUMMARY=()
FAILED=0
for target in "${TARGETS[@]}"; do
  binary="$BUILD/bin/fuzz_$target"
  seeds="fuzz/corpus/$target"
  work="$BUILD/fuzz-work/$target"
  crashes="fuzz/crashes/$target"
  mkdir -p "$work" "$crashes" "$seeds"
  rounds=0 executions=0 seconds=0 start_cov="" cov=0 ft=0 best_cov=0 best_ft=0 result=ok

  while (( rounds < MAX_ROUNDS && seconds < MAX_TIME )); do
    length=$(( ROUND < MAX_TIME - seconds ? ROUND : MAX_TIME - seconds ))
    log="$work.round$(( rounds + 1 )).log"
    echo "== $target: round $(( rounds + 1 )) ($length s)"
    began=$(date +%s)
    status=0
    # New inputs go into the first folder; the repository's seeds are only read.
    "$binary" -max_total_time="$length" -max_len="${MAX_LEN[$target]}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "$seeds" >"$log" 2>&1 || status=$?
    seconds=$(( seconds + $(date +%s) - began ))
    rounds=$(( rounds + 1 ))

    inited=$(grep -a 'INITED' "$log" | tail -n 1 || true)
    last=$(grep -a -E '^#[0-9]+[[:space:]]+(DONE|NEW|REDUCE|pulse|RELOAD)' "$log" | tail -n 1 || true)
    [[ -z "$start_cov" ]] && start_cov=$(field cov "$inited")
    round_start=$(field cov "$inited")
    cov=$(field cov "$last"); cov=${cov:-${round_start:-0}}
    ft=$(field ft "$last"); ft=${ft:-0}
    # A round may load the corpus to slightly less than the last one reached.
    (( cov > best_cov )) && best_cov=$cov
    (( ft > best_ft )) && best_ft=$ft
    ran=$(sed -n 's/^stat::number_of_executed_units:[[:space:]]*//p' "$log" | tail -n 1)
    executions=$(( executions + ${ran:-0} ))
    echo "   cov: ${round_start:-?} -> ${cov:-?}  ft: $ft"

    if (( status != 0 )); then
      result="FAILED (exit $status)"
      FAILED=1
      echo "   $target failed; its input and report:"
      grep -a -E '^(==[0-9]+==ERROR|SUMMARY|fuzz check failed|artifact_prefix|Test unit written)' "$log" | sed 's/^/     /' || true
      echo "     full log: $log"
      break
    fi
    # A round that reached nothing new: more rounds would find little more.
    if [[ -n "$round_start" && "$cov" == "$round_start" ]]; then
      break
    fi
  done

  added=0
  if (( MERGE )); then
    before=$(find "$seeds" -type f | wc -l)
    # Only inputs that reach new code are kept (hit counts are not told
    # apart), so the repository gets a few dozen seeds, not every variant.
    "$binary" -merge=1 -use_counters=0 -max_len="${MAX_LEN[$target]}" -timeout=10 -rss_limit_mb=2048 "$seeds" "$work" \
      >"$work.merge.log" 2>&1 || echo "   merging $target's inputs failed; see $work.merge.log"
    added=$(( $(find "$seeds" -type f | wc -l) - before ))
  fi
  rate=$(( seconds > 0 ? executions / seconds : executions ))
  SUMMARY+=("$(printf '%-10s %6s %12s %8s %11s %8s %9s  %s' "$target" "$rounds" "$executions" "$rate" \
    "${start_cov:-?}->$best_cov" "$best_ft" "$added" "$result")")
  rmdir "$crashes" 2>/dev/null || true
done
rmdir fuzz/crashes 2>/dev/null || true

echo
printf '%-10s %6s %12s %8s %11s %8s %9s  %s\n' target rounds executions exec/s cov ft new-seeds result
printf '%s\n' "${SUMMARY[@]}"
exit "$FAILED"
