#!/usr/bin/env bash
# Real crashes: kills compact, repair and clean runs of the built program with
# SIGKILL at random moments, runs the same command line again, and checks
# that no message was lost, damaged or duplicated, that every mailbox is still
# listed, and that no restore note or hidden copy is left behind.
#
#   tests/crash-trials.sh [TRIALS] [SEED] [PELLOQUIN]
#
# TRIALS defaults to 200; SEED (empty: one is picked) makes the commands and
# the moments of the kills repeatable and is printed; PELLOQUIN is the program
# to try (default: build/asan/bin/pelloquin). Builds nothing. Prints one
# summary line; exits 1 when any trial lost something, 2 on bad usage.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
TRIALS="${1:-200}"
SEED="${2:-}"
PELLOQUIN="${3:-$ROOT/build/asan/bin/pelloquin}"
if [[ -z "$SEED" ]]; then
  SEED=$(( $(date +%s%N) % 1000000007 ))
fi
if ! [[ "$TRIALS" =~ ^[0-9]+$ && "$SEED" =~ ^[0-9]+$ ]] || [[ ! -x "$PELLOQUIN" ]]; then
  echo "usage: $0 [TRIALS] [SEED] [PELLOQUIN]  (no program at $PELLOQUIN?)" >&2
  exit 2
fi
RANDOM=$(( SEED % 32768 ))
echo "crash trials: seed $SEED, $TRIALS trials of $PELLOQUIN"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/pelloquin-crash-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
# The start-up helper must not find a working directory of the machine's user.
export XDG_CONFIG_HOME="$WORK/config" PELLOQUIN_ZVL_WORKDIR=""
mkdir -p "$XDG_CONFIG_HOME"

PRISTINE="$WORK/pristine"
WD="$WORK/wd"
# name:messages; every mailbox's first message is marked deleted.
MAILBOXES=(Inbox:6 Mail/Sent:4 Mail/Old/Archive:5)
# Bytes of each message body: enough that a run takes a while to be caught in.
BODY_SIZE=20000
# Where an index file's first record keeps its deleted flag: behind the
# 77-byte index header and the record's 8-byte marker.
FIRST_DELETED_FLAG=85
BACKUP_FOLDER="UserFolders/Template_Mailbox_Backup"

NAMES=()
for entry in "${MAILBOXES[@]}"; do NAMES+=("${entry%%:*}"); done

# One line per message of the mailbox at $1 (a base path): its body and its
# attachments as "show --json" prints them; nothing when it cannot be shown.
messages() {
  "$PELLOQUIN" show "$1" --json 2>/dev/null |
    sed -E 's/.*"body":"([^"]*)","attachments":\[(.*)\]\}$/\1|\2/' || true
}

make_installation() {
  mkdir -p "$PRISTINE/Temp" "$PRISTINE/UserFolders"
  printf 'From: crash@example.org\r\nSubject: trial' >"$WORK/header"
  local entry name count n
  for entry in "${MAILBOXES[@]}"; do
    name="${entry%%:*}"
    count="${entry##*:}"
    mkdir -p "$(dirname "$PRISTINE/$name")"
    for ((n = 1; n <= count; n++)); do
      { printf '%s-%d-' "$name" "$n"; head -c "$BODY_SIZE" /dev/zero | tr '\0' x; } >"$WORK/body"
      local attach=()
      if ((n % 2 == 0)); then
        printf 'attachment of %s %d' "$name" "$n" >"$WORK/attach"
        attach=(--attach "$WORK/attach")
      fi
      "$PELLOQUIN" add "$PRISTINE/$name" --header "$WORK/header" --body "$WORK/body" "${attach[@]}" >/dev/null
    done
    printf '\x01' | dd of="$PRISTINE/$name.qoc" bs=1 seek="$FIRST_DELETED_FLAG" conv=notrunc status=none
  done
}

# What each mailbox must hold after each command: the live messages, and all
# of them after a repair (it brings deleted messages back).
declare -A LIVE ALL
remember_expected() {
  local name
  for name in "${NAMES[@]}"; do
    LIVE[$name]="$(messages "$PRISTINE/$name")"
    if [[ -z "${LIVE[$name]}" ]]; then
      echo "crash trials: the installation could not be made" >&2
      exit 1
    fi
    # The deleted first message, without attachments, is the data file's first block.
    ALL[$name]="$name-1-$(head -c "$BODY_SIZE" /dev/zero | tr '\0' x)|"$'\n'"${LIVE[$name]}"
  done
}

