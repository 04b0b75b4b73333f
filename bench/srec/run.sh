#!/usr/bin/env bash
# Motorola S-records on the product's own paths, paired with objcopy followed by `sync` of
# its output (ours makes every saved file durable), both directions at 4, 16 and 64 MiB,
# and a 256 MiB image loaded through both paths:
#   - `zelvo-cli convert` (the command line);
#   - `bench_hex_window`: the window's File > Open code (FirmwareFile::open with the bank's
#     range check and both CRCs of the load message) and the core's save of the image
#     (FirmwareFile::save, binary, or S-records by the output's extension).
# Usage: run.sh BUILD_DIR RESULTS_DIR   (RUNS=11 pairs per figure unless given)
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
CLI="$BUILD/dist/zelvo-cli"
WINDOW="$BUILD/bench/bin/bench_hex_window"
ADDR=0x08000000
LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"

# objcopy's S-records of a binary image at ADDR (S3 records of 16 data bytes, CR LF).
srec_of() { objcopy -I binary -O srec --change-addresses "$ADDR" "$1" "$2"; }
# The image an S-record file holds, as objcopy reads it: compared with the image, because
# two writers may lay the same data out in records of other lengths.
same_image() { # SREC IMAGE
  objcopy -I srec -O binary "$1" "$WORK/check.bin"
  cmp "$WORK/check.bin" "$2"
  rm -f "$WORK/check.bin"
}

# What does not grow with the image: each path on a 1 KiB image.
random_image 0.0009765625 "$WORK/tiny.bin"
srec_of "$WORK/tiny.bin" "$WORK/tiny.srec"
C_CLI_S=$(peak "$CLI" convert "$WORK/tiny.srec" "$WORK/t.bin")
C_CLI_B=$(peak "$CLI" convert "$WORK/tiny.bin" "$WORK/t.srec" --addr "$ADDR")
C_WIN_S=$(peak "$WINDOW" "$WORK/tiny.srec" "$WORK/t.bin")
C_WIN_B=$(peak "$WINDOW" "$WORK/tiny.bin" "$WORK/t.srec" "$ADDR")

for MIB in 4 16 64; do
  IMG="$WORK/img$MIB.bin"
  REF="$WORK/ref$MIB.srec"
  random_image "$MIB" "$IMG"
  srec_of "$IMG" "$REF"
  OBJ_S2B="objcopy -I srec -O binary $REF $WORK/obj.bin && sync $WORK/obj.bin"
  OBJ_B2S="objcopy -I binary -O srec --change-addresses $ADDR $IMG $WORK/obj.srec && sync $WORK/obj.srec"
  # Output files stay in place between runs for every tool alike.
  for P in cli window; do
    if [ "$P" = cli ]; then
      S2B=("$CLI" convert "$REF" "$WORK/ours.bin")
      B2S=("$CLI" convert "$IMG" "$WORK/ours.srec" --addr "$ADDR")
      CS=$C_CLI_S; CB=$C_CLI_B; NAME='`zelvo-cli convert`'
    else
      S2B=("$WINDOW" "$REF" "$WORK/ours.bin")
      B2S=("$WINDOW" "$IMG" "$WORK/ours.srec" "$ADDR")
      CS=$C_WIN_S; CB=$C_WIN_B; NAME='window open + save'
    fi
    read -r so sb sr _ _ < <(python3 "$BENCH_PAIRS" "$RUNS" "${S2B[@]}" -- sh -c "$OBJ_S2B")
    cmp "$WORK/ours.bin" "$IMG"
    cmp "$WORK/obj.bin" "$IMG"
    row "$MIB" "$NAME" "S-records -> bin" "$so" "$sb" "$sr" "$(peak "${S2B[@]}")" "$CS" 4
    read -r bo bb br _ _ < <(python3 "$BENCH_PAIRS" "$RUNS" "${B2S[@]}" -- sh -c "$OBJ_B2S")
    same_image "$WORK/ours.srec" "$IMG"
    same_image "$WORK/obj.srec" "$IMG"
    row "$MIB" "$NAME" "bin -> S-records" "$bo" "$bb" "$br" "$(peak "${B2S[@]}")" "$CB" 3
  done
  rm -f "$REF" "$IMG" "$WORK"/ours.* "$WORK"/obj.*
done

