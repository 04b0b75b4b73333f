#!/usr/bin/env bash
# The format check of the test command: every C and C++ source of the tree follows
# .clang-format (clang-format --dry-run --Werror). `clang-format -i FILE` fixes a file.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t FILES < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c')
else
  mapfile -t FILES < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print | sort)
fi
printf '%s\0' "${FILES[@]}" | xargs -0 -n 40 -P "${JOBS:-4}" clang-format --dry-run --Werror
echo "[ msg ] check-format: ${#FILES[@]} sources follow .clang-format"
