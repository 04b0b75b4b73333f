#!/usr/bin/env bash
# The test command: installs what is missing, checks the sources' format, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors), and runs the whole
# suite with CTest in a network namespace that has only loopback (scripts/lib/loopback-only.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZELVO_TEST_BUILD_DIR:-$ROOT/build-asan}"
JOBS="${JOBS:-$(nproc)}"
source "$ROOT/scripts/lib/loopback-only.sh"

bash "$ROOT/scripts/install-deps.sh"
# The sources follow .clang-format, and the build has no warning.
bash "$ROOT/scripts/check-format.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON \
      -DZELVO_WERROR=ON -DZELVO_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$JOBS"
# An unchanged tree must stay built across the re-configure every call makes.
bash "$ROOT/scripts/check-incremental.sh" "$BUILD"
cd "$BUILD"
loopback_only ctest --output-on-failure -j "$JOBS" "$@"
