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
  echo "What the paths do: one read of the file (a HEX file through a moving mapping, a binary"
  echo "file read by parts on up to four threads, or mapped by \`convert\`), each CRC of the load"
  echo "message taken once in that pass"
  echo "(CRC32_Calc folds 64 bytes at a time with carry-less multiplication; the standard CRC-32"
  echo "follows from the programmer's by arithmetic), and a save through QSaveFile whose whole"
  echo "4 KiB blocks go to the disk with O_DIRECT on a writer thread while the next are"
  echo "formatted, then fdatasync and the rename."
  echo
  echo "Where a row misses its goal (measured 2027-01-03 with paired runs, strace --seccomp-bpf,"
  echo "perf stat and perf record -e sched:sched_switch): bin -> HEX at 4 MiB is bound by the"
  echo "disk and by what does not grow with the image. The 4 MiB image is 11.8 MB of text, and"
  echo "only writing those bytes durably, \`dd bs=1M oflag=direct conv=fdatasync\` (or the same"
  echo "without oflag=direct), takes 8.6 to 10.4 ms on this machine: 3x would leave ours 10.4 to"
  echo "11 ms in all. Of a \`convert\` run's 11.5 to 14 ms, about 3 ms start the program with"
  echo "Qt Core and its ICU libraries (\`zelvo-cli --version\`: 3.1 ms, objcopy about 1 ms; see"
  echo "cli_start.md), the direct writes run at the disk's 1.8 to 2.0 GB/s, the"
  echo "flush takes 0.3 to 2 ms and the rename about 1.4 ms, because the file system is mounted"
  echo "with discard: ext4 discards the old file's blocks before rename returns"
  echo "(blkdev_issue_discard under ext4_evict_inode), as it does for objcopy's unlink of its old"
  echo "output. The window's path takes 1 to 2 ms more: it reads the file into memory it keeps"
  echo "(a fresh page costs about 2 us on this virtual machine, as MADV_POPULATE_WRITE shows)."
  echo "The peer's 30 ms are objcopy's 23 ms (4 KiB writes through the page cache) and sync's 8 ms."
  echo "Measured and left: fallocate of the final size (no gain beyond noise), larger direct writes"
  echo "(1, 2 and 4 MiB give the same 1.9 to 2.0 GB/s), two writes in flight (no gain: the disk is"
  echo "the limit), transparent huge pages for the image (none were given)."
  echo
  echo "## In-process kernels (best of several runs)"
  echo
  echo "| operation | ours | peer / goal | ratio |"
  echo "|---|---|---|---|"
  echo "$KERNEL_ROWS"
} > "$OUT"
cat "$OUT"
