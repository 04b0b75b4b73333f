#!/usr/bin/env python3
"""The window reaches the probe only through the target session: no source of the window
calls the worker (DebugerTool) or the binding itself. Creating the worker and connecting its
report signals to the log are the window's; every call goes through zcore::TargetSession.

Usage: check_layers.py SOURCE_DIR
"""
import os
import re
import sys

root = sys.argv[1]
window = os.path.join(root, 'zelvo_config', 'window')
call = re.compile(r'\b(?:m_debuger|debuger\(\)|worker\(\))\s*(?:->|\.)\s*\w+|'
                  r'\bDebugerTool::(?!DEBUG_|READ_CHUNK|si_|msg_out|err_out)\w+\s*\(')
found = []
for d, _, files in os.walk(window):
    for f in sorted(files):
        if not f.endswith(('.cpp', '.h')):
            continue
        path = os.path.join(d, f)
        for n, line in enumerate(open(path, encoding='utf-8'), 1):
            code = line.split('//', 1)[0]
            if call.search(code):
                found.append('%s:%d: %s' % (os.path.relpath(path, root), n, line.strip()))
if found:
    sys.exit('the window calls the worker past the target session:\n  ' + '\n  '.join(found))
print('the window reaches the probe through the target session only')
