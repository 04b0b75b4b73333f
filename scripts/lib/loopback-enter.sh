#!/usr/bin/env bash
# The first command inside the loopback-only network namespace (scripts/lib/loopback-only.sh):
# brings loopback up, then becomes the caller's own user again when a user namespace made
# it root, and runs the command.
set -euo pipefail
IP="$(command -v ip || echo /usr/sbin/ip)"
"$IP" link set lo up
export ZELVO_LOOPBACK_NETNS=1 ZELVO_LOOPBACK_ONLY=1
uid="${ZELVO_LOOPBACK_UID:-0}" gid="${ZELVO_LOOPBACK_GID:-0}"
unset ZELVO_LOOPBACK_UID ZELVO_LOOPBACK_GID
if [ "$(id -u)" != "$uid" ]; then
  exec unshare --user --map-user="$uid" --map-group="$gid" -- "$@"
fi
exec "$@"
