#!/usr/bin/env bash
# Makes a Zarvell installation to try the program on, showing every option
# at work:
#   FOLDER/                     the working directory, with "Temp" and
#                               "UserFolders", nested mail folders, mailboxes
#                               holding messages marked as deleted, and
#                               Mail/Newsletters, whose data file is over the
#                               compaction threshold (shown red and checked)
#   FOLDER-older-version/       an older Zarvell installation: templates with
#                               their settings files, and an older mailbox
#                               data file under Mail/, to migrate
# All mailboxes are written through the program itself. The folders are
# remade when they come from an older version of this script, and left
# alone otherwise.
# Usage: make-sample-installation.sh PELLOQUIN_BINARY FOLDER
set -euo pipefail
PELLOQUIN=$1
ROOT=${2%/}
OLD="$ROOT-older-version"
VERSION=2
MARKER="$ROOT/.sample-version"

if [[ -f "$MARKER" && "$(cat "$MARKER")" == "$VERSION" ]]; then
  exit 0
fi
rm -rf "$ROOT" "$OLD"
mkdir -p "$ROOT/Temp" "$ROOT/UserFolders/Projects" "$ROOT/Mail/Archive/2024" "$OLD/Mail"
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

# Marks records of a mailbox as deleted, as Zarvell does: the byte after the
# record's marker (eight bytes 0xB1) in the index file. Records count from 0.
mark_deleted() { # base, record...
  local index="$1.qoc" n
  shift
  local offsets
  mapfile -t offsets < <(LC_ALL=C grep -obUaP '\xB1{8}' "$index" | cut -d: -f1)
  for n in "$@"; do
    printf '\x01' | dd of="$index" bs=1 seek=$((offsets[n] + 8)) conv=notrunc status=none
  done
}

add_messages "$ROOT/Inbox" 12 "Question about order"
mark_deleted "$ROOT/Inbox" 2 6 9
add_messages "$ROOT/Sent" 5 "Re: Question about order"
mark_deleted "$ROOT/Sent" 1
add_messages "$ROOT/Mail/Archive/2025" 8 "Archived request"
add_messages "$ROOT/Mail/Archive/2024/Customers" 4 "Customer file"
add_messages "$ROOT/UserFolders/Projects/Launch" 3 "Launch plan"

# Six newsletters of 8 MiB, three of them deleted: 48 MiB before compaction,
# about half after.
head -c $((8 << 20)) \
  < <(yes 'This line of the newsletter is here to make the mailbox large enough to need compaction.') \
  > "$scratch/newsletter"
for i in 1 2 3 4 5 6; do
  printf 'From: News <news@example.org>\r\nSubject: Newsletter %d\r\nDate: Mon, 0%d Dec 2026 08:00:00 +0100\r\n' \
    "$i" "$i" > "$scratch/header"
  "$PELLOQUIN" add "$ROOT/Mail/Newsletters" --header "$scratch/header" --body "$scratch/newsletter" > /dev/null
done
mark_deleted "$ROOT/Mail/Newsletters" 0 2 4

# The older version: two templates with their settings files, and a mailbox
# data file in its own format (the signature, then one block per message).
printf 'Prd_Name = OUTLOOK2000.PRD\r\nPrd_Settings = Default\r\nSubject: Thank you for your message\r\nDear customer,\r\nthank you for writing to us.\r\n' \
  > "$OLD/Reply.qtf"
printf '[Settings]\r\nSignature=Customer Service\r\n' > "$OLD/DefaultOUTLOOK2000.qpi"
printf 'Prd_Name = EXCEL2002.PRD\r\nPrd_Settings = Report\r\nSubject: Your monthly report\r\nPlease find your report attached.\r\n' \
  > "$OLD/Monthly report.qtf"
printf '[Settings]\r\nSheet=Summary\r\n' > "$OLD/ReportEXCEL2002.qpi"
{
  printf '1111111111111111111111111'
  for i in 1 2 3 4; do
    printf '\r\n\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1<qv-header>From: Old friend %d <friend%d@example.org>\r\nSubject: From the old version %d\r\n<\\qv-header><qv-body>Kept since the old days, message %d.\r\n<\\qv-body>' \
      "$i" "$i" "$i" "$i"
  done
} > "$OLD/Mail/Old Inbox.qbx"

echo "$VERSION" > "$MARKER"
echo "Sample installation made in $ROOT/ (older version in $OLD/)"
