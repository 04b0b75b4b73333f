#!/usr/bin/env bash
# scripts/fuzz.sh over a stand-in build tree whose targets are small scripts: one crashes
# as a libFuzzer target does (an input file at the artifact prefix, exit 1), the others
# pass. Every target must run, the crash input must land in the crashing target's own
# folder and nowhere else, the exit status must be non-zero, a target's options file
# and seeds must reach it, and the targets must run where only loopback is reachable.
# Usage: test_fuzz_script.sh SOURCE-DIR
set -uo pipefail
ROOT="${1:?usage: test_fuzz_script.sh SOURCE-DIR}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fails=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; fails=$((fails + 1)); fi
}

mkdir -p "$WORK/build/fuzz/bin" "$WORK/cwd"
stand_in() { # stand_in NAME EXIT-STATUS
  cat >"$WORK/build/fuzz/bin/$1" <<SCRIPT
#!/usr/bin/env bash
printf '%s\n' "\$@" >"$WORK/args-$1"
awk -F: 'NR > 2 { gsub(/ /, "", \$1); print \$1 }' /proc/self/net/dev >"$WORK/net-$1"
printf '%s\n' "\${ZELVO_LOOPBACK_ONLY:-}" >"$WORK/guard-$1"
echo "INFO: stand-in for $1"
for a in "\$@"; do
  case "\$a" in -artifact_prefix=*) prefix="\${a#-artifact_prefix=}" ;; esac
done
if [ "$2" != 0 ]; then
  printf 'input' >"\${prefix}crash-0123"
  printf 'input' >crash-in-cwd
fi
exit $2
SCRIPT
  chmod +x "$WORK/build/fuzz/bin/$1"
}
stand_in fuzz_aa_crashes 1
stand_in fuzz_udata_show 0
stand_in fuzz_zz_after 0

out="$(cd "$WORK/cwd" && ZELVO_FUZZ_NO_BUILD=1 ZELVO_FUZZ_BUILD_DIR="$WORK/build" \
  bash "$ROOT/scripts/fuzz.sh" 1 2>&1)"
status=$?
printf '%s\n' "$out"
art="$WORK/build/fuzz/artifacts"

check "exit status is non-zero after a crash" test "$status" -ne 0
check "the target after the crashing one ran" test -f "$WORK/args-fuzz_zz_after"
check "the crash input is in the crashing target's folder" test -f "$art/fuzz_aa_crashes/crash-0123"
check "nothing lands in the caller's folder" test -z "$(ls -A "$WORK/cwd")"
check "each target has its log" test -s "$art/fuzz_aa_crashes/log.txt" -a -f "$art/fuzz_zz_after/log.txt"
check "the report names the crashed target" grep -q "failed: fuzz_aa_crashes$" <<<"$out"
check "the options file reaches its target" grep -qx -- "-detect_leaks=0" "$WORK/args-fuzz_udata_show"
check "other targets get no foreign options" bash -c "! grep -q detect_leaks '$WORK/args-fuzz_zz_after'"
check "the seeds reach their target" grep -qx -- "$ROOT/fuzz/udata_show/seeds" "$WORK/args-fuzz_udata_show"
check "the targets run with the HTTP client's loopback guard" grep -qx 1 "$WORK/guard-fuzz_zz_after"
if [ "${ZELVO_LOOPBACK_NETNS:-}" = 1 ] || unshare --net -- true 2>/dev/null ||
   unshare --user --map-root-user --net -- true 2>/dev/null; then
  check "the targets see no network but loopback" test "$(cat "$WORK/net-fuzz_zz_after")" = lo
fi

# Without a crash the run succeeds; a filter that matches nothing is an error.
rm "$WORK/build/fuzz/bin/fuzz_aa_crashes"
check "all passing targets: exit status 0" env ZELVO_FUZZ_NO_BUILD=1 ZELVO_FUZZ_BUILD_DIR="$WORK/build" \
  bash "$ROOT/scripts/fuzz.sh" 1
check "no matching target: non-zero" bash -c "! ZELVO_FUZZ_NO_BUILD=1 ZELVO_FUZZ_BUILD_DIR='$WORK/build' \
  bash '$ROOT/scripts/fuzz.sh' 1 no-such-target"

[ "$fails" -eq 0 ]
