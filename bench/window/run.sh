#!/usr/bin/env bash
# Usage: bench/window/run.sh BUILD_DIR RESULTS_DIR
# The window's longest time without event processing while it programs, erases and
# programs with chip erase; writes RESULTS_DIR/window.md.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/start.sh"
BIN="$BUILD/bench/bin/bench_window"
CMD=(env QT_QPA_PLATFORM=offscreen "$BIN" "$BUILD/dist" "$BUILD/bin/zelvo-simtool" "$RUNS")
OUT="$("${CMD[@]}" 2>/dev/null | grep -E "^[|]|^$|^Goal")"
{
  echo "# Window: live during programming, erasing and chip-erase programming"
  echo
  echo "Goal: the GUI thread never goes more than 100 ms without processing events while"
  echo "Program, Erase and Program with chip erase (the flash algorithm run in target RAM)"
  echo "work on the 128 KiB main flash of the dual-core Zelvo32V103, at 4 MHz and 1 MHz."
  echo
  echo "Command (from the repository root, after \`scripts/bench.sh\` built \`build-bench/\`):"
  echo
  echo '```'
  echo "RUNS=$RUNS bash bench/window/run.sh ${BUILD#$PWD/} ${RESULTS}"
  echo '```'
  echo
  echo "Machine: $(nproc) cores, $(uname -sr); $(date -u +%Y-%m-%d). Offscreen platform; the"
  echo "simulated probe's timing model is on: wire time by the interface speed, 20 ms per"
  echo "page erase, 40 us per half-word programmed, 80 ms per mass erase. 4 MHz is the"
  echo "speed selector's \"Auto\" (the simulated probe runs it at 4 MHz), 1 MHz its \"1MHz\"."
  echo "A 1 ms timer on the GUI thread measures the longest gap between its ticks over the"
  echo "whole command, as started from its action; medians and maxima of $RUNS runs each."
  echo "Progress updates: the number of different bar values the timer saw during a run"
  echo "(median), i.e. how the bar moved; Erase has one: the library tells nothing while it"
  echo "erases, so the bar runs as a busy indicator. Before the commands moved to the worker"
  echo "thread, each blocked the window for its whole library call (the download, the erase)."
  echo
  echo "$OUT"
} > "$RESULTS/window.md"
echo "$OUT"
