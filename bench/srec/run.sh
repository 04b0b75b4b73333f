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

# The image an S-record file holds, as objcopy reads it: compared with the image, because
# two writers may lay the same data out in records of other lengths.
same_image() { # OURS OBJCOPY IMAGE
  local f
  for f in "$1" "$2"; do
    objcopy -I srec -O binary "$f" "$WORK/check.bin"
    cmp "$WORK/check.bin" "$3"
  done
  rm -f "$WORK/check.bin"
}
convert_bench srec srec S-records same_image
LOAD_AFTER="$(cut -d' ' -f1-3 /proc/loadavg)"

OUT="$RESULTS/srec.md"
{
  echo "# Motorola S-records on the product's paths"
  echo
  echo "Command: \`${RUNS_GIVEN:+RUNS=$RUNS }bash bench/srec/run.sh build-bench bench/results\` (run by \`scripts/bench.sh\`, Release build)."
  echo "Machine: $(machine_text); load average $LOAD_AFTER at the end."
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
  convert_tables S-records
  if [ -f "$(dirname "${BASH_SOURCE[0]}")/notes.md" ]; then
    echo
    cat "$(dirname "${BASH_SOURCE[0]}")/notes.md"
  fi
} > "$OUT"
cat "$OUT"