# The command line of operation $1 over every mailbox, in CMD.
set_command() {
  CMD=("$1" --workdir "$WD" --yes)
  [[ "$1" == clean ]] || CMD+=(--no-backup)
  CMD+=("${NAMES[@]}")
}

# Problems with the installation after command $1, one per line; none when
# every message is where it belongs.
check() {
  local op="$1" name expected copy found listed
  listed="$("$PELLOQUIN" list --workdir "$WD" --option "$op" --json 2>&1 || true)"
  if grep -q '"kind":"waiting"' <<<"$listed"; then
    echo "a mailbox is still waiting to be restored: $(grep '"kind":"waiting"' <<<"$listed")"
  fi
  for name in "${NAMES[@]}"; do
    grep -q "\"kind\":\"mailbox\",\"name\":\"${name##*/}\",\"path\":\"$name\"" <<<"$listed" ||
      echo "$name is not listed"
    case "$op" in
      compact) expected="${LIVE[$name]}" ;;
      repair) expected="${ALL[$name]}" ;;
      clean) expected="" ;;
    esac
    if [[ "$(messages "$WD/$name")" != "$expected" ]]; then
      echo "$name holds $(messages "$WD/$name" | cut -c1-20 | tr '\n' ' ')instead of $(cut -c1-20 <<<"$expected" | tr '\n' ' ')"
    fi
    if [[ "$op" == clean ]]; then
      found=""
      for copy in "$WD/$BACKUP_FOLDER/${name##*/}"*.qbx; do
        [[ -e "$copy" && "${copy##*/}" =~ ^${name##*/}[0-9]*\.qbx$ ]] || continue
        [[ "$(messages "${copy%.qbx}")" == "${LIVE[$name]}" ]] && found=1
      done
      [[ -n "$found" ]] || echo "no copy in $BACKUP_FOLDER holds the messages of $name"
    fi
  done
  find "$WD" \( -name '*.restore' -o -name '.pelloq-*' \) -printf 'left behind: %p\n'
}

# Milliseconds one unkilled run of each command takes: the kills fall within.
declare -A DURATION
calibrate() {
  local op start
  for op in compact repair clean; do
    rm -rf "$WD" && cp -a "$PRISTINE" "$WD"
    start=$(date +%s%N)
    set_command "$op"
    "$PELLOQUIN" "${CMD[@]}" >/dev/null 2>&1 || true
    DURATION[$op]=$(( ($(date +%s%N) - start) / 1000000 + 1 ))
  done
}

make_installation
remember_expected
calibrate

OPS=(compact repair clean)
declare -A RAN KILLED
lost=0
for ((trial = 1; trial <= TRIALS; trial++)); do
  op="${OPS[RANDOM % 3]}"
  delay=$(( (RANDOM * 32768 + RANDOM) % DURATION[$op] ))
  rm -rf "$WD" && cp -a "$PRISTINE" "$WD"
  set_command "$op"
  "$PELLOQUIN" "${CMD[@]}" >"$WORK/killed.out" 2>&1 &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$?
  # 128 + SIGKILL: it was still running.
  if ((status == 137)); then
    KILLED[$op]=$(( ${KILLED[$op]:-0} + 1 ))
  fi
  RAN[$op]=$(( ${RAN[$op]:-0} + 1 ))

  if ! "$PELLOQUIN" "${CMD[@]}" >"$WORK/again.out" 2>&1; then
    problems="the run after the kill failed: $(tr '\n' ' ' <"$WORK/again.out")"$'\n'
  else
    problems=""
  fi
  problems+="$(check "$op")"
  if [[ -n "$problems" ]]; then
    lost=$((lost + 1))
    echo "trial $trial: $op killed after ${delay} ms:" >&2
    echo "  ${problems//$'\n'/$'\n'  }" >&2
  fi
done

summary=""
for op in "${OPS[@]}"; do
  summary+=" $op ${RAN[$op]:-0} (${KILLED[$op]:-0} killed mid-run, run ${DURATION[$op]} ms),"
done
echo "crash trials: $TRIALS trials, seed $SEED:${summary%,}; $lost with a loss"
[[ "$lost" -eq 0 ]]
