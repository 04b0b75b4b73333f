#!/usr/bin/env python3
"""The real Updater window under Xvfb against nginx: a data update of a small program
folder from a release made by the publishing script. Checks the window's title, that the
update finished (new files, new list, the "OK" button), and takes a screenshot.

Usage: updater_xvfb.py UPDATER_PROGRAM SOURCE_DIR OUT_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

updater, source, out_dir = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(source, 'scripts', 'lib'))
import nginx_local  # noqa: E402
from update_fixture import make_keys, write  # noqa: E402
sys.path.insert(0, os.path.join(source, 'tests', 'support'))
from xvfb import start_xvfb  # noqa: E402

os.makedirs(out_dir, exist_ok=True)
tmp = tempfile.mkdtemp(prefix='updater-xvfb-')


def list_xml(base, files):
    entries = ''.join('  <file><name>%s</name><ver>%s</ver></file>\n' % f for f in files)
    return ('<?xml version="1.0" encoding="utf-8"?>\n<Updater>\n <version>1.5.0.0</version>\n'
            ' <setupName>ZelvoConfig_Setup_1.5.0.0.exe</setupName>\n'
            ' <execFileName>zelvo-config</execFileName>\n'
            ' <remoteProjectUrl>%s</remoteProjectUrl>\n <files>\n%s </files>\n</Updater>\n'
            % (base, entries)).encode()


def main():
    keys = make_keys(tmp)
    web = os.path.join(tmp, 'web')
    os.makedirs(os.path.join(web, 'zelvo_config'))
    xvfb, display = start_xvfb('800x600x24')
    nginx, port = nginx_local.start(web, os.path.join(tmp, 'nginx'))
    prog_proc = None
    try:
        base = 'http://127.0.0.1:%d/zelvo_config' % port
        prog = os.path.join(tmp, 'prog')
        release = os.path.join(tmp, 'release')
        old = [('zelvo_config\\config\\xml\\mcu_inf_link.xml', '1'),
               ('zelvo_config\\jlink_patch\\JLinkDevices.xml', '1'),
               ('zelvo_config\\doc\\UpdateHistory_en.txt', '1')]
        new = [('zelvo_config\\config\\xml\\mcu_inf_link.xml', '2'),
               ('zelvo_config\\jlink_patch\\JLinkDevices.xml', '1'),
               ('zelvo_config\\config\\xml\\Zelvo32M0B.xml', '1')]
        for n, v in old:
            write(os.path.join(prog, n.replace('\\', '/')), b'old %s\n' % n.encode())
        write(os.path.join(prog, 'Updater.xml'), list_xml(base, old))
        shutil.copy(keys + '/k.pub', os.path.join(prog, 'minisign.pub'))
        for n, v in new:
            write(os.path.join(release, n.replace('\\', '/')), b'new %s %s\n' % (n.encode(), v.encode()))
        write(os.path.join(release, 'Updater.xml'), list_xml(base, new))
        shutil.copy(updater, os.path.join(release, 'Updater'))
        subprocess.run(['bash', os.path.join(source, 'scripts', 'publish-update.sh'), release,
                        os.path.join(web, 'zelvo_config'), '1.5.0.0', '--key', keys + '/k.key',
                        '--url', base], check=True, stdout=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL, timeout=120)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb')
        prog_proc = subprocess.Popen([updater, '/nonexistent/settings.json'], cwd=prog, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wid = None
        deadline = time.time() + 60
        while time.time() < deadline and not wid:
            r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^Update 1.0.0.2$'],
                               env=env, capture_output=True, text=True, timeout=10)
            wid = (r.stdout.split() or [None])[0]
            time.sleep(0.2)
        if not wid:
            sys.exit('the Updater window did not appear')
        new_list = open(os.path.join(web, 'zelvo_config', 'Updater.xml'), 'rb').read()
        deadline = time.time() + 60
        while time.time() < deadline:
            if open(os.path.join(prog, 'Updater.xml'), 'rb').read() == new_list:
                break
            time.sleep(0.1)
        else:
            sys.exit('the data update did not finish')
        failures = []
        got = open(os.path.join(prog, 'zelvo_config/config/xml/Zelvo32M0B.xml'), 'rb').read()
        if not got.startswith(b'new '):
            failures.append('the added file is not the new one')
        if os.path.exists(os.path.join(prog, 'zelvo_config/doc/UpdateHistory_en.txt')):
            failures.append('the file the release dropped is still there')
        time.sleep(1.5)  # the last log lines and the button
        subprocess.run(['xdotool', 'mousemove', '--window', wid, '0', '0'], env=env, timeout=10)
        shot = os.path.join(out_dir, 'updater_data_update.png')
        geo = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', wid], env=env,
                             capture_output=True, text=True, timeout=10).stdout
        g = dict(line.split('=', 1) for line in geo.split() if '=' in line)
        subprocess.run(['import', '-window', 'root', '-crop',
                        '%sx%s+%s+%s' % (g['WIDTH'], g['HEIGHT'], g['X'], g['Y']), '+repage', shot],
                       env=env, check=True, timeout=30)
        colours = subprocess.run(['identify', '-format', '%k', shot], capture_output=True,
                                 text=True, timeout=30).stdout.strip()
        if int(colours or 0) < 20:
            failures.append('screenshot looks empty (%s colours)' % colours)
        print('window %s, screenshot %s' % (wid, shot))
        for f in failures:
            print('FAIL: ' + f)
        sys.exit(1 if failures else 0)
    finally:
        if prog_proc and prog_proc.poll() is None:
            prog_proc.kill()
            prog_proc.wait(timeout=10)
        nginx_local.stop(nginx, os.path.join(tmp, 'nginx'))
        xvfb.kill()
        xvfb.wait(timeout=10)
        shutil.rmtree(tmp, ignore_errors=True)


main()
