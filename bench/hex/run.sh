#!/usr/bin/env bash
# Intel HEX conversion on the product's own paths, paired with objcopy followed by `sync`
# of its output (ours makes every saved file durable), at 4, 16 and 64 MiB; a 256 MiB
# image loaded through both paths; and the in-process CRC / display-format figures.
#   - `zelvo-cli convert` (the command line);
#   - `bench_hex_window`: the window's File > Open and File > Save code (FirmwareFile::open
#     with the bank's range check and both CRCs of the load message, FirmwareFile::save).
# Usage: run.sh BUILD_DIR RESULTS_DIR   (RUNS=11 pairs per figure unless given)
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
CLI="$BUILD/dist/zelvo-cli"
WINDOW="$BUILD/bench/bin/bench_hex_window"
KERNELS="$BUILD/bench/bin/bench_hex_kernels"
ADDR=0x08000000

# What does not grow with the image: each path on a 1 KiB image.
random_image 0.0009765625 "$WORK/tiny.bin"
objcopy -I binary -O ihex --change-addresses "$ADDR" "$WORK/tiny.bin" "$WORK/tiny.hex"
C_CLI_H=$(peak "$CLI" convert "$WORK/tiny.hex" "$WORK/t.bin")
C_CLI_B=$(peak "$CLI" convert "$WORK/tiny.bin" "$WORK/t.hex" --addr "$ADDR")
C_WIN_H=$(peak "$WINDOW" "$WORK/tiny.hex" "$WORK/t.bin")
C_WIN_B=$(peak "$WINDOW" "$WORK/tiny.bin" "$WORK/t.hex" "$ADDR")

for MIB in 4 16 64; do
  IMG="$WORK/img$MIB.bin"
  random_image "$MIB" "$IMG"
  # The HEX file every reader converts: objcopy's (16-byte records, extended linear
  # addresses), the very text both writers produce.
  objcopy -I binary -O ihex --change-addresses "$ADDR" "$IMG" "$WORK/ref$MIB.hex"
  OBJ_H2B="objcopy -I ihex -O binary $WORK/ref$MIB.hex $WORK/obj.bin && sync $WORK/obj.bin"
  OBJ_B2H="objcopy -I binary -O ihex --change-addresses $ADDR $IMG $WORK/obj.hex && sync $WORK/obj.hex"
  # Output files stay in place between runs for every tool alike.
  for P in cli window; do
    if [ "$P" = cli ]; then
      H2B=("$CLI" convert "$WORK/ref$MIB.hex" "$WORK/ours.bin")
      B2H=("$CLI" convert "$IMG" "$WORK/ours.hex" --addr "$ADDR")
      CH=$C_CLI_H; CB=$C_CLI_B; NAME='`zelvo-cli convert`'
    else
      H2B=("$WINDOW" "$WORK/ref$MIB.hex" "$WORK/ours.bin")
      B2H=("$WINDOW" "$IMG" "$WORK/ours.hex" "$ADDR")
      CH=$C_WIN_H; CB=$C_WIN_B; NAME='window open + save'
    fi
    read -r ho hb hr _ _ < <(python3 "$BENCH_PAIRS" "$RUNS" "${H2B[@]}" -- sh -c "$OBJ_H2B")
    cmp "$WORK/ours.bin" "$IMG"
    cmp "$WORK/obj.bin" "$IMG"
    row "$MIB" "$NAME" "HEX -> bin" "$ho" "$hb" "$hr" "$(peak "${H2B[@]}")" "$CH" 4
    read -r bo bb br _ _ < <(python3 "$BENCH_PAIRS" "$RUNS" "${B2H[@]}" -- sh -c "$OBJ_B2H")
    # objcopy adds a start address record before the end; the rest is the same text.
    cmp <(tr -d '\r' < "$WORK/ours.hex") <(grep -v '^:04000005' "$WORK/obj.hex" | tr -d '\r')
    row "$MIB" "$NAME" "bin -> HEX" "$bo" "$bb" "$br" "$(peak "${B2H[@]}")" "$CB" 3
  done
  rm -f "$WORK/ref$MIB.hex" "$IMG" "$WORK"/ours.* "$WORK"/obj.*
done

