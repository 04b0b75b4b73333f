#!/usr/bin/env bash
# Checks that a build tree stays up to date across a re-configure: configures it again,
# as scripts/run.sh and scripts/test.sh do on every call, and builds; anything built
# then is work an unchanged tree should not have (for example a code generator that
# the configure step forces to run again). The tree must have been built before.
# Usage: scripts/check-incremental.sh BUILD-DIR
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:?usage: check-incremental.sh BUILD-DIR}"

cmake -S "$ROOT" -B "$BUILD" >/dev/null
# A dry run cannot tell: Ninja's glob re-check always marks the manifest stale, and a
# dry run stops there. A real build of an up-to-date tree costs only that re-check.
out="$(cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" 2>&1)"
if ! grep -q '^ninja: no work to do\.$' <<<"$out"; then
  printf '%s\n' "$out"
  echo "[ err ] check-incremental: a re-configure of $BUILD without any change rebuilt the steps above" >&2
  exit 1
fi
echo "[ msg ] check-incremental: a re-configure of $BUILD leaves nothing to build"
