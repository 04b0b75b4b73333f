# The start of every benchmark, sourced at the top of bench/NAME/run.sh (through
# common.sh, or alone by a benchmark that keeps the caller's home and settings):
#   source "$(dirname "${BASH_SOURCE[0]}")/../lib/start.sh"
# Runs the benchmark's script where only loopback is reachable
# (scripts/lib/loopback-only.sh), then sets BUILD and RESULTS (absolute, RESULTS created)
# from its two arguments and RUNS (DEFAULT_RUNS, else 11, unless given; RUNS_GIVEN is 1
# when the caller gave it).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/loopback-only.sh"
# The script bash was started with: the outermost of the sourcing chain.
loopback_script "${BASH_SOURCE[${#BASH_SOURCE[@]} - 1]}" "$@"
BUILD="$(cd "$1" && pwd)"
RESULTS="$(mkdir -p "$2" && cd "$2" && pwd)"
RUNS_GIVEN="${RUNS:+1}"
RUNS="${RUNS:-${DEFAULT_RUNS:-11}}"
