# The start most benchmarks share, sourced at the top of bench/NAME/run.sh:
#   source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
# start.sh (loopback only; BUILD, RESULTS, RUNS), then WORK (a temporary folder removed at
# exit) and a HOME and XDG folders inside WORK, so that the programs read no settings of
# the user running the benchmark. Also the helpers below.
source "$(dirname "${BASH_SOURCE[0]}")/start.sh"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
BENCH_LOAD="$(cut -d' ' -f1-3 /proc/loadavg)"
# The pair timer: python3 "$BENCH_PAIRS" RUNS A... -- B... (see pairs.py).
BENCH_PAIRS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/pairs.py"

# MIB FILE: MIB MiB of random bytes (the same for the same size).
random_image() {
  python3 -c "
import random, sys
r = random.Random($1)
n = int($1 * 1048576)
while n > 0:
    k = min(n, 1 << 26)
    sys.stdout.buffer.write(r.randbytes(k))
    n -= k" > "$2"
}

# Peak resident memory (KiB) of one run of a command; fails when the command does.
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

# The machine and its load (1, 5 and 15 minutes) when the benchmark started, for the
# result files.
machine_text() {
  echo "$(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), shared with other work (load average $BENCH_LOAD at the start); $(date -u +%Y-%m-%d)"
}

# One row of a conversion table, added to ROWS: MIB PATH DIRECTION OURS_MS PEER_MS RATIO
# PEAK_KIB CONST_KIB GOAL. The goal is met when the ratio (peer / ours) reaches GOAL and
# the memory beyond the path's constant is at most 1.5 bytes per image byte.
ROWS=""
row() {
  ROWS+="$(awk -v m="$1" -v p="$2" -v d="$3" -v o="$4" -v b="$5" -v r="$6" -v pk="$7" -v c="$8" -v g="$9" 'BEGIN {
      img = m * 1048576
      per = (pk - c) * 1024 / img
      v = (r >= g && per <= 1.5) ? "met" : (r < g ? "missed" : "missed: memory")
      printf "| %d MiB | %s | %s | %.1f ms | %.1f ms | %.2fx | %s | %.1f MiB | %.2f |\n",
        m, p, d, o, b, r, v, pk / 1024, per
    }')"$'\n'
}

