#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Idempotent: does nothing when every package is present.
set -euo pipefail

# libinih-dev: the stand-in start-up helper reads Zarvell's settings file with
# it. bash-completion: the completion's tests source it, as an interactive
# shell does. The installation's test checks what it installs with
# desktop-file-validate, appstreamcli and systemd-analyze.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  uuid-dev libcli11-dev nlohmann-json3-dev libinih-dev libunistring-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  xvfb xdotool fonts-dejavu-core xdg-utils bash-completion
  desktop-file-utils appstream systemd
  clang clang-format clang-tidy
)
if [[ $# -gt 0 ]]; then
  PACKAGES+=("$@")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
