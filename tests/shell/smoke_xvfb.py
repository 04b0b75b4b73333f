#!/usr/bin/env python3
"""Real-window smoke test: under Xvfb, start the programmer from the run-time tree in
English and in Chinese, wait for its window, check the title and take a screenshot of
each; then let the window test check the five pages on the same X server.

Usage: smoke_xvfb.py DIST_DIR REAL_WINDOW_TEST OUT_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

dist, window_test, out_dir = sys.argv[1:4]
os.makedirs(out_dir, exist_ok=True)


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(w), '-screen', '0', '1280x960x24',
                             '-nolisten', 'tcp'], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    deadline = time.time() + 20
    num = b''
    while time.time() < deadline:
        chunk = os.read(r, 16)
        if not chunk or chunk.endswith(b'\n'):
            num += chunk
            break
        num += chunk
    os.close(r)
    if not num.strip():
        xvfb.kill()
        sys.exit('Xvfb did not start')
    return xvfb, ':' + num.decode().strip()


def wait_window(env, title, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^%s$' % title],
                           env=env, capture_output=True, text=True, timeout=10)
        ids = r.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


def settings_for(home, lang):
    data = os.path.join(home, 'Zelvo', 'Zelvo Config')
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(dist, 'zelvo_config', 'config', 'setting.xml'), encoding='utf-8') as f:
        text = f.read().replace('<Language name=""', '<Language name="%s"' % lang)
    with open(os.path.join(data, 'usrSetting.xml'), 'w', encoding='utf-8') as f:
        f.write(text)


xvfb, display = start_xvfb()
failures = []
try:
    base = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', LC_ALL='C')
    base.pop('XDG_RUNTIME_DIR', None)
    for lang in ('en', 'zh_cn'):
        home = tempfile.mkdtemp(prefix='zelvo-smoke-')
        settings_for(home, lang)
        env = dict(base, XDG_DATA_HOME=home, XDG_CONFIG_HOME=os.path.join(home, 'config'))
        prog = subprocess.Popen([os.path.join(dist, 'zelvo-config')], cwd='/', env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            wid = wait_window(env, 'Zelvo Config')
            if wid is None:
                failures.append('%s: no window titled "Zelvo Config"' % lang)
                continue
            name = subprocess.run(['xdotool', 'getwindowname', wid], env=env,
                                  capture_output=True, text=True, timeout=10).stdout.strip()
            if name != 'Zelvo Config':
                failures.append('%s: window title %r' % (lang, name))
            time.sleep(1.5)  # let it finish drawing
            shot = os.path.join(out_dir, 'zelvo_config_%s.png' % lang)
            subprocess.run(['import', '-window', 'root', '-crop', '1109x741+0+0', shot],
                           env=env, check=True, timeout=30)
            colours = subprocess.run(['identify', '-format', '%k', shot], capture_output=True,
                                     text=True, timeout=30).stdout.strip()
            if int(colours or 0) < 50:
                failures.append('%s: screenshot looks empty (%s colours)' % (lang, colours))
            print('%s: window %s, title %r, screenshot %s' % (lang, wid, name, shot))
        finally:
            prog.kill()
            out, _ = prog.communicate(timeout=30)
            if prog.returncode not in (0, -9):
                failures.append('%s: program ended with %s: %s' % (lang, prog.returncode, out[-2000:]))
            shutil.rmtree(home, ignore_errors=True)

    r = subprocess.run([window_test], env=dict(base, ZELVO_DIST_DIR=dist), timeout=600,
                       capture_output=True, text=True)
    sys.stdout.write(r.stdout[-4000:])
    if r.returncode != 0 or '[  SKIPPED ]' in r.stdout:
        failures.append('window test failed:\n' + r.stdout[-4000:] + r.stderr[-2000:])
finally:
    xvfb.kill()
    xvfb.wait(timeout=30)

if failures:
    sys.exit('\n'.join(failures))
print('smoke test passed')
