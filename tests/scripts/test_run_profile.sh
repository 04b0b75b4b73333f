#!/usr/bin/env bash
# The run profile's preparation (scripts/update-server.sh start, as scripts/run.sh runs it)
# twice around a rebuild: what the Updater recorded in the profile's installation (its
# list with the release counter, the data file it brought in) stays, while the rebuilt
# files reach the installation. Runs on a copy of the build's run-time tree.
# Usage: test_run_profile.sh SOURCE-DIR BUILD-DIR
set -uo pipefail
ROOT="${1:?usage: test_run_profile.sh SOURCE-DIR BUILD-DIR}"
REAL_BUILD="${2:?usage: test_run_profile.sh SOURCE-DIR BUILD-DIR}"
WORK="$(mktemp -d)"
export ZELVO_BUILD_DIR="$WORK/build" ZELVO_PROFILE_DIR="$WORK/profile"
trap 'bash "$ROOT/scripts/update-server.sh" stop >/dev/null 2>&1; rm -rf "$WORK"' EXIT
fails=0
check() { # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; fails=$((fails + 1)); fi
}

mkdir -p "$WORK/build"
cp -a "$REAL_BUILD/dist" "$WORK/build/dist"
cp -a "$REAL_BUILD/demo-update-key" "$WORK/build/demo-update-key"
INSTALL="$WORK/profile/install"
SETTING='zelvo_config/config/setting.xml'

bash "$ROOT/scripts/update-server.sh" start || { echo "FAILED: first start"; exit 1; }
check "the installation is made" test -f "$INSTALL/Updater.xml"

# The Updater brings in version 2 of the settings template and records it in the list.
python3 - "$INSTALL" <<'PY'
import re, sys
inst = sys.argv[1]
lst = inst + '/Updater.xml'
text = open(lst, encoding='utf-8').read()
text = re.sub(r'(<name>zelvo_config\\config\\setting\.xml</name>\s*<ver>)[^<]*(</ver>)',
              r'\g<1>2\g<2>', text, count=1)
text = text.replace('</version>', '</version>\n <releaseCounter>7</releaseCounter>', 1)
open(lst, 'w', encoding='utf-8').write(text)
open(inst + '/zelvo_config/config/setting.xml', 'a', encoding='utf-8').write('<!-- v2 -->\n')
PY
cp -a "$INSTALL/Updater.xml" "$WORK/recorded.xml"

# A rebuild: every built file newer, one of them changed.
sleep 1
find "$WORK/build/dist" -type f -exec touch {} +
echo "rebuilt" >>"$WORK/build/dist/zelvo_config/config/xml/zelvo32m0a.xml"

bash "$ROOT/scripts/update-server.sh" start || { echo "FAILED: second start"; exit 1; }
check "the recorded list stays" cmp -s "$WORK/recorded.xml" "$INSTALL/Updater.xml"
check "its release counter stays" grep -q '<releaseCounter>7</releaseCounter>' "$INSTALL/Updater.xml"
check "the data file the Updater brought in stays" grep -q 'v2' "$INSTALL/$SETTING"
check "the rebuilt files reach the installation" \
  cmp -s "$WORK/build/dist/zelvo_config/config/xml/zelvo32m0a.xml" \
  "$INSTALL/zelvo_config/config/xml/zelvo32m0a.xml"
[ "$fails" -eq 0 ]
