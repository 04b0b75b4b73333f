#!/usr/bin/env bash
# Usage: bench/jlink_patch/run.sh BUILD_DIR RESULTS_DIR
# Runs the device-database lookup benchmark and writes RESULTS_DIR/jlink_patch.md.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/start.sh"
BIN="$BUILD/bench/bin/bench_jlink_patch"
SIM="${ZELVO_SIM_JLINK_DIR:-$BUILD/sim-jlink}"
CMD=(env "ZELVO_SIM_JLINK_DIR=$SIM" "$BIN" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
OUT="$("${CMD[@]}" 2>&1)"
{
  echo "# getDeviceCore on a vendor-size device database"
  echo
  echo "Goal: under 30 ms per call (each call reads and parses the whole database)."
  echo
  echo "Command (from the repository root, after \`scripts/bench.sh\` built \`build-bench/\`):"
  echo
  echo '```'
  echo "bash bench/jlink_patch/run.sh ${BUILD#$PWD/} ${RESULTS}"
  echo '```'
  echo
  echo "Machine: $(nproc) cores, $(uname -sr); $(date -u +%Y-%m-%d)."
  echo
  echo '```'
  echo "$OUT"
  echo '```'
} > "$RESULTS/jlink_patch.md"
echo "$OUT"
