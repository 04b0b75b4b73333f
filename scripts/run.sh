#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts the programmer.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZELVO_BUILD_DIR:-$ROOT/build}"
JOBS="${JOBS:-$(nproc)}"

bash "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD/dist"
exec ./zelvo-config "$@"
