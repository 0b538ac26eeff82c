#!/usr/bin/env bash
# Installs the Debian packages the project needs: by default every package that building, testing and
# benchmarking need; with --demo only those `make demo` needs (building the module and lenshost), and ImageMagick
# for its side-by-side picture where it can be installed.
# Quiet when everything is already there; runs apt-get update once, only when something is missing.
set -euo pipefail

demo=false
case "${1:-}" in
  --demo) demo=true ;;
  "") ;;
  *) echo "usage: install-deps.sh [--demo]" >&2; exit 64 ;;
esac

build=(cmake g++ make qtbase5-dev libboost-dev libpng-dev libjpeg62-turbo-dev libtiff-dev zlib1g-dev
  libssl-dev libimath-dev libacl1-dev)
# The demo's side-by-side picture only: the demo writes its other pictures without it.
side_by_side=(imagemagick)
rest=(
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

# The packages of the arguments that are not installed, one a line.
missing_of() {
  for p in "$@"; do
    if [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) != *"install ok installed"* ]]; then
      echo "$p"
    fi
  done
}

if $demo; then
  mapfile -t needed < <(missing_of "${build[@]}")
  mapfile -t wanted < <(missing_of "${side_by_side[@]}")
else
  mapfile -t needed < <(missing_of "${build[@]}" "${rest[@]}")
  wanted=()
fi
[ ${#needed[@]} -eq 0 ] && [ ${#wanted[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if [ ${#needed[@]} -eq 0 ]; then
    echo "install-deps: ${wanted[*]} is not installed (run as root to install it): no side-by-side picture" >&2
    exit 0
  fi
  echo "install-deps: missing packages (${needed[*]}); run as root to install them" >&2
  exit 1
fi
echo "install-deps: installing ${needed[*]} ${wanted[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
[ ${#needed[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${needed[@]}" >/dev/null
# What the demo only wants does not stop it where it cannot be installed.
if [ ${#wanted[@]} -gt 0 ] && ! apt-get install -y -qq --no-install-recommends "${wanted[@]}" >/dev/null; then
  echo "install-deps: ${wanted[*]} could not be installed: no side-by-side picture" >&2
fi
