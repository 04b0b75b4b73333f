#!/usr/bin/env bash
# Builds the Debian package zelvo-config_VERSION_amd64.deb from a clean optimised build.
#
#   scripts/package.sh [OUT_DIR]            # the package goes to OUT_DIR (default: here)
#   sudo apt install ./zelvo-config_*.deb
#
# The build tree is build-package/ (ZELVO_PACKAGE_BUILD_DIR names another). It is made
# anew on every call, unless ZELVO_PACKAGE_REUSE=1 keeps it (the test suite builds its
# package that way, under its own build folder). The last line printed is the package's
# path.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(realpath -m "${ZELVO_PACKAGE_BUILD_DIR:-$ROOT/build-package}")"
OUT="$(realpath -m "${1:-$PWD}")"
JOBS="${JOBS:-$(nproc)}"

bash "$ROOT/scripts/install-deps.sh" >&2
if [ "${ZELVO_PACKAGE_REUSE:-0}" != 1 ]; then
  rm -rf "$BUILD"
fi

# Debian's hardening flags for what runs on the host, without debug information; the
# linker strips the programs and libraries (-s).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS)"
CFLAGS="$CPPFLAGS $(dpkg-buildflags --get CFLAGS)"
CXXFLAGS="$CPPFLAGS $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -s"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_PACKAGE=ON \
  -DZELVO_BUILD_TESTS=OFF -DZELVO_BUILD_BENCH=OFF -DZELVO_SANITIZE=OFF -DZELVO_FUZZ=OFF \
  "-DCMAKE_C_FLAGS=$CFLAGS" "-DCMAKE_CXX_FLAGS=$CXXFLAGS" \
  "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_SHARED_LINKER_FLAGS=$LDFLAGS" >&2
cmake --build "$BUILD" -j "$JOBS" >&2

rm -rf "$BUILD/cpack"
(cd "$BUILD" && cpack -G DEB -B "$BUILD/cpack") >&2
debs=("$BUILD"/cpack/zelvo-config_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "[ err ] package: cpack made no single zelvo-config package in $BUILD/cpack" >&2
  exit 1
fi
mkdir -p "$OUT"
mv -f "${debs[0]}" "$OUT/"
echo "$OUT/$(basename "${debs[0]}")"
