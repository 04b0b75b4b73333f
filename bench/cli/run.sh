#!/usr/bin/env bash
# Usage: bench/cli/run.sh BUILD_DIR RESULTS_DIR
# Times whole zelvo-cli processes programming 128 KiB into the simulated dual-core chip
# against the wire time the simulator reports for them; writes RESULTS_DIR/cli_SPEEDkHz.md (SPEED in kHz, default 4000).
DEFAULT_RUNS=7
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
SPEED="${SPEED:-4000}"
CLI="$BUILD/dist/zelvo-cli"
SIM="$BUILD/bin/zelvo-simtool"
export XDG_CONFIG_HOME="$WORK/cfg" XDG_DATA_HOME="$WORK/data"
"$SIM" create "$WORK/jl" --chip Zelvo32V103 --config-home "$WORK/cfg" > /dev/null
"$SIM" fault "$WORK/jl" timing 1 > /dev/null
head -c 131072 /dev/urandom > "$WORK/app.bin"
# The first run installs the device support; it is not timed.
"$CLI" -d Zelvo32V103 -q uid > /dev/null

FLOOR="$BUILD/bench/bin/bench_cli_floor"
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
rows=""
hosts=()
raws=()
for i in $(seq 1 "$RUNS"); do
  # From an erased chip every time, so every sector is programmed.
  "$SIM" factory-reset "$WORK/jl" > /dev/null
  "$SIM" stats "$WORK/jl" --clear > /dev/null
  floor=$("$FLOOR" "$WORK/jl" Zelvo32V103 "$WORK/app.bin" 0x08000000 "$SPEED")
  "$SIM" factory-reset "$WORK/jl" > /dev/null
  "$SIM" stats "$WORK/jl" --clear > /dev/null
  t0=$(date +%s.%N)
  "$CLI" -d Zelvo32V103 -q --speed "$SPEED" program "$WORK/app.bin"
  t1=$(date +%s.%N)
  stats=$("$SIM" stats "$WORK/jl")
  wire=$(echo "$stats" | sed -n 's/^wire_seconds=//p')
  flash=$(echo "$stats" | sed -n 's/^flash_seconds=//p')
  flash=${flash:-0}
  probe=$(calc "$wire + $flash")
  wall=$(calc "$t1 - $t0")
  raw=$(calc "($wall - $probe) / $probe * 100")
  host=$(calc "($wall - $floor) / $probe * 100")
  raws+=("$raw")
  hosts+=("$host")
  rows+=$(printf '| %d | %.3f s | %.3f s | %.3f s | %.3f s | %.1f %% | %.1f %% |' "$i" "$wall" \
    "$wire" "$flash" "$floor" "$raw" "$host")$'\n'
done
med() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
OUT="| Run | whole process | wire time | flash time | probe's own time | whole process over wire + flash | host overhead |
|---|---|---|---|---|---|---|
${rows}
Whole process over the simulator's wire and flash time: median $(printf '%.1f' "$(med "${raws[@]}")") %.
Host overhead (whole process minus the probe's own time, over the wire and flash time): median $(printf '%.1f' "$(med "${hosts[@]}")") % (goal: below 10 %)."
{
  echo "# Command line: whole-process programming of 128 KiB"
  echo
  echo "Goal: a whole \`zelvo-cli program\` process (start, installation search, device"
  echo "database, connect, download, reset, exit) adds less than 10 % to the time the"
  echo "simulated probe reports for it: its wire time (bytes at the interface speed) and its"
  echo "flash time (the chip's erase and program times of its timing model)."
  echo
  echo "Command (from the repository root, after \`scripts/bench.sh\` built \`build-bench/\`):"
  echo
  echo '```'
  echo "SPEED=${SPEED} bash bench/cli/run.sh ${BUILD#$PWD/} ${RESULTS}"
  echo '```'
  echo
  echo "Machine: $(nproc) cores, $(uname -sr); $(date -u +%Y-%m-%d). Simulated Zelvo32V103 with"
  echo "the timing model on at ${SPEED} kHz; each run starts from an erased chip."
  echo
  echo "The probe's own time is bench_cli_floor: the same library calls (open, interface,"
  echo "device, connect, reset, download, reset, close) straight one after the other in one"
  echo "process. It holds the wire time and the simulator's own work (emulating the flash"
  echo "algorithm, keeping the chip's state), which a real probe does on its side. The host"
  echo "overhead is what the command line adds to that: process start, installation search,"
  echo "device database, the description files, and the binding's connect sequence with its"
  echo "waits (10 ms after each reset; while connecting it asks for the halted core every 5 ms"
  echo "where the window asks once after 100 ms)."
  echo
  echo "$OUT"
} > "$RESULTS/cli_${SPEED}kHz.md"
echo "$OUT"
