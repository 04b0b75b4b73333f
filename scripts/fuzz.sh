#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds-per-target] [target-name-filter]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZELVO_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECS="${1:-60}"
FILTER="${2:-}"

bash "$ROOT/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELVO_FUZZ=ON -DZELVO_BUILD_TESTS=OFF -DZELVO_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"
for t in "$BUILD"/fuzz/bin/*; do
  [ -x "$t" ] || continue
  name="$(basename "$t")"
  [[ -z "$FILTER" || "$name" == *"$FILTER"* ]] || continue
  corpus="$BUILD/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="$ROOT/fuzz/${name#fuzz_}/seeds"
  echo "== $name for ${SECS}s"
  "$t" -max_total_time="$SECS" -timeout=10 "$corpus" $( [ -d "$seeds" ] && echo "$seeds" )
done
