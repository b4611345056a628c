#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. Without a
# configured Zarvell installation (see stand-ins/helper/README.md) it works on
# a sample installation in build/sample-installation, made on first use.
#   ./run.sh                  shows the commands and the sample's mailboxes
#   ./run.sh compact --all    any command, run on the installation
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLOQUIN_TESTS=OFF > /dev/null
cmake --build "$BUILD"
PELLOQUIN="$BUILD/bin/pelloquin"

config="${XDG_CONFIG_HOME:-$HOME/.config}/Quorvik/Zarvell.ini"
if [[ -z "${PELLOQUIN_ZVL_WORKDIR:-}" && ! -f "$config" ]]; then
  export PELLOQUIN_ZVL_WORKDIR="$PWD/build/sample-installation/"
  if [[ ! -d "$PELLOQUIN_ZVL_WORKDIR" ]]; then
    scripts/make-sample-installation.sh "$PELLOQUIN" "$PELLOQUIN_ZVL_WORKDIR"
  fi
  echo "Working on the sample installation $PELLOQUIN_ZVL_WORKDIR"
fi

if [[ $# -eq 0 ]]; then
  "$PELLOQUIN" --help
  echo
  exec "$PELLOQUIN" list
fi
exec "$PELLOQUIN" "$@"
