#!/usr/bin/env bash
# Lays out an update server tree from a run-time tree and signs every file with minisign.
#
#   scripts/publish-update.sh RUNTIME_TREE SERVER_DIR VERSION --key SECRET_KEY \
#       [--url BASE] [--setup PACKAGE]
#
# SERVER_DIR gets Updater.xml (the tree's list with VERSION, and BASE as remoteProjectUrl
# when given), the Updater program, VERSION/source/NAME for every file the list names, and
# VERSION/app/SETUPNAME when --setup names the installation package. Beside each file lies
# its signature NAME.minisig. The secret key must be one without a password
# (minisign -G -W) or minisign asks for it.
set -euo pipefail

usage() {
  echo "usage: $0 RUNTIME_TREE SERVER_DIR VERSION --key SECRET_KEY [--url BASE] [--setup PACKAGE]" >&2
  exit 2
}
[ $# -ge 3 ] || usage
TREE="$1" SERVER="$2" VERSION="$3"
shift 3
KEY="" URL="" SETUP=""
while [ $# -gt 0 ]; do
  case "$1" in
    --key) KEY="${2:-}"; shift 2 ;;
    --url) URL="${2:-}"; shift 2 ;;
    --setup) SETUP="${2:-}"; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$KEY" ] || usage
[ -f "$KEY" ] || { echo "publish-update: no secret key $KEY" >&2; exit 1; }
[ -f "$TREE/Updater.xml" ] || { echo "publish-update: $TREE has no Updater.xml" >&2; exit 1; }
[[ "$VERSION" =~ ^[0-9]+(\.[0-9]+)*$ ]] || { echo "publish-update: bad version $VERSION" >&2; exit 1; }
mkdir -p "$SERVER"

# Copies the files, writes the list; prints every file to sign, one a line.
python3 - "$TREE" "$SERVER" "$VERSION" "$URL" "$SETUP" > "$SERVER/.to-sign" <<'PY'
import os, re, shutil, sys
import xml.etree.ElementTree as ET
tree, server, version, url, setup = sys.argv[1:6]
text = open(os.path.join(tree, 'Updater.xml'), encoding='utf-8').read()
root = ET.fromstring(text.encode('utf-8'))
def first(tag):
    e = root.find('.//' + tag)
    if e is None or not (e.text or '').strip():
        sys.exit('publish-update: Updater.xml lacks %s' % tag)
    return e.text.strip()
setup_name = first('setupName')
text = re.sub(r'<version>[^<]*</version>', '<version>%s</version>' % version, text, count=1)
if url:
    text = re.sub(r'<remoteProjectUrl>[^<]*</remoteProjectUrl>',
                  '<remoteProjectUrl>%s</remoteProjectUrl>' % url, text, count=1)
signed = []
def put(src, rel):
    dst = os.path.join(server, rel)
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copy2(src, dst)
    signed.append(dst)
for f in root.iter('file'):
    name = (f.findtext('name') or '').strip()
    rel = name.replace('\\', '/')
    steps = rel.split('/')
    if not rel or rel.startswith('/') or ':' in rel or any(s in ('', '.', '..') for s in steps):
        sys.exit('publish-update: refusing the name %r' % name)
    src = os.path.join(tree, rel)
    if not os.path.isfile(src):
        sys.exit('publish-update: %s is listed but not in the tree' % name)
    put(src, os.path.join(version, 'source', rel))
for prog in ('Updater.exe', 'Updater'):
    if os.path.isfile(os.path.join(tree, prog)):
        put(os.path.join(tree, prog), prog)
        break
else:
    sys.exit('publish-update: the tree has no Updater program')
if setup:
    put(setup, os.path.join(version, 'app', setup_name))
lst = os.path.join(server, 'Updater.xml')
with open(lst + '.tmp', 'w', encoding='utf-8') as out:
    out.write(text)
os.replace(lst + '.tmp', lst)
signed.append(lst)
print('\n'.join(signed))
PY

mapfile -t FILES < "$SERVER/.to-sign"
rm -f "$SERVER/.to-sign"
# minisign reads the password from the terminal; a key without one signs at once.
minisign -S -s "$KEY" -m "${FILES[@]}" < /dev/null > /dev/null
echo "publish-update: $VERSION published to $SERVER (${#FILES[@]} files signed)"
