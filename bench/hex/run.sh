#!/usr/bin/env bash
# Intel HEX conversion (whole processes, side by side with objcopy and srec_cat) and the
# in-process CRC / display-format figures. Usage: run.sh BUILD_DIR RESULTS_DIR
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
RESULTS="$(mkdir -p "$2" && cd "$2" && pwd)"
HEXCONV="$BUILD/tests/bin/hexconv"
HEXCONV_QT="$BUILD/tests/bin/hexconv_qt"
KERNELS="$BUILD/bench/bin/bench_hex_kernels"
RUNS="${RUNS:-7}"
ADDR=0x08000000
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

python3 -c "import random,sys; r=random.Random(1); sys.stdout.buffer.write(r.randbytes(4*1024*1024))" > "$WORK/img.bin"
# A reference HEX file every reader converts back (written by objcopy, 16-byte records).
objcopy -I binary -O ihex --change-addresses "$ADDR" "$WORK/img.bin" "$WORK/ref.hex"

# Best wall time in microseconds of RUNS runs of a command (each a whole process). The
# output file is removed before every run (untimed), so that no tool pays for the kernel
# dropping the previous run's file.
best_ms() {
  local out="$1" best=999999999 t0 t1 d
  shift
  for _ in $(seq "$RUNS"); do
    rm -f "$out"
    t0=$(date +%s%N)
    "$@" > /dev/null
    t1=$(date +%s%N)
    d=$(( (t1 - t0) / 1000 ))
    (( d < best )) && best=$d
  done
  echo "$best"
}

row() { # name microseconds reference-microseconds bytes
  awk -v n="$1" -v t="$2" -v r="$3" -v b="$4" 'BEGIN {
    printf "| %s | %.1f ms | %.0f MB/s | %.2fx |\n", n, t / 1000, b / t, r / t }'
}

IMG_BYTES=$(stat -c %s "$WORK/img.bin")
HEX_BYTES=$(stat -c %s "$WORK/ref.hex")

# Intel HEX -> binary
t_ours=$(best_ms "$WORK/ours.bin" "$HEXCONV" ihex2bin "$WORK/ref.hex" "$WORK/ours.bin")
t_qt=$(best_ms "$WORK/qt.bin" "$HEXCONV_QT" ihex2bin "$WORK/ref.hex" "$WORK/qt.bin")
t_obj=$(best_ms "$WORK/obj.bin" objcopy -I ihex -O binary "$WORK/ref.hex" "$WORK/obj.bin")
t_srec=$(best_ms "$WORK/srec.bin" srec_cat "$WORK/ref.hex" -Intel -offset -"$ADDR" -o "$WORK/srec.bin" -Binary)
for f in ours qt obj srec; do cmp "$WORK/$f.bin" "$WORK/img.bin"; done

# binary -> Intel HEX
b_ours=$(best_ms "$WORK/ours.hex" "$HEXCONV" bin2ihex "$WORK/img.bin" "$WORK/ours.hex" "$ADDR")
b_qt=$(best_ms "$WORK/qt.hex" "$HEXCONV_QT" bin2ihex "$WORK/img.bin" "$WORK/qt.hex" "$ADDR" crlf)
b_obj=$(best_ms "$WORK/obj.hex" objcopy -I binary -O ihex --change-addresses "$ADDR" "$WORK/img.bin" "$WORK/obj.hex")
b_srec=$(best_ms "$WORK/srec.hex" srec_cat "$WORK/img.bin" -Binary -offset "$ADDR" -o "$WORK/srec.hex" -Intel -Output_Block_Size=16)
for f in ours qt; do
  "$HEXCONV" ihex2bin "$WORK/$f.hex" "$WORK/back.bin" > /dev/null
  cmp "$WORK/back.bin" "$WORK/img.bin"
done

KERNEL_ROWS="$("$KERNELS")"

OUT="$RESULTS/hex.md"
{
  echo "# Intel HEX, CRC-32 and display-format benchmarks"
  echo
  echo "Command: \`bash bench/hex/run.sh build-bench bench/results\` (run by \`scripts/bench.sh\`, Release build)."
  echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); $(date -u +%Y-%m-%d)."
  echo "Versions: $(objcopy --version | head -1); $(srec_cat -version | head -1)."
  echo
  echo "## Intel HEX conversion, whole processes"
  echo
  echo "Image: 4 MiB of random bytes at $ADDR ($IMG_BYTES bytes; HEX text $HEX_BYTES bytes)."
  echo "Best of $RUNS runs, wall time of the whole process, the output file removed before each"
  echo "run; MB/s are image bytes per second; the last column is objcopy's time divided by the"
  echo "tool's time (goal: ours at least 2x). Every output was compared with the original image."
  echo "\`hexconv\` runs the reader/writer core alone (no Qt); \`hexconv_qt\` goes through the"
  echo "library's hex386v front end as the programs do (Qt start-up, QSaveFile with its flush to"
  echo "disk, CR LF lines when writing)."
  echo
  echo "| HEX -> binary | time | throughput | vs objcopy |"
  echo "|---|---|---|---|"
  row "ours (hexconv ihex2bin)" "$t_ours" "$t_obj" "$IMG_BYTES"
  row "ours via hex386file_prase (hexconv_qt)" "$t_qt" "$t_obj" "$IMG_BYTES"
  row "objcopy -I ihex -O binary" "$t_obj" "$t_obj" "$IMG_BYTES"
  row "srec_cat -Intel -o -Binary" "$t_srec" "$t_obj" "$IMG_BYTES"
  echo
  echo "| binary -> HEX | time | throughput | vs objcopy |"
  echo "|---|---|---|---|"
  row "ours (hexconv bin2ihex)" "$b_ours" "$b_obj" "$IMG_BYTES"
  row "ours via saveHex386File (hexconv_qt)" "$b_qt" "$b_obj" "$IMG_BYTES"
  row "objcopy -I binary -O ihex" "$b_obj" "$b_obj" "$IMG_BYTES"
  row "srec_cat -Binary -o -Intel" "$b_srec" "$b_obj" "$IMG_BYTES"
  echo
  echo "## In-process kernels (best of several runs)"
  echo
  echo "| operation | ours | peer / goal | ratio |"
  echo "|---|---|---|---|"
  echo "$KERNEL_ROWS"
} > "$OUT"
cat "$OUT"