# The largest image the programs take: 256 MiB, loaded from S-records on both paths.
random_image 256 "$WORK/img256.bin"
srec_of "$WORK/img256.bin" "$WORK/ref256.srec"
SREC256_MIB=$(( $(stat -c %s "$WORK/ref256.srec") / 1048576 ))
BIG=""
for P in cli window; do
  if [ "$P" = cli ]; then
    CMD=("$CLI" convert "$WORK/ref256.srec" "$WORK/out256.bin"); C=$C_CLI_S; NAME='`zelvo-cli convert`'
  else
    CMD=("$WINDOW" "$WORK/ref256.srec" "$WORK/out256.bin"); C=$C_WIN_S; NAME='window open + save'
  fi
  T0=$(date +%s.%N); PK=$(peak "${CMD[@]}"); T1=$(date +%s.%N)
  cmp "$WORK/out256.bin" "$WORK/img256.bin"
  BIG+="$(awk -v p="$NAME" -v pk="$PK" -v c="$C" -v t0="$T0" -v t1="$T1" 'BEGIN {
    printf "| %s | loaded | %.2f s | %.1f MiB | %.2f |\n", p, t1 - t0, pk / 1024, (pk - c) * 1024 / (256 * 1048576) }')"$'\n'
  rm -f "$WORK/out256.bin"
done
rm -f "$WORK/ref256.srec" "$WORK/img256.bin"
LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"

OUT="$RESULTS/srec.md"
{
  echo "# Motorola S-records on the product's paths"
  echo
  echo "Command: \`${RUNS_GIVEN:+RUNS=$RUNS }bash bench/srec/run.sh build-bench bench/results\` (run by \`scripts/bench.sh\`, Release build)."
  echo "Machine: $(machine_text); load average (1, 5, 15 min) $LOAD_BEFORE before, $LOAD_AFTER after."
  echo "Versions: $(objcopy --version | head -1)."
  echo
  echo "## Paths measured"
  echo
  echo "- \`zelvo-cli convert IN OUT\`: the command line as users run it, whole process."
  echo "- window open + save: \`bench/hex/bench_hex_window\`, a driver over the functions the"
  echo "  window's File > Open calls (\`FirmwareFile::open\` with the bank's range check and both"
  echo "  CRCs of the load message), then \`FirmwareFile::save\`: binary as File > Save writes it,"
  echo "  S-records through the core's save of the image in that format (the window's own Save"
  echo "  offers binary and HEX), whole process."
  echo "- The peer: objcopy, followed by \`sync\` of its output file, because ours makes every"
  echo "  saved file durable (written to a temporary file, flushed to disk, renamed)."
  echo
  echo "Images of random bytes at $ADDR; the S-record files read are objcopy's (S3 records of"
  echo "16 data bytes, CR LF); ours writes S3 records of 32 data bytes. Binary outputs were"
  echo "compared with the image byte for byte; S-record outputs (ours and objcopy's) by the"
  echo "image objcopy reads from them, since the two lay the data out in records of other"
  echo "lengths. Each time is the median of $RUNS runs of each side taken in turn (ours, objcopy,"
  echo "ours, ...) after one warm-up pair; the ratio is the median of the $RUNS pairwise ratios"
  echo "(objcopy + sync / ours). Output files stay in place between runs for both sides."
  echo "Peak memory is the kernel's maximum resident set of one run; \"per image byte\" is"
  echo "(peak - peak of the same path on a 1 KiB image) / image size."
  echo
  echo "Goals: S-records -> bin at least 4x, bin -> S-records at least 3x, at 4, 16 and 64 MiB;"
  echo "at most 1.5 bytes of memory per image byte beyond the constant on every path (the goal"
  echo "column says \"met\" only when both hold); 256 MiB images load."
  echo
  echo "| image | path | direction | ours | objcopy + sync | ratio | goal | peak memory | per image byte |"
  echo "|---|---|---|---|---|---|---|---|---|"
  echo -n "$ROWS"
  echo
  echo "### 256 MiB image (${SREC256_MIB} MiB of S-record text), one run each, S-records -> bin"
  echo
  echo "| path | result | wall | peak memory | per image byte |"
  echo "|---|---|---|---|---|"
  echo -n "$BIG"
  echo
  echo "Constant part (1 KiB image): \`zelvo-cli convert\` $((C_CLI_S / 1024)) MiB, window driver"
  echo "$((C_WIN_S / 1024)) MiB (the program, Qt Core and the libraries it links)."
  if [ -f "$(dirname "${BASH_SOURCE[0]}")/notes.md" ]; then
    echo
    cat "$(dirname "${BASH_SOURCE[0]}")/notes.md"
  fi
} > "$OUT"
cat "$OUT"
