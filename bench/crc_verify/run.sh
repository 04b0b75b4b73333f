#!/usr/bin/env bash
# Usage: bench/crc_verify/run.sh BUILD_DIR RESULTS_DIR
# On the simulated Zelvo32V103 with its timing model: verifying 128 KiB by CRC computed on
# the target against reading it all back, at 4 MHz and 1 MHz (the comparison's own time,
# `verify_seconds` of `zelvo-cli verify --json`), and reprogramming an unchanged 128 KiB
# image against programming it onto an erased chip (whole processes). Medians of RUNS runs
# (11 unless given); writes RESULTS_DIR/crc_verify.md.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
CLI="$BUILD/dist/zelvo-cli"
SIM="$BUILD/bin/zelvo-simtool"
export XDG_CONFIG_HOME="$WORK/cfg" XDG_DATA_HOME="$WORK/data"
"$SIM" create "$WORK/jl" --chip Zelvo32V103 --config-home "$WORK/cfg" > /dev/null
head -c 131072 /dev/urandom > "$WORK/app.bin"
# The first run installs the device support; it is not timed.
"$CLI" -d Zelvo32V103 -q program "$WORK/app.bin" > /dev/null
"$SIM" fault "$WORK/jl" timing 1 > /dev/null

med() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
field() { python3 -c "import json,sys; print(json.load(sys.stdin)['$1'])"; }
now() { date +%s.%N; }

verify_rows=""
for speed in 4000 1000; do
  crc=() back=()
  for i in $(seq 1 "$RUNS"); do
    crc+=("$("$CLI" -d Zelvo32V103 -q --speed "$speed" --json verify "$WORK/app.bin" | field verify_seconds)")
    back+=("$("$CLI" -d Zelvo32V103 -q --speed "$speed" --json verify "$WORK/app.bin" --verify=readback | field verify_seconds)")
  done
  mc=$(med "${crc[@]}") mb=$(med "${back[@]}")
  verify_rows+=$(printf '| %d kHz | %.3f s | %.3f s | %.1f x |' "$((speed))" "$mb" "$mc" "$(calc "$mb / $mc")")$'\n'
done

full=() same=()
for i in $(seq 1 "$RUNS"); do
  "$SIM" factory-reset "$WORK/jl" > /dev/null
  t0=$(now); "$CLI" -d Zelvo32V103 -q program "$WORK/app.bin"; t1=$(now)
  full+=("$(calc "$t1 - $t0")")
  t0=$(now); "$CLI" -d Zelvo32V103 -q program "$WORK/app.bin"; t1=$(now)
  same+=("$(calc "$t1 - $t0")")
done
mf=$(med "${full[@]}") ms=$(med "${same[@]}")

OUT="| Interface speed | read-back verify | CRC verify | CRC verify faster by |
|---|---|---|---|
${verify_rows}
Goal: CRC verify at least 10 x faster than the read-back.

| Program 128 KiB at 4000 kHz | median of ${RUNS} |
|---|---|
| onto an erased chip | $(printf '%.3f' "$mf") s |
| the same image again (every sector unchanged) | $(printf '%.3f' "$ms") s |
| unchanged over full | $(printf '%.1f' "$(calc "$ms / $mf * 100")") % |

Goal: reprogramming an unchanged image takes at most 10 % of a full program."
{
  echo "# Verify by CRC on the target, and skipping unchanged sectors"
  echo
  echo "Command (from the repository root, after \`scripts/bench.sh\` built \`build-bench/\`):"
  echo
  echo '```'
  echo "bash bench/crc_verify/run.sh ${BUILD#$PWD/} ${RESULTS}"
  echo '```'
  echo
  echo "Machine: $(nproc) cores, $(uname -sr); $(date -u +%Y-%m-%d). Simulated Zelvo32V103 (the"
  echo "Cortex-M3 core runs the CRC routine) with the timing model on (wire time at the"
  echo "interface speed, the flash's erase and program times). The verify figures are the"
  echo "comparison's own time (\`verify_seconds\`: for CRC, loading the flash algorithm into"
  echo "RAM, running its CRC routine over the 64 sectors and reading the 64 results; for the"
  echo "read-back, reading the 128 KiB); the programming figures are whole \`zelvo-cli program\`"
  echo "processes. Medians of ${RUNS} runs each."
  echo
  echo "$OUT"
} > "$RESULTS/crc_verify.md"
echo "$OUT"
