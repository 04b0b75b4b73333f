#!/usr/bin/env bash
# Usage: bench/gang/run.sh BUILD_DIR RESULTS_DIR
# Gang programming scaling: wall time of `zelvo-cli program --probes` for 1, 2, 4 and 8
# simulated probes, each with its own Zelvo32M0A, 16 KiB each, with the simulator's timing
# model on at 4 MHz. Writes RESULTS_DIR/gang.md.
set -euo pipefail
# Runs where only loopback is reachable (scripts/lib/loopback-only.sh).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/loopback-only.sh"
loopback_script "${BASH_SOURCE[0]}" "$@"
BUILD="$(cd "$1" && pwd)"
RESULTS="$2"
RUNS="${RUNS:-5}"
mkdir -p "$RESULTS"
CLI="$BUILD/dist/zelvo-cli"
TOOL="$BUILD/bin/zelvo-simtool"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
SIM="$WORK/sim-jlink"

"$TOOL" create "$SIM" --chip Zelvo32M0A >/dev/null
SERIALS=(600100001)
for i in 2 3 4 5 6 7 8; do
  sn=$((600100000 + i))
  "$TOOL" add-probe "$SIM" --serial "$sn" --chip Zelvo32M0A >/dev/null
  SERIALS+=("$sn")
done
for sn in "${SERIALS[@]}"; do
  "$TOOL" fault "$SIM" timing 1 --serial "$sn"
done
# 16 KiB of firmware at the start of main flash.
python3 - "$WORK/fw.hex" <<'PY'
import random, sys
random.seed(16)
data = bytes(random.randrange(256) for _ in range(16384))
base = 0x08000000
lines = [":02000004%04X%02X" % (base >> 16, (-(2 + 4 + (base >> 24) + ((base >> 16) & 0xFF))) & 0xFF)]
for off in range(0, len(data), 16):
    chunk = data[off:off + 16]
    rec = bytes([len(chunk), (off >> 8) & 0xFF, off & 0xFF, 0]) + chunk
    lines.append(":" + rec.hex().upper() + "%02X" % ((-sum(rec)) & 0xFF))
lines.append(":00000001FF")
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY
COMMON=(-d Zelvo32M0A --speed 4000 --jlink-dir "$SIM")
# The first run installs the maker's device support into the installation.
"$CLI" devices "${COMMON[@]}" >/dev/null 2>&1 || true

wall() { # probes...
  local list; list="$(IFS=,; echo "$*")"
  local t0 t1 sn
  # Every run programs erased chips; the library skips sectors that hold the data already.
  for sn in "$@"; do "$TOOL" factory-reset "$SIM" --serial "$sn" >/dev/null; done
  t0=$(date +%s.%N)
  "$CLI" program "$WORK/fw.hex" --probes "$list" -j "$#" "${COMMON[@]}" >"$WORK/out.txt" 2>&1 \
    || { cat "$WORK/out.txt" >&2; echo "gang run failed" >&2; exit 1; }
  t1=$(date +%s.%N)
  python3 -c "print(f'{$t1 - $t0:.3f}')"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A MED
TABLE=""
for n in 1 2 4 8; do
  times=()
  for _ in $(seq "$RUNS"); do
    times+=("$(wall "${SERIALS[@]:0:$n}")")
  done
  MED[$n]="$(median "${times[@]}")"
done
for n in 1 2 4 8; do
  ratio="$(python3 -c "print(f'{${MED[$n]} / ${MED[1]}:.2f}')")"
  eff="$(python3 -c "print(f'{${MED[1]} / ${MED[$n]}:.2f}')")"
  TABLE+="| $n | ${MED[$n]} s | ${ratio} | ${eff} |"$'\n'
done
STATS="$("$TOOL" stats "$SIM")"
stat() { echo "$STATS" | grep "^$1=" | cut -d= -f2; }
# The first probe took part in every run.
WIRE_MS="$(python3 -c "print(f'{$(stat wire_seconds) * 1000 / ($RUNS * 4):.0f}')")"
FLASH_MS="$(python3 -c "print(f'{$(stat flash_seconds || echo 0) * 1000 / ($RUNS * 4):.0f}')")"
{
  echo "# Gang programming: scaling over simulated probes"
  echo
  echo "Goal: 8 probes take at most 1.25 times as long as 1 (scaling efficiency at least 0.8)."
  echo
  echo "Command (from the repository root, after \`scripts/bench.sh\` built \`build-bench/\`):"
  echo
  echo '```'
  echo "bash bench/gang/run.sh ${BUILD#$PWD/} ${RESULTS}"
  echo '```'
  echo
  echo "Machine: $(nproc) cores, $(uname -sr); $(date -u +%Y-%m-%d). Each probe has its own"
  echo "Zelvo32M0A; 16 KiB HEX at 0x08000000, SWD at 4 MHz, the simulator's timing model on"
  echo "(calls sleep for their wire time and the flash's erase and program times); every run"
  echo "programs factory-fresh chips; one child process per probe, \`-j\` = probes."
  echo "Wall time of the whole \`zelvo-cli program --probes\` run, median of $RUNS runs."
  echo
  echo "| Probes | Wall time | Ratio to 1 probe | Efficiency |"
  echo "|---|---|---|---|"
  printf '%s' "$TABLE"
  echo
  echo "One target's simulated times: ${WIRE_MS} ms on the wire, ${FLASH_MS} ms of flash erase"
  echo "and program; the rest is the binding's connect and reset waits and the host's own"
  echo "work, all of which the children spend side by side."
} > "$RESULTS/gang.md"
cat "$RESULTS/gang.md"
