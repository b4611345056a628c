#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. Without a
# configured Zarvell installation (see stand-ins/helper/README.md) it works on
# a sample installation in build/sample-installation, made on first use.
#   ./run.sh                  starts the wizard (without a display: lists the
#                             installation's mailboxes instead)
#   ./run.sh compact --all    any command of the command line, run on the
#                             installation
set -euo pipefail
cd "$(dirname "$0")"

# Everything before the program itself talks on standard error, so that
# "./run.sh list --json | jq" sees only the program's output.
exec 3>&1 1>&2

scripts/install-deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLOQUIN_TESTS=OFF -DPELLOQUIN_GUI=ON > /dev/null
PELLOQUIN="$BUILD/bin/pelloquin"
WIZARD="$BUILD/bin/WizardPelloquin"

has_display() { [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; }

if [[ $# -eq 0 ]] && has_display; then
  cmake --build "$BUILD" --target pelloquin WizardPelloquin
else
  cmake --build "$BUILD" --target pelloquin jxw2k boxshift
fi

config="${XDG_CONFIG_HOME:-$HOME/.config}/Quorvik/Zarvell.ini"
if [[ -z "${PELLOQUIN_ZVL_WORKDIR:-}" && ! -f "$config" ]]; then
  sample="$PWD/build/sample-installation"
  export PELLOQUIN_ZVL_WORKDIR="$sample/"
  # Templates migrated on the sample are registered beside it, not for the user.
  export PELLOQUIN_REGISTRY_FILE="${PELLOQUIN_REGISTRY_FILE:-$sample-registry.reg}"
  scripts/make-sample-installation.sh "$PELLOQUIN" "$sample"
  echo "Working on the sample installation $sample/ (older version: $sample-older-version/)"
fi

exec 1>&3 3>&-
if [[ $# -eq 0 ]]; then
  if has_display; then
    exec "$WIZARD"
  fi
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set), so no wizard; the mailboxes of the installation:" >&2
  exec "$PELLOQUIN" list
fi
exec "$PELLOQUIN" "$@"
