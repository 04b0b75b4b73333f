#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts the programmer against
# the simulated J-Link installation of the build (build/sim-jlink, a Zelvo32M0A attached).
# The registry stand-in and the programmer's per-user files live in a profile folder of
# their own (build/run-profile), so the user's real configuration is never touched.
# The update check talks to a local nginx (scripts/update-server.sh) serving the profile's
# release, signed with the demonstration key the build made.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZELVO_BUILD_DIR:-$ROOT/build}"
JOBS="${JOBS:-$(nproc)}"
PROFILE="${ZELVO_PROFILE_DIR:-$BUILD/run-profile}"

bash "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "$JOBS"

mkdir -p "$PROFILE/config" "$PROFILE/data"
"$BUILD/bin/zelvo-simtool" registry "$BUILD/sim-jlink" --config-home "$PROFILE/config"
export XDG_CONFIG_HOME="$PROFILE/config"
export XDG_DATA_HOME="$PROFILE/data"
# The profile's installation ($PROFILE/install, the run-time tree plus what the Updater
# brought in) checks for updates against a local server that serves its own release.
bash "$ROOT/scripts/update-server.sh" start
cd "$PROFILE/install"
exec ./zelvo-config "$@"
