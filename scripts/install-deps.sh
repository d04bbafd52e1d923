#!/bin/sh
# Installs every Debian package Velmora needs to build, run and test.
# Idempotent: only packages that are missing are fetched.
#   install-deps.sh [all]   everything below
#   install-deps.sh run     what building and running the program needs
#   install-deps.sh bench   what the benchmarks need, with the tools the sweep is compared with
#   install-deps.sh fuzz    what scripts/fuzz.sh needs: clang with libFuzzer
set -eu

BUILD="build-essential cmake ninja-build lld pkg-config python3 openssl fonts-dejavu-core
  qt6-base-dev qt6-base-dev-tools qcoro-qt6-dev libssl-dev libsecret-1-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng libavahi-client-dev libcurl4-openssl-dev"
RUNTIME="dbus gnome-keyring avahi-daemon libcap2-bin qt6-image-formats-plugins"
TESTS="libgtest-dev libgmock-dev xvfb xauth iproute2 dnsmasq-base avahi-utils
  libwireshark-data ieee-data procps trayer xdotool x11-utils imagemagick"
BENCH="libbenchmark-dev iproute2 nmap arp-scan fping"
FUZZ="clang libclang-rt-14-dev libfuzzer-14-dev"

case "${1:-all}" in
  run) WANTED="$BUILD $RUNTIME" ;;
  bench) WANTED="$BUILD $BENCH" ;;
  fuzz) WANTED="$BUILD $FUZZ" ;;
  *) WANTED="$BUILD $RUNTIME $TESTS $BENCH" ;;
esac

missing=""
for pkg in $WANTED; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
