#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Quiet when everything is already there; runs apt-get update once, only when something is missing.
set -euo pipefail

packages=(
  # build
  cmake g++ make qtbase5-dev libboost-dev libpng-dev libjpeg62-turbo-dev libtiff-dev zlib1g-dev
  libssl-dev libimath-dev libacl1-dev
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev time
  # oracles: used by tests only, never linked into the product
  libopencv-dev liblapack-dev libeigen3-dev imagemagick netpbm libtiff-tools libjpeg-turbo-progs
  pngcheck openimageio-tools libopenimageio-dev python3-numpy
  python3-scipy
  libblas-dev
  # fuzzing: clang and its libFuzzer and sanitizer runtimes
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
