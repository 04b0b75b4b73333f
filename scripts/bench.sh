#!/usr/bin/env bash
# Builds an optimised tree and runs every benchmark; results go to bench/results/.
# RUNS sets the repetitions of the HEX and RAM runner figures (11 unless given).
# The benchmarks run in a network namespace that has only loopback
# (scripts/lib/loopback-only.sh); the build stays outside it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZELVO_BENCH_BUILD_DIR:-$ROOT/build-bench}"
# Eight build jobs unless told: the machines are shared with other work.
JOBS="${JOBS:-8}"
source "$ROOT/scripts/lib/loopback-only.sh"

bash "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "$JOBS"
mkdir -p "$ROOT/bench/results"
for b in "$ROOT"/bench/*/run.sh; do
  [ -f "$b" ] || continue
  echo "== $b"
  loopback_only bash "$b" "$BUILD" "$ROOT/bench/results"
done