# A text format converted on the product's paths against objcopy + sync, both directions at
# 4, 16 and 64 MiB, and a 256 MiB image loaded from the text on both paths:
#   convert_bench FORMAT EXT LABEL CHECK
# FORMAT is objcopy's name of it (ihex, srec), EXT the files' extension, LABEL its name in
# the table, CHECK a function OURS_TEXT OBJCOPY_TEXT IMAGE that fails when a written text
# is not right. Needs CLI, WINDOW (bench_hex_window) and ADDR; the text files read are
# objcopy's. Fills ROWS, BIG (the 256 MiB rows), TEXT256_MIB, C_CLI_T and C_WIN_T (the
# constant of each path reading a text).
convert_bench() {
  local fmt="$1" ext="$2" label="$3" check="$4"
  local c_cli_b c_win_b mib img ref obj_t2b obj_b2t p t2b b2t ct cb name
  local to tb tr bo bb br cmd c pk t0 t1
  # What does not grow with the image: each path on a 1 KiB image.
  random_image 0.0009765625 "$WORK/tiny.bin"
  objcopy -I binary -O "$fmt" --change-addresses "$ADDR" "$WORK/tiny.bin" "$WORK/tiny.$ext"
  C_CLI_T=$(peak "$CLI" convert "$WORK/tiny.$ext" "$WORK/t.bin")
  c_cli_b=$(peak "$CLI" convert "$WORK/tiny.bin" "$WORK/t.$ext" --addr "$ADDR")
  C_WIN_T=$(peak "$WINDOW" "$WORK/tiny.$ext" "$WORK/t.bin")
  c_win_b=$(peak "$WINDOW" "$WORK/tiny.bin" "$WORK/t.$ext" "$ADDR")
  for mib in 4 16 64; do
    img="$WORK/img$mib.bin"
    ref="$WORK/ref$mib.$ext"
    random_image "$mib" "$img"
    objcopy -I binary -O "$fmt" --change-addresses "$ADDR" "$img" "$ref"
    obj_t2b="objcopy -I $fmt -O binary $ref $WORK/obj.bin && sync $WORK/obj.bin"
    obj_b2t="objcopy -I binary -O $fmt --change-addresses $ADDR $img $WORK/obj.$ext && sync $WORK/obj.$ext"
    # Output files stay in place between runs for every tool alike.
    for p in cli window; do
      if [ "$p" = cli ]; then
        t2b=("$CLI" convert "$ref" "$WORK/ours.bin")
        b2t=("$CLI" convert "$img" "$WORK/ours.$ext" --addr "$ADDR")
        ct=$C_CLI_T; cb=$c_cli_b; name='`zelvo-cli convert`'
      else
        t2b=("$WINDOW" "$ref" "$WORK/ours.bin")
        b2t=("$WINDOW" "$img" "$WORK/ours.$ext" "$ADDR")
        ct=$C_WIN_T; cb=$c_win_b; name='window open + save'
      fi
      read -r to tb tr _ _ < <(python3 "$BENCH_PAIRS" "$RUNS" "${t2b[@]}" -- sh -c "$obj_t2b")
      cmp "$WORK/ours.bin" "$img"
      cmp "$WORK/obj.bin" "$img"
      row "$mib" "$name" "$label -> bin" "$to" "$tb" "$tr" "$(peak "${t2b[@]}")" "$ct" 4
      read -r bo bb br _ _ < <(python3 "$BENCH_PAIRS" "$RUNS" "${b2t[@]}" -- sh -c "$obj_b2t")
      "$check" "$WORK/ours.$ext" "$WORK/obj.$ext" "$img"
      row "$mib" "$name" "bin -> $label" "$bo" "$bb" "$br" "$(peak "${b2t[@]}")" "$cb" 3
    done
    rm -f "$ref" "$img" "$WORK"/ours.* "$WORK"/obj.*
  done

  # The largest image the programs take: 256 MiB, loaded from the text on both paths.
  random_image 256 "$WORK/img256.bin"
  objcopy -I binary -O "$fmt" --change-addresses "$ADDR" "$WORK/img256.bin" "$WORK/ref256.$ext"
  TEXT256_MIB=$(( $(stat -c %s "$WORK/ref256.$ext") / 1048576 ))
  BIG=""
  for p in cli window; do
    if [ "$p" = cli ]; then
      cmd=("$CLI" convert "$WORK/ref256.$ext" "$WORK/out256.bin"); c=$C_CLI_T; name='`zelvo-cli convert`'
    else
      cmd=("$WINDOW" "$WORK/ref256.$ext" "$WORK/out256.bin"); c=$C_WIN_T; name='window open + save'
    fi
    t0=$(date +%s.%N); pk=$(peak "${cmd[@]}"); t1=$(date +%s.%N)
    cmp "$WORK/out256.bin" "$WORK/img256.bin"
    BIG+="$(awk -v p="$name" -v pk="$pk" -v c="$c" -v t0="$t0" -v t1="$t1" 'BEGIN {
      printf "| %s | loaded | %.2f s | %.1f MiB | %.2f |\n", p, t1 - t0, pk / 1024, (pk - c) * 1024 / (256 * 1048576) }')"$'\n'
    rm -f "$WORK/out256.bin"
  done
  rm -f "$WORK/ref256.$ext" "$WORK/img256.bin"
}

# The tables convert_bench filled, in Markdown: convert_tables LABEL.
convert_tables() {
  echo "| image | path | direction | ours | objcopy + sync | ratio | goal | peak memory | per image byte |"
  echo "|---|---|---|---|---|---|---|---|---|"
  echo -n "$ROWS"
  echo
  echo "### 256 MiB image (${TEXT256_MIB} MiB of text), one run each, $1 -> bin"
  echo
  echo "| path | result | wall | peak memory | per image byte |"
  echo "|---|---|---|---|---|"
  echo -n "$BIG"
  echo
  echo "Constant part (1 KiB image): \`zelvo-cli convert\` $((C_CLI_T / 1024)) MiB, window driver"
  echo "$((C_WIN_T / 1024)) MiB (the program, Qt Core and the libraries it links)."
}
