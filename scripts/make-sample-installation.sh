#!/usr/bin/env bash
# Makes a small Zarvell installation to try the program on: a working
# directory with the folders Zarvell keeps ("Temp", "UserFolders") and a few
# mailboxes written through the program itself.
# Usage: make-sample-installation.sh PELLOQUIN_BINARY FOLDER
set -euo pipefail
PELLOQUIN=$1
ROOT=$2

mkdir -p "$ROOT/Temp" "$ROOT/UserFolders" "$ROOT/Mail/Archive"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

add_messages() { # base, count, subject prefix
  local base=$1 count=$2 prefix=$3 i
  for ((i = 1; i <= count; i++)); do
    printf 'From: Customer %d <customer%d@example.org>\r\nSubject: %s %d\r\nDate: Tue, 15 Dec 2026 0%d:26:21 -0800\r\n' \
      "$i" "$i" "$prefix" "$i" "$((i % 10))" > "$scratch/header"
    printf 'Hello,\r\n\r\nthis is message %d of the sample mailbox.\r\n' "$i" > "$scratch/body"
    "$PELLOQUIN" add "$base" --header "$scratch/header" --body "$scratch/body" > /dev/null
  done
}

add_messages "$ROOT/Inbox" 12 "Question about order"
add_messages "$ROOT/Sent" 5 "Re: Question about order"
add_messages "$ROOT/Mail/Archive/2025" 8 "Archived request"
echo "Sample installation made in $ROOT"
