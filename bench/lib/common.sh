# The start every benchmark shares, sourced at the top of bench/NAME/run.sh:
#   source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
# Runs the calling script where only loopback is reachable (scripts/lib/loopback-only.sh),
# then sets BUILD and RESULTS (absolute, RESULTS created) from the script's two arguments,
# RUNS (11 unless given; RUNS_GIVEN is 1 when the caller gave it), WORK (a temporary folder
# removed at exit) and a HOME and XDG folders inside WORK, so that the programs read no
# settings of the user running the benchmark. Also the helpers below.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/loopback-only.sh"
loopback_script "${BASH_SOURCE[1]}" "$@"
BUILD="$(cd "$1" && pwd)"
RESULTS="$(mkdir -p "$2" && cd "$2" && pwd)"
RUNS_GIVEN="${RUNS:+1}"
RUNS="${RUNS:-11}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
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

# The machine's load, for the result files.
machine_text() {
  echo "$(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), shared with other work; $(date -u +%Y-%m-%d)"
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
