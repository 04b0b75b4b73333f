#!/usr/bin/env bash
# Intel HEX conversion on the library's own load and save path, paired with objcopy, at
# 1, 4, 16 and 64 MiB, and the in-process CRC / display-format figures.
# Usage: run.sh BUILD_DIR RESULTS_DIR   (RUNS=11 pairs per figure unless given)
set -euo pipefail
# Runs where only loopback is reachable (scripts/lib/loopback-only.sh).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/loopback-only.sh"
loopback_script "${BASH_SOURCE[0]}" "$@"
BUILD="$(cd "$1" && pwd)"
RESULTS="$(mkdir -p "$2" && cd "$2" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
HEXCONV="$BUILD/tests/bin/hexconv"
HEXCONV_QT="$BUILD/tests/bin/hexconv_qt"
KERNELS="$BUILD/bench/bin/bench_hex_kernels"
RUNS_GIVEN="${RUNS:+1}"
RUNS="${RUNS:-11}"
ADDR=0x08000000
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

ROWS=""
for MIB in 1 4 16 64; do
  IMG="$WORK/img$MIB.bin"
  python3 -c "import random,sys; r=random.Random($MIB); sys.stdout.buffer.write(r.randbytes($MIB*1024*1024))" > "$IMG"
  # The HEX file both readers convert: objcopy's (16-byte records, extended linear
  # addresses, CR LF), the very text both writers produce.
  objcopy -I binary -O ihex --change-addresses "$ADDR" "$IMG" "$WORK/ref$MIB.hex"
  # Output files stay in place between runs for both tools alike.
  read -r h_ours h_obj h_ratio h_rss_ours h_rss_obj < <(python3 "$HERE/pairs.py" "$RUNS" \
    "$HEXCONV_QT" ihex2bin "$WORK/ref$MIB.hex" "$WORK/ours.bin" -- \
    objcopy -I ihex -O binary "$WORK/ref$MIB.hex" "$WORK/obj.bin")
  cmp "$WORK/ours.bin" "$IMG"
  cmp "$WORK/obj.bin" "$IMG"
  read -r b_ours b_obj b_ratio _ _ < <(python3 "$HERE/pairs.py" "$RUNS" \
    "$HEXCONV_QT" bin2ihex "$IMG" "$WORK/ours.hex" "$ADDR" crlf -- \
    objcopy -I binary -O ihex --change-addresses "$ADDR" "$IMG" "$WORK/obj.hex")
  "$HEXCONV" ihex2bin "$WORK/ours.hex" "$WORK/back.bin" > /dev/null
  cmp "$WORK/back.bin" "$IMG"
  # objcopy adds a start address record before the end; the rest is the same text.
  cmp "$WORK/ours.hex" <(grep -v '^:04000005' "$WORK/obj.hex")
  ROWS+="$(awk -v m="$MIB" -v ho="$h_ours" -v hb="$h_obj" -v hr="$h_ratio" -v ro="$h_rss_ours" \
    -v rb="$h_rss_obj" -v bo="$b_ours" -v bb="$b_obj" -v br="$b_ratio" 'BEGIN {
      img = m * 1048576
      printf "| %d MiB | %.1f ms | %.1f ms | %.2fx | %.0f MB/s | %.1f ms | %.1f ms | %.2fx | %.0f MB/s | %.1f MiB (%.2fx) | %.1f MiB |\n",
        m, ho, hb, hr, img / ho / 1000, bo, bb, br, img / bo / 1000, ro / 1024, ro * 1024 / img, rb / 1024
    }')"$'\n'
  eval "RSS_$MIB=$h_rss_ours"
done
# Memory per image byte between 16 and 64 MiB: what the reader needs beyond its constant.
SLOPE=$(awk -v a="$RSS_16" -v b="$RSS_64" 'BEGIN { printf "%.2f", (b - a) * 1024 / (48 * 1048576) }')
CONST=$(awk -v a="$RSS_64" -v s="$SLOPE" 'BEGIN { printf "%.1f", a / 1024 - s * 64 }')

KERNEL_ROWS="$("$KERNELS")"

OUT="$RESULTS/hex.md"
{
  echo "# Intel HEX, CRC-32 and display-format benchmarks"
  echo
  echo "Command: \`${RUNS_GIVEN:+RUNS=$RUNS }bash bench/hex/run.sh build-bench bench/results\` (run by \`scripts/bench.sh\`, Release build)."
  echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), shared with other work; $(date -u +%Y-%m-%d)."
  echo "Versions: $(objcopy --version | head -1)."
  echo
  echo "## Intel HEX conversion, whole processes, paired with objcopy"
  echo
  echo "Images of random bytes at $ADDR. \`hexconv_qt\` goes through the library's own"
  echo "path as the programs do: \`hex386file_prase\` to read (the result written with"
  echo "QSaveFile), \`saveHex386File\` to write (CR LF lines, QSaveFile: the file is flushed to"
  echo "disk before it replaces the old one; objcopy does not flush). Both tools read the same"
  echo "HEX file and write the same text byte for byte (16 data bytes a record, extended linear"
  echo "addresses, CR LF; objcopy adds one start address record); every output was compared"
  echo "with the image and with objcopy's. Each figure is"
  echo "the median of $RUNS runs of each tool taken in turn (ours, objcopy, ours, ...), after one"
  echo "warm-up pair; the ratio is the median of the $RUNS pairwise ratios (objcopy's time /"
  echo "ours). Output files are left in place between runs for both tools. Peak memory is the"
  echo "kernel's maximum resident set of the process (median), for HEX -> binary."
  echo
  echo "Goals: HEX -> binary at least 4x objcopy, binary -> HEX at least 3x, at 4 and 64 MiB;"
  echo "peak memory of HEX -> binary at most 1.5x the image plus a constant."
  echo
  echo "| image | HEX -> bin, ours | objcopy | ratio | ours | bin -> HEX, ours | objcopy | ratio | ours | peak memory, ours (per image byte) | objcopy |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
  echo -n "$ROWS"
  echo
  echo "Peak memory grows by $SLOPE bytes per image byte between 16 and 64 MiB (constant about"
  echo "$CONST MiB: the program, Qt Core and the 4 MiB window of the text being read)."
  echo
  echo "Before the reader was made to read block by block into the result's own buffer and"
  echo "both directions got SSE2 record code (same machine, 2026-12-24, medians of 11 runs, not"
  echo "paired): HEX -> bin 2.25x objcopy and bin -> HEX 1.23x at 4 MiB; peak memory of"
  echo "HEX -> bin 264 MB at 64 MiB (3.9x the image)."
  echo
  echo "At 1 and 4 MiB a whole process costs mostly what does not grow with the image: starting"
  echo "the program with Qt Core (about 6 ms against objcopy's 2.7 ms), and for the saved file"
  echo "its flush to disk and the replacement of the old file; from 16 MiB on the conversion"
  echo "itself dominates."
  echo
  echo "## In-process kernels (best of several runs)"
  echo
  echo "| operation | ours | peer / goal | ratio |"
  echo "|---|---|---|---|"
  echo "$KERNEL_ROWS"
} > "$OUT"
cat "$OUT"
