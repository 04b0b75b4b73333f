#!/usr/bin/env python3
"""Runs the Production page's window test on an X server of its own (Xvfb).

Usage: production_page_xvfb.py PAGE_TEST CLI SIMTOOL SCREENSHOT_DIR
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from xvfb import start_xvfb  # noqa: E402

page_test, cli, simtool, shots = sys.argv[1:5]
xvfb, display = start_xvfb()
try:
    # No OpenGL: the page needs none, and Mesa's software driver, unloaded at exit, leaves
    # the leak checker an allocation it can no longer name or suppress.
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', LC_ALL='C',
               QT_XCB_GL_INTEGRATION='none', ZELVO_CLI=cli, ZELVO_SIMTOOL=simtool,
               ZELVO_SCREENSHOT_DIR=shots)
    r = subprocess.run([page_test], env=env, timeout=540, capture_output=True, text=True)
    sys.stdout.write(r.stdout[-6000:])
    sys.stderr.write(r.stderr[-3000:])
    if r.returncode != 0 or '[  SKIPPED ]' in r.stdout:
        sys.exit('the Production page test failed')
finally:
    xvfb.kill()
    xvfb.wait(timeout=30)
print('Production page test passed')
