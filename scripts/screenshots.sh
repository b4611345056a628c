#!/usr/bin/env bash
# Renders each page of the wizard offscreen into PNG files, shown in the
# README: the welcome page, the processing page for Compact with the sample
# installation's red mailbox, the same page after the compact ran, and the
# migration page after an older mailbox was migrated. The runs work on a
# fresh copy of the sample installation, never on a real one.
#   scripts/screenshots.sh [OUTPUT_FOLDER]   (default src/ui/help/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
OUTPUT=${1:-src/ui/help/screenshots}

scripts/install-deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLOQUIN_TESTS=OFF -DPELLOQUIN_GUI=ON > /dev/null
cmake --build "$BUILD" --target pelloquin wizard_screenshots

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
scripts/make-sample-installation.sh "$BUILD/bin/pelloquin" "$scratch/sample" > /dev/null
mkdir -p "$OUTPUT"
QT_QPA_PLATFORM=offscreen PELLOQUIN_REGISTRY_FILE="$scratch/registry.reg" \
  "$BUILD/bin/wizard_screenshots" "$scratch/sample/" "$scratch/sample-older-version/Mail/Old Inbox.qbx" "$OUTPUT"
