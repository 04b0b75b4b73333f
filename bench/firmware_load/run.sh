#!/usr/bin/env bash
# Usage: bench/firmware_load/run.sh BUILD_DIR RESULTS_DIR
# Loading a 4 MiB ELF file and the same data as S-records: `zelvo-cli convert` to a binary
# image against arm-none-eabi-objcopy and srec_cat converting the same files, each followed
# by `sync` of its output (whole processes, RUNS pairs taken in turn, 11 unless given);
# writes RESULTS_DIR/firmware_load.md.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
CLI="$BUILD/dist/zelvo-cli"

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
# Peak resident memory of a whole process, in KiB.
peak() { /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -1; }

# The peers' outputs are synced to the disk, as ours are (written atomically: a temporary
# file, synced, then renamed over the old one).
objcopy_sync() { arm-none-eabi-objcopy -O binary "$WORK/fw.elf" "$WORK/b.bin" && sync "$WORK/b.bin"; }
tiny_sync() { arm-none-eabi-objcopy -O binary "$WORK/tiny.o" "$WORK/tiny.obin" && sync "$WORK/tiny.obin"; }
srec_sync() {
  srec_cat "$WORK/fw.srec" -motorola -offset -0x08000000 -o "$WORK/d.bin" -binary &&
    sync "$WORK/d.bin"
}

head -c 100 /dev/urandom > "$WORK/tiny.bin"
# The peers' own start and end: objcopy of a one-word object, and sync of a small file.
printf '    .text\n    .word 1\n' > "$WORK/tiny.S"
arm-none-eabi-gcc -c "$WORK/tiny.S" -o "$WORK/tiny.o"
ours_elf=() objcopy=() ours_srec=() srec=() floor=() r_elf=() r_srec=() pfloor=()
# One warm-up pair each, then RUNS pairs taken in turn (ours, peer, ours, ...); each ratio
# is the median of the pairwise ratios (peer / ours). Outputs stay in place for both.
"$CLI" -q convert "$WORK/fw.elf" "$WORK/a.bin"; objcopy_sync
"$CLI" -q convert "$WORK/fw.srec" "$WORK/c.bin"; srec_sync
for i in $(seq 1 "$RUNS"); do
  floor+=("$(timed "$CLI" -q convert "$WORK/tiny.bin" "$WORK/tiny.hex")")
  pfloor+=("$(timed tiny_sync)")
  o=$(timed "$CLI" -q convert "$WORK/fw.elf" "$WORK/a.bin"); p=$(timed objcopy_sync)
  ours_elf+=("$o") objcopy+=("$p") r_elf+=("$(calc "$p / $o")")
  o=$(timed "$CLI" -q convert "$WORK/fw.srec" "$WORK/c.bin"); p=$(timed srec_sync)
  ours_srec+=("$o") srec+=("$p") r_srec+=("$(calc "$p / $o")")
done
cmp "$WORK/a.bin" "$WORK/b.bin"
cmp "$WORK/c.bin" "$WORK/d.bin"
cmp "$WORK/a.bin" "$WORK/c.bin"
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
PK_ELF=$(peak "$CLI" -q convert "$WORK/fw.elf" "$WORK/a.bin")
PK_SREC=$(peak "$CLI" -q convert "$WORK/fw.srec" "$WORK/c.bin")
PK_TINY=$(peak "$CLI" -q convert "$WORK/tiny.bin" "$WORK/tiny.hex")
PK_OBJ=$(peak arm-none-eabi-objcopy -O binary "$WORK/fw.elf" "$WORK/b.bin")
PK_SC=$(peak srec_cat "$WORK/fw.srec" -motorola -offset -0x08000000 -o "$WORK/d.bin" -binary)
verdict() { awk -v r="$1" 'BEGIN { if (r > 1) print "met"; else printf "missed: ours takes %.0f %% longer\n", (1 / r - 1) * 100 }'; }
R_ELF=$(med "${r_elf[@]}") R_SREC=$(med "${r_srec[@]}")
F_OURS=$(med "${floor[@]}") F_PEER=$(med "${pfloor[@]}")
W_OURS=$(calc "$(med "${ours_elf[@]}") - $F_OURS") W_PEER=$(calc "$(med "${objcopy[@]}") - $F_PEER")

