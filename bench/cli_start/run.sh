#!/usr/bin/env bash
# Usage: bench/cli_start/run.sh BUILD_DIR RESULTS_DIR   (RUNS=11 unless given)
# Command-line start: whole `zelvo-cli devices` and `zelvo-cli info` processes against the
# simulated installation (warm: the files in the page cache), and what `info` asks of the
# probe library; writes RESULTS_DIR/cli_start.md.
set -euo pipefail
# Runs where only loopback is reachable (scripts/lib/loopback-only.sh).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/loopback-only.sh"
loopback_script "${BASH_SOURCE[0]}" "$@"
BUILD="$(cd "$1" && pwd)"
RESULTS="$2"
RUNS="${RUNS:-11}"
mkdir -p "$RESULTS"
CLI="$BUILD/dist/zelvo-cli"
TOOL="$BUILD/bin/zelvo-simtool"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME="$WORK/config" HOME="$WORK"
SIM="$WORK/sim-jlink"
"$TOOL" create "$SIM" --chip Zelvo32M0A >/dev/null
# The first run installs the device support; then one warm-up run of each command.
"$CLI" devices --jlink-dir "$SIM" >/dev/null 2>&1
"$CLI" -d Zelvo32M0A info --jlink-dir "$SIM" >/dev/null 2>&1

# Median wall and CPU milliseconds of RUNS whole processes.
times() {
  python3 - "$RUNS" "$@" <<'PY'
import os, statistics, sys, time
runs = int(sys.argv[1])
walls, cpus = [], []
for _ in range(runs):
    t0 = time.perf_counter()
    pid = os.posix_spawn(sys.argv[2], sys.argv[2:], os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, st, ru = os.wait4(pid, 0)
    walls.append((time.perf_counter() - t0) * 1000)
    cpus.append((ru.ru_utime + ru.ru_stime) * 1000)
    if os.waitstatus_to_exitcode(st) != 0:
        sys.exit("failed: " + " ".join(sys.argv[2:]))
print(f"{statistics.median(walls):.1f} {statistics.median(cpus):.1f}")
PY
}
read -r DEV_WALL DEV_CPU < <(times "$CLI" devices --jlink-dir "$SIM")
read -r INFO_WALL INFO_CPU < <(times "$CLI" -d Zelvo32M0A info --jlink-dir "$SIM")
"$TOOL" stats "$SIM" --clear >/dev/null
"$CLI" -d Zelvo32M0A info --jlink-dir "$SIM" >/dev/null 2>&1
STATS="$("$TOOL" stats "$SIM")"
calls() { echo "$STATS" | grep "^calls.$1=" | cut -d= -f2 || echo 0; }
{
  echo "# Command-line start: \`devices\` and \`info\`"
  echo
  echo "Goals: \`devices\` at most 10 ms warm; \`info\` opens the probe once and reads the device"
  echo "database once."
  echo
  echo "Command (from the repository root, after \`scripts/bench.sh\` built \`build-bench/\`):"
  echo
  echo '```'
  echo "${RUNS:+RUNS=$RUNS }bash bench/cli_start/run.sh ${BUILD#$PWD/} ${RESULTS}"
  echo '```'
  echo
  echo "Path measured: \`zelvo-cli devices --jlink-dir SIM\` and \`zelvo-cli -d Zelvo32M0A info"
  echo "--jlink-dir SIM\` as whole processes against the simulated installation (some 6,000 other"
  echo "vendors' devices in its database), warm: after one run of each. Machine: $(nproc) cores,"
  echo "$(uname -sr); $(date -u +%Y-%m-%d). Medians of $RUNS runs."
  echo
  echo "| Command | wall | CPU |"
  echo "|---|---|---|"
  echo "| \`devices\` (the database only: the probe library is not loaded) | $DEV_WALL ms | $DEV_CPU ms |"
  echo "| \`info\` (probe, connect, core id, UID, read protection) | $INFO_WALL ms | $INFO_CPU ms |"
  echo
  echo "The probe library's counters for one \`info\`: Connect $(calls Connect), Close $(calls Close):"
  echo "one connection, to the option bytes' bank, which serves every read (before: two, the main"
  echo "bank and then the option bytes' bank)."
  echo "The command line reads the device database once and takes each bank's core from that"
  echo "reading (the simulated library reads it once more itself when the device is selected,"
  echo "as the vendor's library does)."
} > "$RESULTS/cli_start.md"
cat "$RESULTS/cli_start.md"
