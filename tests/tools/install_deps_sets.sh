#!/usr/bin/env bash
# tools/install-deps.sh against a stand-in dpkg-query, id and apt-get: --demo asks only for the build packages (and
# ImageMagick, installed apart where it can be), so a user without root who has them gets on; the full set asks for
# the rest.
set -uo pipefail
script=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat > "$fake/dpkg-query" <<'END'
#!/bin/bash
grep -qxF -- "${@: -1}" <<<"$(tr ' ' '\n' <<<"$INSTALLED")" && printf 'install ok installed'
END
printf '#!/bin/bash\necho "$USER_ID"\n' > "$fake/id"
printf '#!/bin/bash\necho "apt-get $*" >> "%s/apt"\n' "$fake" > "$fake/apt-get"
chmod +x "$fake"/*
build="cmake g++ make qtbase5-dev libboost-dev libpng-dev libjpeg62-turbo-dev libtiff-dev zlib1g-dev libssl-dev
  libimath-dev libacl1-dev"
failed=0
# check WHAT USER_ID INSTALLED STATUS INSTALLS ARGUMENTS...: the exit status, and what apt-get was asked to install
check() {
  local what=$1 user=$2 installed=$3 status=$4 installs=$5; shift 5
  rm -f "$fake/apt"
  PATH="$fake:$PATH" USER_ID=$user INSTALLED=$installed bash "$script" "$@" >/dev/null 2>&1
  local got=$?
  local asked; asked=$(grep -o 'no-install-recommends .*' "$fake/apt" 2>/dev/null | cut -d' ' -f2- | paste -sd' ')
  if [[ $got != "$status" || $asked != "$installs" ]]; then
    echo "FAIL $what: exit $got (expected $status), installs '$asked' (expected '$installs')"
    failed=1
  fi
}
check "demo, no root, build packages" 1000 "$build" 0 "" --demo
check "demo, no root, a build package missing" 1000 "${build/cmake /}" 1 "" --demo
check "demo, root, ImageMagick missing" 0 "$build" 0 "imagemagick" --demo
check "demo, root, all there" 0 "$build imagemagick" 0 "" --demo
check "demo, root, nothing there" 0 "" 0 "$(echo $build) imagemagick" --demo
check "full, no root, build packages" 1000 "$build imagemagick" 1 ""
rest="googletest libgtest-dev libbenchmark-dev time libopencv-dev liblapack-dev libeigen3-dev imagemagick netpbm
  libtiff-tools libjpeg-turbo-progs pngcheck openimageio-tools libopenimageio-dev python3-numpy python3-scipy
  libblas-dev clang-14 libclang-rt-14-dev"
check "full, root, build packages" 0 "$build" 0 "$(echo $rest)"
((failed)) || echo "install-deps: demo and full package sets as expected"
exit $failed
