#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time. Every target
# runs, also after one has crashed; each keeps its corpus in build-fuzz/fuzz/corpus/NAME/
# and its crash, leak, time-out and out-of-memory inputs and its log in
# build-fuzz/fuzz/artifacts/NAME/. The exit status is 1 when any target failed.
# A target's source folder may hold a file "options": libFuzzer flags for that target,
# one per line ("#" starts a comment); flags given here on the command line come after.
# Usage: scripts/fuzz.sh [seconds-per-target] [target-name-filter] [libFuzzer flags...]
# ZELVO_FUZZ_NO_BUILD=1 runs the targets of the existing build tree without building.
# The targets run in a network namespace that has only loopback (scripts/lib/loopback-only.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(realpath -m "${ZELVO_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}")"
SECS="${1:-60}"
FILTER="${2:-}"
shift $(( $# < 2 ? $# : 2 ))
source "$ROOT/scripts/lib/loopback-only.sh"

if [ "${ZELVO_FUZZ_NO_BUILD:-0}" != 1 ]; then
  bash "$ROOT/scripts/install-deps.sh"
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELVO_FUZZ=ON -DZELVO_BUILD_TESTS=OFF -DZELVO_BUILD_BENCH=OFF
  cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"
fi

ran=()
failed=()
for t in "$BUILD"/fuzz/bin/*; do
  [ -f "$t" ] && [ -x "$t" ] || continue
  name="$(basename "$t")"
  [[ -z "$FILTER" || "$name" == *"$FILTER"* ]] || continue
  src="$ROOT/fuzz/${name#fuzz_}"
  corpus="$BUILD/fuzz/corpus/$name"
  artifacts="$BUILD/fuzz/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  args=(-max_total_time="$SECS" -timeout=10 -artifact_prefix="$artifacts/")
  if [ -f "$src/options" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      line="${line%%#*}"
      line="${line//[[:space:]]/}"
      [ -z "$line" ] || args+=("$line")
    done <"$src/options"
  fi
  args+=("$@" "$corpus")
  [ -d "$src/seeds" ] && args+=("$src/seeds")
  echo "== $name for ${SECS}s"
  ran+=("$name")
  # From inside the artifact folder, so that nothing the fuzzer writes lands elsewhere.
  if ! (cd "$artifacts" && loopback_only "$t" "${args[@]}") 2>&1 | tee "$artifacts/log.txt"; then
    failed+=("$name")
    echo "[ err ] fuzz: $name failed; its inputs and log are in $artifacts" >&2
  fi
done

if [ ${#ran[@]} -eq 0 ]; then
  echo "[ err ] fuzz: no target in $BUILD/fuzz/bin matches \"$FILTER\"" >&2
  exit 1
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "[ err ] fuzz: ${#failed[@]} of ${#ran[@]} targets failed: ${failed[*]}" >&2
  exit 1
fi
echo "[ msg ] fuzz: ${#ran[@]} targets ran without a failure"