# The largest image the programs take: 256 MiB, loaded from HEX on both paths.
random_image 256 "$WORK/img256.bin"
objcopy -I binary -O ihex --change-addresses "$ADDR" "$WORK/img256.bin" "$WORK/ref256.hex"
HEX256_MIB=$(( $(stat -c %s "$WORK/ref256.hex") / 1048576 ))
BIG=""
for P in cli window; do
  if [ "$P" = cli ]; then
    CMD=("$CLI" convert "$WORK/ref256.hex" "$WORK/out256.bin"); C=$C_CLI_H; NAME='`zelvo-cli convert`'
  else
    CMD=("$WINDOW" "$WORK/ref256.hex" "$WORK/out256.bin"); C=$C_WIN_H; NAME='window open + save'
  fi
  T0=$(date +%s.%N); PK=$(peak "${CMD[@]}"); T1=$(date +%s.%N)
  cmp "$WORK/out256.bin" "$WORK/img256.bin"
  BIG+="$(awk -v p="$NAME" -v pk="$PK" -v c="$C" -v t0="$T0" -v t1="$T1" 'BEGIN {
    printf "| %s | loaded | %.2f s | %.1f MiB | %.2f |\n", p, t1 - t0, pk / 1024, (pk - c) * 1024 / (256 * 1048576) }')"$'\n'
  rm -f "$WORK/out256.bin"
done
rm -f "$WORK/ref256.hex" "$WORK/img256.bin"

KERNEL_ROWS="$("$KERNELS")"

OUT="$RESULTS/hex.md"
{
  echo "# Intel HEX on the product's paths, CRC-32 and display-format benchmarks"
  echo
  echo "Command: \`${RUNS_GIVEN:+RUNS=$RUNS }bash bench/hex/run.sh build-bench bench/results\` (run by \`scripts/bench.sh\`, Release build)."
  echo "Machine: $(machine_text)."
  echo "Versions: $(objcopy --version | head -1)."
  echo
  echo "## Paths measured"
  echo
  echo "- \`zelvo-cli convert IN OUT\`: the command line as users run it, whole process."
  echo "- window open + save: \`bench/hex/bench_hex_window\`, a driver over the functions the"
  echo "  window's File > Open and File > Save call (\`FirmwareFile::open\` with the bank's range"
  echo "  check and both CRCs of the load message, then \`FirmwareFile::save\`), whole process."
  echo "- The peer: objcopy, followed by \`sync\` of its output file, because ours makes every"
  echo "  saved file durable (written to a temporary file, flushed to disk, renamed)."
  echo
  echo "Images of random bytes at $ADDR; the HEX files are objcopy's (16 data bytes a record,"
  echo "extended linear addresses). Every output was compared with the image and with"
  echo "objcopy's. Each time is the median of $RUNS runs of each side taken in turn (ours,"
  echo "objcopy, ours, ...) after one warm-up pair; the ratio is the median of the $RUNS pairwise"
  echo "ratios (objcopy + sync / ours). Output files stay in place between runs for both sides."
  echo "Peak memory is the kernel's maximum resident set of one run; \"per image byte\" is"
  echo "(peak - peak of the same path on a 1 KiB image) / image size."
  echo
  echo "Goals: HEX -> bin at least 4x, bin -> HEX at least 3x, at 4, 16 and 64 MiB; at most"
  echo "1.5 bytes of memory per image byte beyond the constant on every path; 256 MiB images load."
  echo
  echo "| image | path | direction | ours | objcopy + sync | ratio | goal | peak memory | per image byte |"
  echo "|---|---|---|---|---|---|---|---|---|"
  echo -n "$ROWS"
  echo
  echo "### 256 MiB image (${HEX256_MIB} MiB of HEX text), one run each, HEX -> bin"
  echo
  echo "| path | result | wall | peak memory | per image byte |"
  echo "|---|---|---|---|---|"
  echo -n "$BIG"
  echo
  echo "Constant part (1 KiB image): \`zelvo-cli convert\` $((C_CLI_H / 1024)) MiB, window driver"
  echo "$((C_WIN_H / 1024)) MiB (the program, Qt Core and the libraries it links)."
  echo
  echo "Where a row misses its goal: bin -> HEX at 4 and 16 MiB is bound by what does not"
  echo "grow with the image. Measured with strace and perf stat on a 4 MiB image (2027-01-03): a"
  echo "run takes about 11 ms of CPU, 4 to 5 ms of it starting the program with Qt Core and its"
  echo "ICU libraries (objcopy starts in about 1 ms), and waits 1 to 2 ms in fdatasync of the"
  echo "new file and 2 to 7 ms in the rename that replaces the old one (the old file's blocks"
  echo "are freed then); objcopy + sync pays only the flush. The window's path also takes the"
  echo "CRC-32 of the whole HEX text (both the programmer's and the standard one) and of the"
  echo "image for its load message, about 40 ms at 64 MiB, which the command line skips."
  echo
  echo "## In-process kernels (best of several runs)"
  echo
  echo "| operation | ours | peer / goal | ratio |"
  echo "|---|---|---|---|"
  echo "$KERNEL_ROWS"
} > "$OUT"
cat "$OUT"
