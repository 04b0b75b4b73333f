# Sourced by the test, fuzz and benchmark commands: runs commands inside a network
# namespace of their own that has nothing but loopback (127.0.0.0/8, ::1), so a test or
# benchmark that reaches for another machine fails at once instead of sending traffic.
#
#   loopback_only COMMAND [ARGS...]     runs one command there
#   loopback_script "${BASH_SOURCE[0]}" "$@"
#                                       at the top of a script: runs the whole script
#                                       there (again), unless it already is
#
# As root the namespace is made directly; otherwise in a user namespace, which then maps
# the caller's own user back, so file rights inside are the caller's. Where neither is
# allowed it says so once (also for the commands started from there) and runs the
# commands as they are. Either way ZELVO_LOOPBACK_ONLY=1 makes the suite's HTTP client
# refuse every host that is not loopback.
#
# ZELVO_LOOPBACK_NETNS: 1 inside the namespace, "none" once it turned out not to be
# allowed; unset before the first attempt.

ZELVO_LOOPBACK_ENTER="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/loopback-enter.sh"

loopback_only() {
  if [ -n "${ZELVO_LOOPBACK_NETNS:-}" ]; then
    ZELVO_LOOPBACK_ONLY=1 "$@"
    return
  fi
  local how=()
  if [ "$(id -u)" -eq 0 ] && unshare --net -- true 2>/dev/null; then
    how=(unshare --net)
  elif unshare --user --map-root-user --net -- true 2>/dev/null; then
    how=(unshare --user --map-root-user --net)
  fi
  if [ ${#how[@]} -eq 0 ]; then
    echo "[ msg ] loopback: network namespaces are not allowed here (unshare --net failed);" \
         "running with the machine's network, the HTTP client still refuses other hosts" >&2
    export ZELVO_LOOPBACK_NETNS=none ZELVO_LOOPBACK_ONLY=1
    "$@"
    return
  fi
  "${how[@]}" -- env ZELVO_LOOPBACK_UID="$(id -u)" ZELVO_LOOPBACK_GID="$(id -g)" \
    bash "$ZELVO_LOOPBACK_ENTER" "$@"
}

loopback_script() {
  [ -z "${ZELVO_LOOPBACK_NETNS:-}" ] || return 0
  local script="$1"
  shift
  loopback_only bash "$script" "$@"
  exit $?
}
