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

# objcopy adds a start address record before the end; the rest is the same text.
same_text() { # OURS OBJCOPY IMAGE
  cmp <(tr -d '\r' < "$1") <(grep -v '^:04000005' "$2" | tr -d '\r')
}
convert_bench ihex hex HEX same_text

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
  convert_tables HEX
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
