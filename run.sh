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

# Release without debug information: the first build of a fresh clone is the
# one a new user waits for. ccache, when installed, makes later ones short.
BUILD=build/release
launcher=()
if command -v ccache > /dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLOQUIN_TESTS=OFF -DPELLOQUIN_GUI=ON \
  "${launcher[@]}" > /dev/null
PELLOQUIN="$BUILD/bin/pelloquin"
WIZARD="$BUILD/bin/WizardPelloquin"

has_display() { [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; }

# Only what the command needs: the command line with the libraries it loads
# from its own folder (the start-up helper, the converter), which is also
# what "cmake --install" then installs; the wizard only when it is started.
targets=(pelloquin jxw2k boxshift)
if [[ $# -eq 0 ]] && has_display; then
  targets=(WizardPelloquin pelloquin)
fi
echo "Building ${targets[*]} in $BUILD"
cmake --build "$BUILD" --target "${targets[@]}"

config="${XDG_CONFIG_HOME:-$HOME/.config}/Quorvik/Zarvell.ini"
if [[ -z "${PELLOQUIN_ZVL_WORKDIR:-}" && ! -f "$config" ]]; then
  sample="$PWD/build/sample-installation"
  export PELLOQUIN_ZVL_WORKDIR="$sample/"
  # Templates migrated on the sample are registered beside it, not for the user.
  export PELLOQUIN_REGISTRY_FILE="${PELLOQUIN_REGISTRY_FILE:-$sample-registry.reg}"
  scripts/make-sample-installation.sh "$PELLOQUIN" "$sample" > /dev/null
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
