#!/usr/bin/env python3
"""A data update into a program folder on a 2 MiB tmpfs that fills up while the new files
are staged: the installation stays as it was (every file, the list), nothing is left
behind; once there is room again the next run completes the update.

The tmpfs is mounted in a user and mount namespace of its own (unshare -r -m); where the
system allows neither, the test says so and is skipped.

Usage: full_disk_updater.py UPDATER_PROGRAM SOURCE_DIR
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

updater, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
SKIP = 77

if os.environ.get('ZELVO_FULL_DISK_NS') != '1':
    try:
        allowed = subprocess.run(['unshare', '-r', '-m', 'true'], stdin=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, timeout=60).returncode == 0
    except FileNotFoundError:
        allowed = False
    code = SKIP
    if allowed:
        env = dict(os.environ, ZELVO_FULL_DISK_NS='1')
        code = subprocess.run(['unshare', '-r', '-m', sys.executable, os.path.abspath(__file__),
                               updater, source], env=env, stdin=subprocess.DEVNULL,
                              timeout=600).returncode
    if code == SKIP:
        print('skipped: this system lets the test mount no tmpfs (unshare -r -m, mount)')
        sys.exit(0)
    sys.exit(code)

sys.path.insert(0, os.path.join(source, 'tests', 'updater'))
from update_fixture import make_keys, write  # noqa: E402

tmp = tempfile.mkdtemp(prefix='full-disk-updater-')
prog = os.path.join(tmp, 'prog')
os.makedirs(prog)
if subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=2m', 'tmpfs', prog],
                  stderr=subprocess.DEVNULL).returncode != 0:
    shutil.rmtree(tmp, ignore_errors=True)
    sys.exit(SKIP)


def content(name, version, size):
    seed = hashlib.sha256(('%s:%s' % (name, version)).encode()).digest()
    return (seed * (size // len(seed) + 1))[:size]


def list_xml(base, files):
    entries = ''.join('<file><name>%s</name><ver>%s</ver></file>\n' % f for f in files)
    return ('<?xml version="1.0" encoding="utf-8"?>\n<Updater><version>1.5.0.0</version>'
            '<setupName>S.exe</setupName><execFileName>zelvo-config</execFileName>'
            '<remoteProjectUrl>%s</remoteProjectUrl><msgdata><message>m</message></msgdata>'
            '<files>\n%s</files></Updater>\n' % (base, entries)).encode()


def sums(root):
    out = {}
    for d, _, files in os.walk(root):
        for f in files:
            p = os.path.join(d, f)
            with open(p, 'rb') as fh:
                out[os.path.relpath(p, root)] = hashlib.sha256(fh.read()).hexdigest()
    return out


def run_updater():
    """Runs the Updater until its run ends; returns its console lines."""
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    p = subprocess.Popen([updater, '/nonexistent/settings.json'], cwd=prog, env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    lines = []
    deadline = time.time() + 180
    while time.time() < deadline:
        line = p.stderr.readline()
        if not line or 'the run has ended' in line:
            break
        lines.append(line.rstrip('\n'))
    p.kill()
    p.wait(timeout=10)
    return lines


def main():
    keys = make_keys(tmp)
    web = os.path.join(tmp, 'web')
    server_dir = os.path.join(web, 'zelvo_config')
    os.makedirs(server_dir)
    fs = subprocess.Popen([sys.executable, os.path.join(source, 'tests', 'updater',
                                                         'fault_server.py'), web, 'plain'],
                          stdout=subprocess.PIPE, text=True)
    try:
        port = int(fs.stdout.readline())
        base = 'http://127.0.0.1:%d/zelvo_config' % port
        names = ['data\\f%d.bin' % i for i in range(3)]
        old_files = [(n, '1') for n in names] + [('gone.bin', '1')]
        new_files = [(n, '2') for n in names]
        for n, v in old_files:
            write(os.path.join(prog, n.replace('\\', '/')), content(n, v, 20000))
        write(os.path.join(prog, 'Updater.xml'), list_xml(base, old_files))
        shutil.copy(keys + '/k.pub', os.path.join(prog, 'minisign.pub'))
        # Leaves about 0.9 MiB free: the 1.2 MB of new files do not fit beside it.
        write(os.path.join(prog, 'filler.bin'), b'f' * (1 << 20))
        release = os.path.join(tmp, 'release')
        for n, v in new_files:
            write(os.path.join(release, n.replace('\\', '/')), content(n, v, 400000))
        write(os.path.join(release, 'Updater.xml'), list_xml(base, new_files))
        write(os.path.join(release, 'Updater'), b'updater')
        subprocess.run(['bash', os.path.join(source, 'scripts', 'publish-update.sh'), release,
                        server_dir, '1.5.0.0', '--key', keys + '/k.key', '--url', base],
                       check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                       timeout=120)
        before = sums(prog)
        lines = run_updater()
        bad = []
        if not any('No space left on device' in l for l in lines):
            bad.append('the disk did not fill up: ' + ' | '.join(lines[-5:]))
        if sums(prog) != before:
            bad.append('the full disk changed the installation')
        os.remove(os.path.join(prog, 'filler.bin'))
        lines = run_updater()
        if not any('Data update completed' in l for l in lines):
            bad.append('the run with room again did not complete: ' + ' | '.join(lines[-5:]))
        with open(os.path.join(server_dir, 'Updater.xml'), 'rb') as f:
            served = f.read()
        with open(os.path.join(prog, 'Updater.xml'), 'rb') as f:
            if f.read() != served:
                bad.append('the new list was not recorded')
        for n, v in new_files:
            rel = n.replace('\\', '/')
            with open(os.path.join(prog, rel), 'rb') as f, \
                    open(os.path.join(release, rel), 'rb') as g:
                if f.read() != g.read():
                    bad.append('%s is not new' % rel)
        for left in ('gone.bin', 'temp_add_files', 'temp_replace_files', 'Updater.journal'):
            if os.path.lexists(os.path.join(prog, left)):
                bad.append('%s is left' % left)
        for b in bad:
            print(b)
        print('full disk: %s' % ('broken' if bad else 'refused, then completed'))
        return 1 if bad else 0
    finally:
        fs.kill()
        fs.wait(timeout=10)
        subprocess.run(['umount', prog], stderr=subprocess.DEVNULL)
        shutil.rmtree(tmp, ignore_errors=True)


sys.exit(main())
