#!/usr/bin/env bash
# Builds the Debian package and proves it: a Release build, "cpack -G DEB",
# lintian, desktop-file-validate, appstreamcli validate and
# systemd-analyze verify on what it holds; then installs it with dpkg, starts
# /usr/bin/pelloquin --version and the wizard (on Qt's offscreen platform),
# and removes it again. Needs root (or sudo) for dpkg; installs the checking
# tools when missing. Prints the package's path at the end.
#   scripts/package.sh            build, check, install, start, remove
#   scripts/package.sh --keep     the same, leaving the package installed
set -euo pipefail
cd "$(dirname "$0")/.."

keep=false
[[ "${1:-}" == --keep ]] && keep=true

scripts/install-deps.sh lintian desktop-file-utils appstream dpkg-dev systemd file
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

# The build ./run.sh makes, built whole.
BUILD=build/release
launcher=()
if command -v ccache > /dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLOQUIN_TESTS=OFF -DPELLOQUIN_GUI=ON \
  "${launcher[@]}" > /dev/null
cmake --build "$BUILD" -j "${PELLOQUIN_JOBS:-2}"
(cd "$BUILD" && cpack -G DEB > cpack.log) || { cat "$BUILD/cpack.log"; exit 1; }
deb=$(ls -t "$BUILD"/pelloquin_*.deb | head -n 1)
echo "== $deb"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb" | awk '{ print $6, $7, $8 }'

failed=0
check() { # name, command...
  local name=$1
  shift
  echo "== $name"
  if "$@"; then echo "ok"; else echo "FAILED: $name"; failed=1; fi
}

staging=$(mktemp -d)
scratch=$(mktemp -d)
installed=false
# However the checks end, the package does not stay installed unless asked.
cleanup() {
  rm -rf "$staging" "$scratch"
  if $installed && ! $keep; then $SUDO dpkg --purge pelloquin > /dev/null || true; fi
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$staging"
check lintian lintian --fail-on error,warning "$deb"
check desktop-file-validate desktop-file-validate "$staging"/usr/share/applications/*.desktop
check "appstreamcli validate" appstreamcli validate --no-net "$staging"/usr/share/metainfo/*.metainfo.xml

echo "== dpkg -i"
$SUDO dpkg -i "$deb"
installed=true
# The user manager's check wants a runtime folder of the user's own.
mkdir -m 700 "$scratch/runtime"
check "systemd-analyze verify" env XDG_RUNTIME_DIR="$scratch/runtime" systemd-analyze verify --user \
  /usr/lib/systemd/user/pelloquin-compact.service /usr/lib/systemd/user/pelloquin-compact.timer
check "pelloquin --version" /usr/bin/pelloquin --version
check "man pelloquin" bash -c 'man -w pelloquin && man -w WizardPelloquin'
# The wizard on a sample installation, offscreen: it must come up and stay
# up until it is told to go (timeout's TERM: status 124).
sample=$scratch/sample
/bin/bash scripts/make-sample-installation.sh /usr/bin/pelloquin "$sample/wd" > /dev/null
wizard_starts() {
  local status=0
  PELLOQUIN_ZVL_WORKDIR="$sample/wd/" QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/WizardPelloquin || status=$?
  [[ $status -eq 124 ]] || { echo "the wizard ended by itself with status $status"; return 1; }
}
check "WizardPelloquin starts" wizard_starts

if ! $keep; then
  echo "== dpkg --purge"
  $SUDO dpkg --purge pelloquin
  installed=false
  gone() {
    [[ ! -e /usr/bin/pelloquin && ! -e /usr/bin/WizardPelloquin && ! -e /usr/lib/pelloquin ]] &&
      [[ "$(dpkg-query -W -f='${Status}' pelloquin 2> /dev/null)" != "install ok installed" ]]
  }
  check "removed" gone
fi

echo
if [[ $failed -ne 0 ]]; then
  echo "Some checks FAILED; the package is $deb"
  exit 1
fi
echo "Every check passed; the package is $deb"
