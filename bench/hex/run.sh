#!/usr/bin/env bash
# Intel HEX conversion on the product's own paths, paired with objcopy followed by `sync`
# of its output (ours makes every saved file durable), at 4, 16 and 64 MiB; a 256 MiB
# image loaded through both paths; and the in-process CRC / display-format figures.
#   - `zelvo-cli convert` (the command line);
#   - `bench_hex_window`: the window's File > Open and File > Save code (FirmwareFile::open
#     with the bank's range check and both CRCs of the load message, FirmwareFile::save).
# Usage: run.sh BUILD_DIR RESULTS_DIR   (RUNS=11 pairs per figure unless given)
set -euo pipefail
# Runs where only loopback is reachable (scripts/lib/loopback-only.sh).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/loopback-only.sh"
loopback_script "${BASH_SOURCE[0]}" "$@"
BUILD="$(cd "$1" && pwd)"
RESULTS="$(mkdir -p "$2" && cd "$2" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
CLI="$BUILD/dist/zelvo-cli"
WINDOW="$BUILD/bench/bin/bench_hex_window"
KERNELS="$BUILD/bench/bin/bench_hex_kernels"
RUNS_GIVEN="${RUNS:+1}"
RUNS="${RUNS:-11}"
ADDR=0x08000000
LOAD="$(cut -d' ' -f1-3 /proc/loadavg)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# The command line reads no settings of the user running the benchmark.
export XDG_CONFIG_HOME="$WORK/config" HOME="$WORK"

image() { # MIB FILE
  python3 -c "
import random, sys
r = random.Random($1)
n = int($1 * 1048576)
while n > 0:
    k = min(n, 1 << 26)
    sys.stdout.buffer.write(r.randbytes(k))
    n -= k" > "$2"
}
# Peak resident memory (KiB) of one run of a command.
peak() {
  python3 -c '
import os, sys
pid = os.posix_spawnp(sys.argv[1], sys.argv[1:], os.environ,
                      file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                    (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
_, st, ru = os.wait4(pid, 0)
sys.exit("failed: " + " ".join(sys.argv[1:])) if os.waitstatus_to_exitcode(st) else print(ru.ru_maxrss)
' "$@"
}

# What does not grow with the image: each path on a 1 KiB image.
image 0.0009765625 "$WORK/tiny.bin"
objcopy -I binary -O ihex --change-addresses "$ADDR" "$WORK/tiny.bin" "$WORK/tiny.hex"
C_CLI_H=$(peak "$CLI" convert "$WORK/tiny.hex" "$WORK/t.bin")
C_CLI_B=$(peak "$CLI" convert "$WORK/tiny.bin" "$WORK/t.hex" --addr "$ADDR")
C_WIN_H=$(peak "$WINDOW" "$WORK/tiny.hex" "$WORK/t.bin")
C_WIN_B=$(peak "$WINDOW" "$WORK/tiny.bin" "$WORK/t.hex" "$ADDR")

ROWS=""
row() { # MIB PATH DIRECTION OURS_MS OBJ_MS RATIO PEAK_KIB CONST_KIB GOAL
  ROWS+="$(awk -v m="$1" -v p="$2" -v d="$3" -v o="$4" -v b="$5" -v r="$6" -v pk="$7" -v c="$8" -v g="$9" 'BEGIN {
      img = m * 1048576
      printf "| %d MiB | %s | %s | %.1f ms | %.1f ms | %.2fx | %s | %.1f MiB | %.2f |\n",
        m, p, d, o, b, r, (r >= g ? "met" : "missed"), pk / 1024, (pk - c) * 1024 / img
    }')"$'\n'
}
for MIB in 4 16 64; do
  IMG="$WORK/img$MIB.bin"
  image "$MIB" "$IMG"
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
    read -r ho hb hr _ _ < <(python3 "$HERE/pairs.py" "$RUNS" "${H2B[@]}" -- sh -c "$OBJ_H2B")
    cmp "$WORK/ours.bin" "$IMG"
    cmp "$WORK/obj.bin" "$IMG"
    row "$MIB" "$NAME" "HEX -> bin" "$ho" "$hb" "$hr" "$(peak "${H2B[@]}")" "$CH" 4
    read -r bo bb br _ _ < <(python3 "$HERE/pairs.py" "$RUNS" "${B2H[@]}" -- sh -c "$OBJ_B2H")
    # objcopy adds a start address record before the end; the rest is the same text.
    cmp <(tr -d '\r' < "$WORK/ours.hex") <(grep -v '^:04000005' "$WORK/obj.hex" | tr -d '\r')
    row "$MIB" "$NAME" "bin -> HEX" "$bo" "$bb" "$br" "$(peak "${B2H[@]}")" "$CB" 3
  done
  rm -f "$WORK/ref$MIB.hex" "$IMG" "$WORK"/ours.* "$WORK"/obj.*
done

# The largest image the programs take: 256 MiB, loaded from HEX on both paths.
image 256 "$WORK/img256.bin"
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
  echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), shared with other work (load average $LOAD at the start); $(date -u +%Y-%m-%d)."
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
  echo "Qt Core and its ICU libraries (\`zelvo-cli --version\`: 3.1 ms, objcopy about 1 ms; process"
  echo "start is the startup branch's), the direct writes run at the disk's 1.8 to 2.0 GB/s, the"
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
