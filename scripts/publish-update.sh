#!/usr/bin/env bash
# Lays out an update server tree from a run-time tree and signs every file with minisign.
#
#   scripts/publish-update.sh RUNTIME_TREE SERVER_DIR VERSION --key SECRET_KEY \
#       [--url BASE] [--setup PACKAGE] [--expires-days DAYS]
#
# SERVER_DIR gets Updater.xml (the tree's list with VERSION, and BASE as remoteProjectUrl
# when given), the Updater program, VERSION/source/NAME for every file the list names, and
# VERSION/app/SETUPNAME when --setup names the installation package. Beside each file lies
# its signature NAME.minisig. The list gives every file's, the Updater's and the package's
# SHA-256 and size, a release counter one above the last one published to SERVER_DIR (or
# named by the tree's list), and an expiry DAYS days ahead (30 by default). The secret key
# must be one without a password (minisign -G -W) or minisign asks for it.
set -euo pipefail

usage() {
  echo "usage: $0 RUNTIME_TREE SERVER_DIR VERSION --key SECRET_KEY [--url BASE] [--setup PACKAGE] [--expires-days DAYS]" >&2
  exit 2
}
[ $# -ge 3 ] || usage
TREE="$1" SERVER="$2" VERSION="$3"
shift 3
KEY="" URL="" SETUP="" DAYS=30
while [ $# -gt 0 ]; do
  case "$1" in
    --key) KEY="${2:-}"; shift 2 ;;
    --url) URL="${2:-}"; shift 2 ;;
    --setup) SETUP="${2:-}"; shift 2 ;;
    --expires-days) DAYS="${2:-}"; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$KEY" ] || usage
[ -f "$KEY" ] || { echo "publish-update: no secret key $KEY" >&2; exit 1; }
[ -f "$TREE/Updater.xml" ] || { echo "publish-update: $TREE has no Updater.xml" >&2; exit 1; }
[[ "$VERSION" =~ ^[0-9]+(\.[0-9]+)*$ ]] || { echo "publish-update: bad version $VERSION" >&2; exit 1; }
[[ "$DAYS" =~ ^[0-9]+$ ]] || { echo "publish-update: bad --expires-days $DAYS" >&2; exit 1; }
mkdir -p "$SERVER"
TO_SIGN="$(mktemp)"
trap 'rm -f "$TO_SIGN"' EXIT

# Copies the files, writes the list with every file's SHA-256 and size, the release counter
# and the expiry; prints every file to sign with its trusted comment, tab-separated.
python3 - "$TREE" "$SERVER" "$VERSION" "$URL" "$SETUP" "$DAYS" > "$TO_SIGN" <<'PY'
import datetime, hashlib, os, re, shutil, sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import unescape
tree, server, version, url, setup, days = sys.argv[1:7]
text = open(os.path.join(tree, 'Updater.xml'), encoding='utf-8').read()
root = ET.fromstring(text.encode('utf-8'))
def first(tag):
    e = root.find('.//' + tag)
    if e is None or not (e.text or '').strip():
        sys.exit('publish-update: Updater.xml lacks %s' % tag)
    return e.text.strip()
setup_name = first('setupName')
def counter_of(path):
    try:
        m = re.search(r'<releaseCounter>\s*([0-9]+)\s*</releaseCounter>',
                      open(path, encoding='utf-8').read())
        return int(m.group(1)) if m else 0
    except OSError:
        return 0
# Grows with every publish, also under the same version.
release = max(counter_of(os.path.join(server, 'Updater.xml')),
              counter_of(os.path.join(tree, 'Updater.xml'))) + 1
expires = (datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0) +
           datetime.timedelta(days=int(days))).strftime('%Y-%m-%dT%H:%M:%SZ')
text = re.sub(r'<version>[^<]*</version>', '<version>%s</version>' % version, text, count=1)
if url:
    text = re.sub(r'<remoteProjectUrl>[^<]*</remoteProjectUrl>',
                  '<remoteProjectUrl>%s</remoteProjectUrl>' % url, text, count=1)
signed = []
def digest(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for chunk in iter(lambda: f.read(1 << 20), b''):
            h.update(chunk)
    return h.hexdigest(), os.path.getsize(path)
def put(src, rel):
    dst = os.path.join(server, rel)
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copy2(src, dst)
    signed.append((dst, rel))
    return digest(dst)
def digest_xml(indent, d):
    return '%s<sha256>%s</sha256>%s<size>%d</size>' % (indent, d[0], indent, d[1])
seen = set()
def file_entry(m):
    block = m.group(0)
    name = unescape((re.search(r'<name>([^<]*)</name>', block) or sys.exit(
        'publish-update: a file entry without a name')).group(1).strip())
    rel = name.replace('\\', '/')
    steps = rel.split('/')
    if (not rel or rel.startswith('/') or ':' in rel or any(s in ('', '.', '..') for s in steps)
            or any(ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f for c in rel)):
        sys.exit('publish-update: refusing the name %r' % name)
    if rel in seen:
        sys.exit('publish-update: %s is listed twice' % name)
    seen.add(rel)
    src = os.path.join(tree, rel)
    if not os.path.isfile(src) or os.path.islink(src):
        sys.exit('publish-update: %s is listed but not a file in the tree' % name)
    d = put(src, os.path.join(version, 'source', rel))
    block = re.sub(r'\s*<(sha256|size)>[^<]*</\1>', '', block)
    indent = re.search(r'(\s*)<ver>', block).group(1)
    return re.sub(r'</ver>', lambda _: '</ver>' + digest_xml(indent, d), block, count=1)
text = re.sub(r'<file>.*?</file>', file_entry, text, flags=re.S)
for prog in ('Updater.exe', 'Updater'):
    if os.path.isfile(os.path.join(tree, prog)):
        updater = put(os.path.join(tree, prog), prog)
        break
else:
    sys.exit('publish-update: the tree has no Updater program')
text = re.sub(r'\s*<(releaseCounter|expires)>[^<]*</\1>', '', text)
text = re.sub(r'\s*<(updaterFile|setupFile)>.*?</\1>', '', text, flags=re.S)
indent = re.search(r'(\s*)<remoteProjectUrl>', text).group(1)
extra = '%s<releaseCounter>%d</releaseCounter>%s<expires>%s</expires>' % (
    indent, release, indent, expires)
extra += '%s<updaterFile>%s%s</updaterFile>' % (indent, digest_xml(indent + ' ', updater), indent)
if setup:
    d = put(setup, os.path.join(version, 'app', setup_name))
    extra += '%s<setupFile>%s%s</setupFile>' % (indent, digest_xml(indent + ' ', d), indent)
text = re.sub(r'</remoteProjectUrl>', lambda _: '</remoteProjectUrl>' + extra, text, count=1)
lst = os.path.join(server, 'Updater.xml')
with open(lst + '.tmp', 'w', encoding='utf-8') as out:
    out.write(text)
os.replace(lst + '.tmp', lst)
signed.append((lst, 'Updater.xml'))
for path, rel in signed:
    print('%s\tzelvo-update release=%d path=%s' % (path, release, rel.replace(os.sep, '/')))
PY

# Each signature's trusted comment names the file's path on the server and the release,
# so a signed file is accepted nowhere else. minisign reads a password from the terminal;
# a key without one signs at once.
n=0
while IFS=$'\t' read -r file comment; do
  minisign -S -s "$KEY" -m "$file" -t "$comment" < /dev/null > /dev/null
  n=$((n + 1))
done < "$TO_SIGN"
echo "publish-update: $VERSION published to $SERVER ($n files signed)"
