#!/usr/bin/env python3
"""The licence text names every library the shipped programs link, with its licence.

Usage: check_licence.py DIST_DIR
The libraries are the NEEDED entries readelf finds in the programs and in our own shared
libraries of the run-time tree; the C and C++ run-times of the tool chain (and the
sanitizers of a test build) are part of the system and not listed.
"""
import os
import re
import subprocess
import sys

dist = sys.argv[1]
licence = open(os.path.join(dist, 'zelvo_config', 'doc', 'License.txt'), encoding='utf-8').read()

# soname pattern -> (name, licence) as the text must give them.
KNOWN = [
    (r'libQt5\w+\.so', 'Qt', 'GNU Lesser General Public License version 3'),
    (r'libpugixml\.so', 'pugixml', 'MIT License'),
    (r'libz\.so', 'zlib', 'zlib License'),
    (r'libsodium\.so', 'libsodium', 'ISC License'),
    (r'libsqlite3\.so', 'SQLite', 'public domain'),
    (r'libpq\.so', 'PostgreSQL', 'PostgreSQL License'),
]
SYSTEM = re.compile(r'^(libc|libm|libdl|libpthread|librt|libstdc\+\+|libgcc_s|libasan|libubsan|'
                    r'libtsan|liblsan|ld-linux[\w-]*)\.so')
OURS = re.compile(r'^libravelkit(_base)?\.so')

files = [os.path.join(dist, f) for f in sorted(os.listdir(dist))
         if f.endswith('.so') or (os.path.isfile(os.path.join(dist, f))
                                  and os.access(os.path.join(dist, f), os.X_OK))]
problems = []
needed = set()
for f in files:
    out = subprocess.run(['readelf', '-d', f], capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        continue  # not an ELF file (a script)
    needed |= set(re.findall(r'\(NEEDED\)\s+Shared library: \[([^\]]+)\]', out.stdout))
if not needed:
    sys.exit('no linked library found in %s' % dist)
for lib in sorted(needed):
    if SYSTEM.match(lib) or OURS.match(lib):
        continue
    for pattern, name, text in KNOWN:
        if re.match(pattern, lib):
            # The name and its licence on one line of the list.
            if not re.search(r'^.*\b%s\b.*%s.*$' % (re.escape(name), re.escape(text)), licence,
                             re.M):
                problems.append('%s: "%s" with "%s"' % (lib, name, text))
            break
    else:
        problems.append('%s: not in the table of this check (add it there and to License.txt)'
                        % lib)
if problems:
    sys.exit('License.txt does not list:\n  ' + '\n  '.join(problems))
print('License.txt lists every linked library: ' + ', '.join(sorted(needed)))
