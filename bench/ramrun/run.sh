#!/usr/bin/env bash
# Usage: bench/ramrun/run.sh BUILD_DIR RESULTS_DIR
# Programs the simulated chips with chip erase through the RAM runner and through the
# library's own download, and writes RESULTS_DIR/ramrun.md.
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
RESULTS="$2"
mkdir -p "$RESULTS"
BIN="$BUILD/bench/bin/bench_ramrun"
WORK="$BUILD/bench/ramrun-work"
CMD=("$BIN" "$BUILD/bin/zelvo-simtool" "$BUILD/dist" "$WORK" 5)
OUT="$(QT_QPA_PLATFORM=offscreen "${CMD[@]}" 2>&1 | grep -v 'emulator capabilities')"
{
  echo "# Programming with chip erase: RAM runner and library download"
  echo
  echo "Goal: the runner's host overhead (host time outside the probe library and outside"
  echo "its 10 ms poll waits) under 20 % of the simulated wire time, and no more probe calls"
  echo "per ProgramPage chunk than the call sequence needs: halt check before the chunk, the"
  echo "data write (the binding brackets every memory write with BeginDownload/EndDownload:"
  echo "3 calls), halt check before the call, six register writes, breakpoint, run, three"
  echo "halted polls, halt check and three register reads, breakpoint cleared: 21, plus one"
  echo "status poll for every 10 ms the algorithm is still running."
  echo
  echo "Medians of 5 runs. Probe calls are the simulator's counted library calls;"
  echo "\"calls/chunk\" is measured between the end of the first and the end of the last chunk."
  echo "The simulated wire time counts the memory bytes moved at 4 MHz (10 bits per byte); the"
  echo "runner moves every byte three times over the probe (comparison read, data write,"
  echo "verification read), the library's loader verifies inside the probe. The runner's host"
  echo "time on the dual-core chip is mostly its 10 ms poll waits while the algorithm runs."
  echo
  echo "Command (from the repository root, after \`scripts/bench.sh\` built \`build-bench/\`):"
  echo
  echo '```'
  echo "bash bench/ramrun/run.sh ${BUILD#$PWD/} ${RESULTS}"
  echo '```'
  echo
  echo "Machine: $(nproc) cores, $(uname -sr); $(date -u +%Y-%m-%d)."
  echo
  echo "$OUT"
} > "$RESULTS/ramrun.md"
echo "$OUT"
