#!/usr/bin/env bash
# Usage: bench/main_job/run.sh BUILD_DIR RESULTS_DIR
# Times the window's read path and HEX file loading; writes RESULTS_DIR/main_job.md.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/start.sh"
BIN="$BUILD/bench/bin/bench_main_job"
CMD=(env QT_QPA_PLATFORM=offscreen "$BIN" "$BUILD/dist" "$BUILD/bin/zelvo-simtool" "${RUNS:-7}")
OUT="$("${CMD[@]}" 2>/dev/null | grep -E "^[|]|^Host|^$")"
{
  echo "# Main job: reading into the data browser and opening a large HEX file"
  echo
  echo "Goals: the window never blocks for more than 100 ms at a time; the host side of a"
  echo "read adds under 10 % to the simulated probe's own time."
  echo
  echo "Command (from the repository root, after \`scripts/bench.sh\` built \`build-bench/\`):"
  echo
  echo '```'
  echo "bash bench/main_job/run.sh ${BUILD#$PWD/} ${RESULTS}"
  echo '```'
  echo
  echo "Machine: $(nproc) cores, $(uname -sr); $(date -u +%Y-%m-%d). Offscreen platform;"
  echo "the simulated probe's timing model is on (its wire time follows the interface speed)."
  echo
  echo "$OUT"
} > "$RESULTS/main_job.md"
echo "$OUT"
