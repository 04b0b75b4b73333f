#!/usr/bin/env bash
# The local update server of the run profile (nginx on loopback, started by scripts/run.sh).
#   scripts/update-server.sh start | stop | publish-demo
# publish-demo publishes a newer demonstration data release; the next start of the
# programmer offers it and the Updater brings the profile's installation up to date.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZELVO_BUILD_DIR:-$ROOT/build}"
PROFILE="${ZELVO_PROFILE_DIR:-$BUILD/run-profile}"
exec python3 "$ROOT/scripts/lib/demo_update_server.py" "$BUILD" "$PROFILE" "${1:-start}"
