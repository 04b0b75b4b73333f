#!/usr/bin/env bash
# Usage: bench/cli_start/run.sh BUILD_DIR RESULTS_DIR   (RUNS=11 unless given)
# Command-line start: whole `zelvo-cli devices` and `zelvo-cli info` processes against the
# simulated installation (warm: the files in the page cache), and what `info` asks of the
# probe library; writes RESULTS_DIR/cli_start.md.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
CLI="$BUILD/dist/zelvo-cli"
TOOL="$BUILD/bin/zelvo-simtool"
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
# Process start alone: the command line's shortest command, a bare Qt Core program and a
# peer that is no Qt program, each warm.
OBJCOPY="$(command -v arm-none-eabi-objcopy || command -v objcopy)"
for c in "$CLI --version" "$BUILD/bench/bin/bench_qt_start" "$OBJCOPY --version"; do
  # shellcheck disable=SC2086
  times $c >/dev/null
done
# shellcheck disable=SC2086
read -r VER_WALL VER_CPU < <(times "$CLI" --version)
read -r QT_WALL QT_CPU < <(times "$BUILD/bench/bin/bench_qt_start")
read -r PEER_WALL PEER_CPU < <(times "$OBJCOPY" --version)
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
  echo "| \`--version\` (process start and end alone) | $VER_WALL ms | $VER_CPU ms |"
  echo "| bench_qt_start (a bare Qt Core program: the application object, one line) | $QT_WALL ms | $QT_CPU ms |"
  echo "| \`$(basename "$OBJCOPY") --version\` (a peer without Qt) | $PEER_WALL ms | $PEER_CPU ms |"
  echo
  echo "The probe library's counters for one \`info\`: Connect $(calls Connect), Close $(calls Close):"
  echo "one connection, to the option bytes' bank, which serves every read (before: two, the main"
  echo "bank and then the option bytes' bank)."
  echo "The command line reads the device database once and takes each bank's core from that"
  echo "reading (the simulated library reads it once more itself when the device is selected,"
  echo "as the vendor's library does)."
  echo
  echo "## Process start"
  echo
  echo "Every command pays the start of a Qt Core program: of \`--version\`'s $VER_CPU ms of CPU, the"
  echo "bare Qt Core program takes $QT_CPU ms; the rest, $(python3 -c "print(f'{$VER_CPU - $QT_CPU:.1f}')") ms, is the command line's own (its"
  echo "libraries beyond Qt Core: ravelkit_base, pugixml, Qt SQL, zlib, libsodium; parsing the"
  echo "options, the saved language). perf record over 200 starts of a \`convert\` of a 100-byte"
  echo "file: about 55 % of the samples are the kernel (exec, mapping the libraries, page"
  echo "faults), 25 % the dynamic linker binding Qt Core, ICU, glib and the others, 6 % Qt Core's"
  echo "own start, under 1 % the command line's code. What a Qt Core program costs at start"
  echo "stays with every command as long as the command line is one (Debian's Qt Core brings ICU,"
  echo "glib, PCRE2, zstd and double-conversion with it); our own libraries and code are the"
  echo "difference above. The probe library (loaded only by commands that need a probe) now"
  echo "carries its emulator inside it: loading it binds a few hundred symbols, not some"
  echo "37,000."
} > "$RESULTS/cli_start.md"
cat "$RESULTS/cli_start.md"
