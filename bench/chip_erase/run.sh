#!/usr/bin/env bash
# Usage: bench/chip_erase/run.sh BUILD_DIR RESULTS_DIR   (RUNS=11 unless given)
# Whole `zelvo-cli program` processes against the simulated chips with the timing model on,
# each against its floor, writes RESULTS_DIR/chip_erase.md:
#   - `--chip-erase` (the RAM runner) on the Zelvo32V103, 128 KiB, at 4 and 1 MHz; floor:
#     one pass of the image over the wire plus the flash's own erase and program times;
#   - `--erase auto` on the Zelvo32M0A, the full 16 KiB, on a fresh chip and on a chip
#     holding other firmware; floor: one mass erase plus the programming time plus one
#     pass over the wire.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
# The machine is shared: its load when the runs began goes into the result.
LOAD="$(cut -d' ' -f1-3 /proc/loadavg)"
CLI="$BUILD/dist/zelvo-cli"
TOOL="$BUILD/bin/zelvo-simtool"
# One mass erase of the simulated chips (the description's MassEraseMs).
MASS_S=0.080

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
wall() { # command...: "seconds cpu_seconds" of one whole process
  python3 - "$@" <<'PY'
import os, sys, time
t0 = time.perf_counter()
pid = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ,
                     file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                   (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
_, st, ru = os.wait4(pid, 0)
if os.waitstatus_to_exitcode(st) != 0:
    sys.exit("failed: " + " ".join(sys.argv[1:]))
print(f"{time.perf_counter() - t0:.4f} {ru.ru_utime + ru.ru_stime:.4f}")
PY
}
stat() { "$TOOL" stats "$1" | grep "^$2=" | cut -d= -f2; }

ROWS=""
# case NAME SIM SIZE SPEED FLOOR_KIND PREPARE -- PROGRAM ARGS...
measure() {
  local name="$1" sim="$2" size="$3" speed="$4" kind="$5" prep="$6"; shift 7
  local walls=() floors=() ratios=() passes=() cpus=() instrs=()
  for _ in $(seq "$RUNS"); do
    "$TOOL" factory-reset "$sim" >/dev/null
    [ -n "$prep" ] && "$TOOL" load "$sim" 0x08000000 "$prep" >/dev/null
    "$TOOL" stats "$sim" --clear >/dev/null
    local w c; read -r w c < <(wall "$CLI" "$@" --speed "$speed" --jlink-dir "$sim")
    local flash moved
    flash="$(stat "$sim" flash_seconds)"
    moved=$(( $(stat "$sim" bytes_read) + $(stat "$sim" bytes_written) ))
    local floor
    floor="$(python3 -c "
wire = $size * 10 / ($speed * 1000)
flash = $flash
if '$kind' == 'mass':
    # Programming alone: the measured flash time less any erase the run made itself.
    flash = $size / 2 * 40e-6 + $MASS_S
print(f'{wire + flash:.4f}')")"
    walls+=("$w"); floors+=("$floor"); cpus+=("$(python3 -c "print(f'{$c * 1000:.0f}')")")
    instrs+=("$(stat "$sim" instructions)")
    ratios+=("$(python3 -c "print(f'{$w / $floor:.4f}')")")
    passes+=("$(python3 -c "print(f'{$moved / $size:.2f}')")")
  done
  ROWS+="| $name | $(median "${walls[@]}") s | $(median "${floors[@]}") s | $(median "${ratios[@]}") | $(median "${cpus[@]}") ms | $(median "${instrs[@]}") | $(median "${passes[@]}") |"$'\n'
}

# The dual-core chip: 128 KiB with chip erase through the RAM runner.
"$TOOL" create "$WORK/v103" --chip Zelvo32V103 >/dev/null
"$TOOL" fault "$WORK/v103" timing 1
head -c 131072 /dev/urandom > "$WORK/app128.bin"
"$CLI" devices --jlink-dir "$WORK/v103" >/dev/null 2>&1
for SPEED in 4000 1000; do
  measure "\`--chip-erase\`, Zelvo32V103, 128 KiB, $((SPEED / 1000)) MHz" "$WORK/v103" 131072 \
    "$SPEED" chip "" -- -d Zelvo32V103 program "$WORK/app128.bin" --chip-erase --verify
done

# The Zelvo32M0A: the full 16 KiB with --erase auto.
"$TOOL" create "$WORK/m0a" --chip Zelvo32M0A >/dev/null
"$TOOL" fault "$WORK/m0a" timing 1
head -c 16384 /dev/urandom > "$WORK/app16.bin"
head -c 16384 /dev/urandom > "$WORK/other16.bin"
"$CLI" devices --jlink-dir "$WORK/m0a" >/dev/null 2>&1
measure "\`--erase auto\`, Zelvo32M0A, 16 KiB, fresh chip (nothing erased)" "$WORK/m0a" 16384 4000 \
  mass "" -- -d Zelvo32M0A program "$WORK/app16.bin" --addr 0x08000000 --erase auto
measure "\`--erase auto\`, Zelvo32M0A, 16 KiB, other firmware on the chip (one mass erase)" \
  "$WORK/m0a" 16384 4000 mass "$WORK/other16.bin" -- \
  -d Zelvo32M0A program "$WORK/app16.bin" --addr 0x08000000 --erase auto
measure "default sector erase, Zelvo32M0A, 16 KiB, fresh chip (128 page erases)" "$WORK/m0a" \
  16384 4000 mass "" -- -d Zelvo32M0A program "$WORK/app16.bin" --addr 0x08000000

{
  echo "# Programming with chip erase and with \`--erase auto\`: whole processes against their floor"
  echo
  echo "Goals: \`--chip-erase\` within 1.10x of the one-pass limit at 4 and 1 MHz; the full 16 KiB"
  echo "of the Zelvo32M0A with \`--erase auto\` within 1.2x of its floor (about 0.45 s)."
  echo
  echo "Command (from the repository root, after \`scripts/bench.sh\` built \`build-bench/\`):"
  echo
  echo '```'
  echo "${RUNS:+RUNS=$RUNS }bash bench/chip_erase/run.sh ${BUILD#$PWD/} ${RESULTS}"
  echo '```'
  echo
  echo "Path measured: the command line, \`zelvo-cli program FILE ...\` as a whole process (start,"
  echo "device database, connect, the programming, reset, exit). Machine: $(nproc) cores,"
  echo "$(uname -sr); $(date -u +%Y-%m-%d), load average $LOAD when the runs began (the machine"
  echo "is shared with other builds). The simulator's timing model is on: its calls sleep"
  echo "for their wire time (10 bits a byte at the interface speed) and for the flash's own"
  echo "times (20 ms a page erase, 80 ms a mass erase, 40 us a half-word). Every run starts from a"
  echo "factory-fresh chip (the other firmware loaded where the row says). Medians of $RUNS runs."
  echo
  echo "Floors: \`--chip-erase\`: one pass of the image over the wire plus the flash time the"
  echo "simulator reports for the run (its mass erase and programming). \`--erase auto\` and the"
  echo "default: one mass erase (80 ms) plus programming every half-word (40 us each) plus one"
  echo "pass over the wire. \"Passes\" is the bytes the probe moved (read and written) over the"
  echo "image size, from the simulator's counters."
  echo
  echo "| Case | whole process | floor | ratio | CPU of the process | instructions emulated | passes over the wire |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s' "$ROWS"
  echo
  cat <<'TEXT'
"CPU of the process" is its user and system time (the simulated probe library's work
included), "instructions emulated" the simulator's count for the run (the flash algorithm
and the CRC routine in target RAM). A fresh chip needs no erase, so its run lies below a
floor that counts one mass erase.

What lies above the floor is the process's CPU, not wire or flash time: a `zelvo-cli uid`
(start, device database, connect, one read) takes about 20 ms of CPU by itself; the rest is
the simulated library emulating the algorithm and the CRC routine, and saving the chip's
state file after every flash operation. The simulator's timing model serialises the wire
and the flash (one lock; the flash time is slept at the end of the call that advanced the
core), so a probe writing the next buffer while the target programs the last cannot gain
here, and the floor counts the two one after the other.

Where the time above the floor went before (measured on a timeline of one run: the
simulator's counters, strace -f -T of the sleeps and syscalls with their callers, perf):

- the simulator computed its state file's CRC bit by bit at every save, i.e. after every
  ProgramPage call: 87 ms of CPU in one 128 KiB chip-erase run (now zlib's crc32), and
  flushed the state and statistics files to the disk at every save: about 30 ms of wall time
  per 128 KiB, 10 ms per 16 KiB (now replaced by rename only, still atomic);
- the connect waited a fixed 5 ms (the window 100 ms) before it first asked whether the
  halted core had stopped (now it asks at once);
- `--erase auto` reset the core and loaded the algorithm three times (plan, program,
  verify), `--chip-erase` twice (now once: the RAM runner keeps it loaded through the
  plan's CRCs, the programming and the CRC verify);
- the emulated instructions: ProgramPage set and cleared PG and called three functions per
  half-word (66 instructions a half-word on the Cortex-M0), the CRC routine took the
  nibble table on the Zelvo32M0A (its data buffer alone was too small for the byte table)
  and called a function per byte: 1,367,937 instructions for the 16 KiB `--erase auto`
  run, 4,716,930 for the 128 KiB chip erase (now the table's column).

Before these changes (same command, RUNS=11, 2027-01-03): `--chip-erase` 3.4646 s at 4 MHz
(1.1438) and 4.4754 s at 1 MHz (1.1154); `--erase auto` 0.5228 s on a fresh chip (1.1654)
and 0.5918 s with other firmware (1.3192); main at af31a4c re-run just before the changes
(RUNS=3): 1.1069, 1.0813, 1.0272 and 1.2162.
TEXT
} > "$RESULTS/chip_erase.md"
cat "$RESULTS/chip_erase.md"
