#!/usr/bin/env bash
# Builds an optimised tree and runs every benchmark; results go to bench/results/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZELVO_BENCH_BUILD_DIR:-$ROOT/build-bench}"
JOBS="${JOBS:-$(nproc)}"

bash "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "$JOBS"
mkdir -p "$ROOT/bench/results"
for b in "$ROOT"/bench/*/run.sh; do
  [ -f "$b" ] || continue
  echo "== $b"
  bash "$b" "$BUILD" "$ROOT/bench/results"
done
