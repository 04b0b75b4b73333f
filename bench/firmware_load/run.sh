#!/usr/bin/env bash
# Usage: bench/firmware_load/run.sh BUILD_DIR RESULTS_DIR
# Loading a 4 MiB ELF file and the same data as S-records: `zelvo-cli convert` to a binary
# image against arm-none-eabi-objcopy and srec_cat converting the same files (whole
# processes, medians of RUNS runs, 11 unless given); writes RESULTS_DIR/firmware_load.md.
set -euo pipefail
# Runs where only loopback is reachable (scripts/lib/loopback-only.sh).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/loopback-only.sh"
loopback_script "${BASH_SOURCE[0]}" "$@"
BUILD="$(cd "$1" && pwd)"
RESULTS="$2"
RUNS="${RUNS:-11}"
mkdir -p "$RESULTS"
CLI="$BUILD/dist/zelvo-cli"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME="$WORK/cfg" XDG_DATA_HOME="$WORK/data"

# A 4 MiB executable: code and a 4 MiB initialised table in flash, data loaded after it.
head -c 4194304 /dev/urandom > "$WORK/table.bin"
cat > "$WORK/fw.S" <<'ASM'
    .syntax unified
    .thumb
    .section .vectors, "a"
    .word 0x20001000, reset + 1
    .text
reset:
    b reset
    .section .rodata
    .incbin "table.bin"
    .data
    .word 0x12345678, 0x9ABCDEF0
ASM
cat > "$WORK/fw.ld" <<'LD'
MEMORY { FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 8M
         RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 64K }
SECTIONS {
  .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) . = ALIGN(4); } > FLASH
  .data : { *(.data*) . = ALIGN(4); } > RAM AT > FLASH
}
LD
(cd "$WORK" && arm-none-eabi-gcc -mcpu=cortex-m3 -nostdlib -T fw.ld fw.S -o fw.elf)
arm-none-eabi-objcopy -O srec --srec-forceS3 "$WORK/fw.elf" "$WORK/fw.srec"

med() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
now() { date +%s.%N; }
timed() { local t0 t1; t0=$(now); "$@" > /dev/null; t1=$(now); calc "$t1 - $t0"; }

head -c 100 /dev/urandom > "$WORK/tiny.bin"
ours_elf=() objcopy=() ours_srec=() srec=() floor=()
for i in $(seq 1 "$RUNS"); do
  floor+=("$(timed "$CLI" -q convert "$WORK/tiny.bin" "$WORK/tiny.hex")")
  ours_elf+=("$(timed "$CLI" -q convert "$WORK/fw.elf" "$WORK/a.bin")")
  objcopy+=("$(timed arm-none-eabi-objcopy -O binary "$WORK/fw.elf" "$WORK/b.bin")")
  ours_srec+=("$(timed "$CLI" -q convert "$WORK/fw.srec" "$WORK/c.bin")")
  srec+=("$(timed srec_cat "$WORK/fw.srec" -motorola -offset -0x08000000 -o "$WORK/d.bin" -binary)")
done
cmp "$WORK/a.bin" "$WORK/b.bin"
cmp "$WORK/c.bin" "$WORK/d.bin"
cmp "$WORK/a.bin" "$WORK/c.bin"

OUT="| File ($(stat -c %s "$WORK/fw.elf") bytes ELF, $(stat -c %s "$WORK/fw.srec") bytes S-records) | zelvo-cli convert | peer | peer over ours |
|---|---|---|---|
| ELF to binary (peer: arm-none-eabi-objcopy -O binary) | $(printf '%.3f' "$(med "${ours_elf[@]}")") s | $(printf '%.3f' "$(med "${objcopy[@]}")") s | $(printf '%.1f' "$(calc "$(med "${objcopy[@]}") / $(med "${ours_elf[@]}")")") x |
| S-records to binary (peer: srec_cat) | $(printf '%.3f' "$(med "${ours_srec[@]}")") s | $(printf '%.3f' "$(med "${srec[@]}")") s | $(printf '%.1f' "$(calc "$(med "${srec[@]}") / $(med "${ours_srec[@]}")")") x |

| zelvo-cli convert of a 100-byte binary file (the process's own start and end) | $(printf '%.3f' "$(med "${floor[@]}")") s | | |

Goal: faster than both peers. The three binary images are compared byte for byte. The
output is written atomically (a temporary file, synced to the disk, then renamed), which
the peers do not do."
{
  echo "# Loading a 4 MiB ELF and S-record file"
  echo
  echo "Command (from the repository root, after \`scripts/bench.sh\` built \`build-bench/\`):"
  echo
  echo '```'
  echo "bash bench/firmware_load/run.sh ${BUILD#$PWD/} ${RESULTS}"
  echo '```'
  echo
  echo "Machine: $(nproc) cores, $(uname -sr); $(date -u +%Y-%m-%d). Whole processes, medians of"
  echo "${RUNS} runs; the file holds 4 MiB of code and table in flash and initialised data loaded"
  echo "after it (the S-records are objcopy's of the same ELF, 32-bit addresses)."
  echo
  echo "$OUT"
} > "$RESULTS/firmware_load.md"
echo "$OUT"