OUT="| File ($(stat -c %s "$WORK/fw.elf") bytes ELF, $(stat -c %s "$WORK/fw.srec") bytes S-records) | zelvo-cli convert | peer + sync | peer over ours | goal | peak memory, ours | peer |
|---|---|---|---|---|---|---|
| ELF to binary (peer: arm-none-eabi-objcopy -O binary) | $(printf '%.4f' "$(med "${ours_elf[@]}")") s | $(printf '%.4f' "$(med "${objcopy[@]}")") s | $(printf '%.2f' "$R_ELF") x | $(verdict "$R_ELF") | $(mib "$PK_ELF") | $(mib "$PK_OBJ") |
| S-records to binary (peer: srec_cat) | $(printf '%.4f' "$(med "${ours_srec[@]}")") s | $(printf '%.4f' "$(med "${srec[@]}")") s | $(printf '%.2f' "$R_SREC") x | $(verdict "$R_SREC") | $(mib "$PK_SREC") | $(mib "$PK_SC") |
| start and end alone (ours: a 100-byte binary file; peer: objcopy of a one-word object, then sync) | $(printf '%.4f' "$F_OURS") s | $(printf '%.4f' "$F_PEER") s | | | $(mib "$PK_TINY") | |

Beyond its start and end, loading the ELF file and writing the image takes ours
$(printf '%.4f' "$W_OURS") s and objcopy + sync $(printf '%.4f' "$W_PEER") s (medians above, subtracted): of the gap,
$(printf '%.4f' "$(calc "$F_OURS - $F_PEER")") s is the start and end and $(printf '%.4f' "$(calc "$W_OURS - $W_PEER")") s the data part.

Goal: faster than both peers. The three binary images are compared byte for byte. Ours
writes its output atomically (a temporary file, synced to the disk, then renamed); each
peer is timed together with \`sync\` of its output file, so that both sides end with the
file on the disk (the time of starting \`sync\` itself counts for the peer).

What the ELF path does (\`FirmwareFile::load\` with \`FileAccess::Mapped\`): the file is
mapped, not read; the headers are parsed from the mapping; a run of one segment is the
segment's bytes in the mapping, and a run joined from several (here the 4 MiB of code and
table with the 8 bytes of initialised data loaded after it) is a private view of the file
where its largest part lies in place, so only the other parts are copied (one page copied
on write); the save's writer takes the bytes from there into its aligned blocks (O_DIRECT).
Measured 2027-01-03 on the 4 MiB file (perf stat -r 31, strace -c): before, 12.6 to 13.1 ms,
10.2 to 11.9 ms of CPU and 2,986 page faults (the file read by parts into fresh memory,
pread64 2.8 ms, then copied into a fresh image); now 7.6 to 7.7 ms, 5.1 ms of CPU and 950
page faults (objcopy + sync: 1,490). The data part is now shorter than objcopy's (line above);
where the row misses, it is by the start and end alone: \`zelvo-cli --version\` takes 3.4 ms
(2.7 ms of CPU, 411 page faults: the dynamic linker and the kernel mapping Qt Core and our
libraries) against 1.05 ms for objcopy of a one-word object (perf stat -r 31, with the
start-up work of cli_start.md), which is about the whole gap (see cli_start.md). A file cut short while it is mapped ends the conversion with
SIGBUS, as for a mapped binary file: the output is not replaced (its temporary file stays).
The S-record file is parsed as its text streams through a moving 1 MiB window of the mapped
file: only the data is kept, in the buffer that becomes the image (faulted in 2 MiB pages
where the kernel offers them), so the text is never held whole (peak memory: the program
and the image; \`bench/results/srec.md\` has 4 to 256 MiB images on both of the product's paths)."
{
  echo "# Loading a 4 MiB ELF and S-record file"
  echo
  echo "Command (from the repository root, after \`scripts/bench.sh\` built \`build-bench/\`):"
  echo
  echo '```'
  echo "bash bench/firmware_load/run.sh ${BUILD#$PWD/} ${RESULTS#$PWD/}"
  echo '```'
  echo
  echo "Machine: $(nproc) cores, $(uname -sr), shared with other work (load average $BENCH_LOAD at the start); $(date -u +%Y-%m-%d)."
  echo "Path measured: \`zelvo-cli convert IN OUT.bin\` as users run it, whole processes. Medians of"
  echo "${RUNS} pairs after one warm-up pair; the ratio is the median of the pairwise ratios. The"
  echo "file holds 4 MiB of code and table in flash and initialised data loaded after it (the"
  echo "S-records are objcopy's of the same ELF, 32-bit addresses). Peak memory: the kernel's"
  echo "maximum resident set of one process."
  echo
  echo "$OUT"
} > "$RESULTS/firmware_load.md"
echo "$OUT"
