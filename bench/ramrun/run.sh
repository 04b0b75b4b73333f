#!/usr/bin/env bash
# Usage: bench/ramrun/run.sh BUILD_DIR RESULTS_DIR
# Programs the simulated chips with chip erase through the RAM runner and through the
# library's own download, and writes RESULTS_DIR/ramrun.md.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/start.sh"
BIN="$BUILD/bench/bin/bench_ramrun"
WORK="$BUILD/bench/ramrun-work"
CMD=("$BIN" "$BUILD/bin/zelvo-simtool" "$BUILD/dist" "$WORK" "${RUNS:-11}")
OUT="$(QT_QPA_PLATFORM=offscreen "${CMD[@]}" 2>&1 | grep -v 'emulator capabilities')"
{
  echo "# Programming with chip erase: RAM runner and library download"
  echo
  echo "Goal: the host time outside the probe library under 5 % of the simulated wire time"
  echo "at 4 MHz on every chip, the runner polling without fixed waits longer than the"
  echo "algorithm's own run time; and no more probe calls per ProgramPage chunk than the call"
  echo "sequence needs: halt check before the chunk, the data write (the binding brackets every"
  echo "memory write with BeginDownload/EndDownload: 3 calls), halt check before the call, six"
  echo "register writes, breakpoint, run, three halted polls, halt check and three register"
  echo "reads, breakpoint cleared: 21, plus the polls that find the algorithm still running."
  echo
  echo "Medians of ${RUNS:-11} runs of each case. The simulated library times each of its exported"
  echo "calls from entry to exit (\"in the library\"); \"outside the library\" is the rest of the"
  echo "host time of the whole operation: the runner, the binding and the worker around the"
  echo "calls, and the runner's waits between polls (also shown alone). Probe calls are the"
  echo "simulator's counted library calls; \"calls/chunk\" is measured between the end of the"
  echo "first and the end of the last chunk. The simulated wire time counts the memory bytes"
  echo "moved at 4 MHz (10 bits per byte; the timing model's sleeps are off, so host times are"
  echo "the host's own); the runner moves every byte three times over the probe (comparison"
  echo "read, data write, verification read), the library's loader verifies inside the probe."
  echo "The comparison and verification reads are the worker's chunked reads, which the"
  echo "window's runner makes on the worker thread. The Zelvo32M0A has 16 KiB of"
  echo "flash; the dual-core chip is taken at 16, 64 and 128 KiB so the cost per byte shows."
  echo
  echo "Before the runner polled sooner and the reset with halt stopped waiting a fixed 10 ms"
  echo "before it read the core ID (same machine and method, medians of 5 runs, the reads then"
  echo "through the worker's read hand-shake): 13.7 % on the Zelvo32M0A, 12.6 % on the"
  echo "Zelvo32V103 and 17.4 % on its RISC-V core at 16 KiB; the 10 ms reset wait alone was"
  echo "8 % of the Zelvo32M0A's wire time."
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
