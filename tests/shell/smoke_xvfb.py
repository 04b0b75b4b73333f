#!/usr/bin/env python3
"""Real-window smoke test: under Xvfb, start the programmer from the run-time tree in
English and in Chinese, wait for its window, check the title and take a screenshot of
each; then let the window test check the five pages on the same X server.

The J-Link installation is a temporary one named by the registry stand-in of a
configuration folder of its own: a simulated installation with a Zelvo32M0A attached
when the simulator's tool is given, otherwise a vendor-style folder. The first start
installs the maker's device support and restarts the program; the restarted program's
window is the one checked.

The programmer runs from an installation of the test's own: the run-time tree linked file
by file, with a version list whose update server is a loopback port held closed, so its
start-up check fails at once (its "not found" boxes close by themselves) and nothing
leaves the machine.

Usage: smoke_xvfb.py DIST_DIR REAL_WINDOW_TEST OUT_DIR [SIMTOOL]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from local_update import closed_loopback_port, point_update_check  # noqa: E402
from xvfb import answer_dialog, kill_all, start_xvfb, wait_window, window_pid  # noqa: E402

dist, window_test, out_dir = sys.argv[1:4]
simtool = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None
os.makedirs(out_dir, exist_ok=True)


VENDOR_DB = """<?xml version="1.0" encoding="UTF-8"?>
<DataBase>
  <Device>
    <ChipInfo Vendor="Acme" Name="ACM100" Core="JLINK_CORE_CORTEX_M4"/>
    <FlashBankInfo Name="Internal Flash" BaseAddr="0x0" MaxSize="0x10000" Loader="Devices/Acme/ACM100.FLM"/>
  </Device>
</DataBase>
"""


def make_installation(jlink, config):
    if simtool:
        subprocess.run([simtool, 'create', jlink, '--chip', 'Zelvo32M0A', '--config-home', config],
                       check=True, timeout=120)
        return
    for rel, text in (('JLinkDevices.xml', VENDOR_DB), ('Devices/Acme/ACM100.FLM', 'acme'),
                      ('ETC/JFlash/Flash.csv', 'Acme,ACM100,Internal,0x0\r\n'),
                      ('ETC/JFlash/MCU.csv', 'Acme,ACM100,Cortex-M4,LE\r\n'),
                      ('libjlinkarm.so', '')):
        path = os.path.join(jlink, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', newline='') as f:
            f.write(text)
    os.makedirs(os.path.join(config, 'SEGGER'), exist_ok=True)
    with open(os.path.join(config, 'SEGGER', 'J-Link.ini'), 'w') as f:
        f.write('[General]\nInstallPath=%s\nCurrentVersion=78200\n' % jlink)


def link_or_copy(src, dst):
    try:
        os.link(src, dst)
    except OSError:
        shutil.copy2(src, dst)


def own_installation(prog, port):
    """The run-time tree in prog, its update check pointed at the closed port."""
    shutil.copytree(dist, prog, symlinks=True, copy_function=link_or_copy)
    point_update_check(os.path.join(prog, 'Updater.xml'), port)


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
    # No OpenGL: the window needs none, and Mesa's software driver, unloaded at exit,
    # leaves the leak checker an allocation it can no longer name or suppress.
    base = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', LC_ALL='C',
                QT_XCB_GL_INTEGRATION='none')
    base.pop('XDG_RUNTIME_DIR', None)
    home = tempfile.mkdtemp(prefix='zelvo-smoke-')
    config = os.path.join(home, 'config')
    jlink = os.path.join(home, 'jlink')
    make_installation(jlink, config)
    closed, port = closed_loopback_port()
    prog_dir = os.path.join(home, 'install')
    own_installation(prog_dir, port)
    env = dict(base, XDG_DATA_HOME=home, XDG_CONFIG_HOME=config)
    pids = []
    try:
        for lang in ('en', 'zh_cn'):
            settings_for(home, lang)
            prog = subprocess.Popen([os.path.join(prog_dir, 'zelvo-config')], cwd='/', env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            pids.append(prog.pid)
            if not simtool:
                # The vendor-style folder's library file does not load: the box says so.
                answer_dialog(env, 'JLink', 60)
            if lang == 'en':
                # First start: the patch is installed, the box is answered, the program
                # starts itself anew and ends.
                if not answer_dialog(env, 'Info'):
                    failures.append('first start: no "Info" box about the installed patch')
                try:
                    prog.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    failures.append('first start did not end after the restart')
                if not simtool:
                    answer_dialog(env, 'JLink', 60)
            wid = wait_window(env, 'Zelvo Config')
            if wid is None:
                failures.append('%s: no window titled "Zelvo Config"' % lang)
                # The program's own words help tell a slow machine from a fault.
                if prog.poll() is not None and prog.stdout:
                    print(prog.stdout.read().decode(errors='replace')[-4000:])
                continue
            pid = window_pid(env, wid)
            if pid:
                pids.append(pid)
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
            kill_all(pids)
            prog.wait(timeout=30)
            time.sleep(0.3)
    finally:
        kill_all(pids)
        closed.close()
        shutil.rmtree(home, ignore_errors=True)

    window_env = dict(base, ZELVO_DIST_DIR=dist, ZELVO_SCREENSHOT_DIR=out_dir)
    if simtool:
        window_env['ZELVO_SIMTOOL'] = simtool
    r = subprocess.run([window_test], env=window_env, timeout=600,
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
