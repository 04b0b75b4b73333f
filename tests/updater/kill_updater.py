#!/usr/bin/env python3
"""Kills the real Updater (SIGKILL) at random moments of a data update, many times, and
checks after each kill that every file is whole: the old or the new content, and the local
Updater.xml the old one unless the run had completed (then every file is new). After each
kill a clean run of the Updater must complete the update: every file new, the deleted file
gone, the new list recorded, no staging folder or journal left.

Usage: kill_updater.py UPDATER_PROGRAM SOURCE_DIR [RUNS]
"""
import hashlib
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

updater, source = os.path.abspath(sys.argv[1]), sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 40
sys.path.insert(0, os.path.join(source, 'scripts', 'lib'))
import nginx_local  # noqa: E402
from update_fixture import make_keys, write  # noqa: E402

random.seed(int(os.environ.get('KILL_SEED', '15')))
tmp = tempfile.mkdtemp(prefix='kill-updater-')
FILES = 24


def content(name, version):
    seed = hashlib.sha256(('%s:%s' % (name, version)).encode()).digest()
    return seed * (120000 // len(seed))


def list_xml(version, base, files):
    entries = ''.join('<file><name>%s</name><ver>%s</ver></file>\n' % f for f in files)
    return ('<?xml version="1.0" encoding="utf-8"?>\n<Updater><version>%s</version>'
            '<setupName>S.exe</setupName><execFileName>zelvo-config</execFileName>'
            '<remoteProjectUrl>%s</remoteProjectUrl><msgdata><message>m</message></msgdata>'
            '<files>\n%s</files></Updater>\n' % (version, base, entries)).encode()


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except FileNotFoundError:
        return None


def main():
    keys = make_keys(tmp)
    web = os.path.join(tmp, 'web')
    server = os.path.join(web, 'zelvo_config')
    os.makedirs(server)
    proc, port = nginx_local.start(web, os.path.join(tmp, 'nginx'))
    try:
        base = 'http://127.0.0.1:%d/zelvo_config' % port
        names = ['data\\f%02d.bin' % i for i in range(FILES)]
        old_files = [(n, '1') for n in names] + [('gone.bin', '1')]
        new_files = [(n, '2') for n in names] + [('sub\\added.bin', '1')]
        pristine = os.path.join(tmp, 'pristine')
        for n, v in old_files:
            write(os.path.join(pristine, n.replace('\\', '/')), content(n, v))
        write(os.path.join(pristine, 'Updater.xml'), list_xml('1.5.0.0', base, old_files))
        shutil.copy(keys + '/k.pub', os.path.join(pristine, 'minisign.pub'))
        release = os.path.join(tmp, 'release')
        for n, v in new_files:
            write(os.path.join(release, n.replace('\\', '/')), content(n, v))
        write(os.path.join(release, 'Updater.xml'), list_xml('1.5.0.0', base, new_files))
        shutil.copy(updater, os.path.join(release, 'Updater'))
        subprocess.run(['bash', os.path.join(source, 'scripts', 'publish-update.sh'), release,
                        server, '1.5.0.0', '--key', keys + '/k.key', '--url', base],
                       check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                       timeout=120)
        old_list = read(os.path.join(pristine, 'Updater.xml'))
        new_list = read(os.path.join(server, 'Updater.xml'))
        expect = {}
        for n, v in old_files + new_files:
            rel = n.replace('\\', '/')
            expect.setdefault(rel, set())
        for rel in expect:
            old = read(os.path.join(pristine, rel))
            new = read(os.path.join(release, rel))
            expect[rel] = {old, new}  # None stands for "absent"
        env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
        prog = os.path.join(tmp, 'prog')

        def start(fresh=True, watch=False):
            if fresh:
                if os.path.exists(prog):
                    shutil.rmtree(prog)
                shutil.copytree(pristine, prog)
            return subprocess.Popen([updater, '/nonexistent/settings.json'], cwd=prog, env=env,
                                    stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE if watch else subprocess.DEVNULL,
                                    text=True)

        def start_until(marker, occurrence):
            """Starts a run and returns it once its console shows `marker` for the given
            time: the run has reached that phase."""
            p = start(watch=True)
            seen = 0
            deadline = time.time() + 120
            while time.time() < deadline:
                line = p.stderr.readline()
                if not line:
                    break
                if marker in line:
                    seen += 1
                    if seen == occurrence:
                        return p
            return p

        def wait_run_end(p, timeout):
            """Reads the run's console until it says the run has ended, it exits, or the
            time is up."""
            deadline = time.time() + timeout
            buf = b''
            fd = p.stderr.fileno()
            while time.time() < deadline:
                ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.time()))
                if not ready:
                    break
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                buf += chunk
                if b'the run has ended.' in buf:
                    return True
                buf = buf[-64:]
            return False

        # A reference run: when the first installed file changes and when the list does.
        p = start()
        t0 = time.time()
        first_change = done = None
        probe = os.path.join(prog, names[0].replace('\\', '/'))
        old_probe = read(probe)
        while time.time() - t0 < 120:
            if first_change is None and read(probe) != old_probe:
                first_change = time.time() - t0
            if read(os.path.join(prog, 'Updater.xml')) == new_list:
                done = time.time() - t0
                break
            time.sleep(0.005)
        p.kill()
        p.wait(timeout=10)
        if done is None:
            sys.exit('the reference run did not finish')
        first_change = first_change if first_change is not None else done
        print('reference run: install from %.3f s, list at %.3f s' % (first_change, done))

        # First one kill in every phase, as the Updater's console shows it reached: before
        # and during the staging, at the start and in the middle of the installation, in
        # the deletions, before and after the list is recorded. Then kills at random
        # moments, most in the install phase, some anywhere in the run.
        phases = [('Updating source files...', 1), ('Successfully updated local file', 12),
                  ('src file:', 1), ('Successfully replaced resource file', 1),
                  ('Successfully replaced resource file', 12),
                  ('Delete local resource file', 1),
                  ('Successfully deleted local resource file', 1),
                  ('Update local Updater.xml...', 1),
                  ('Successfully updated the local Updater.xml.', 1)]
        failures = 0
        completed = 0
        for i in range(len(phases) + runs):
            if i < len(phases):
                delay = -1
                p = start_until(*phases[i])
            else:
                if i % 4 == 3:
                    delay = random.uniform(0, done * 1.1)
                else:
                    delay = random.uniform(max(0.0, first_change - 0.05), done + 0.02)
                p = start()
                time.sleep(delay)
            p.send_signal(signal.SIGKILL)
            p.wait(timeout=10)
            lst = read(os.path.join(prog, 'Updater.xml'))
            bad = []
            if lst not in (old_list, new_list):
                bad.append('Updater.xml is neither the old nor the new list')
            for rel, allowed in expect.items():
                if read(os.path.join(prog, rel)) not in allowed:
                    bad.append('%s is neither whole old nor whole new' % rel)
            if lst == new_list:
                completed += 1
                for n, v in new_files:
                    rel = n.replace('\\', '/')
                    if read(os.path.join(prog, rel)) != read(os.path.join(release, rel)):
                        bad.append('new list recorded but %s is not new' % rel)
                if read(os.path.join(prog, 'gone.bin')) is not None:
                    bad.append('new list recorded but gone.bin is still there')
            # The next run completes what the kill interrupted; it is done when its console
            # says the run has ended (a loaded machine may take a while to clean up).
            p = start(fresh=False, watch=True)
            wait_run_end(p, 120)
            p.kill()
            p.wait(timeout=10)
            if read(os.path.join(prog, 'Updater.xml')) != new_list:
                bad.append('the run after the kill did not record the new list')
            for n, v in new_files:
                rel = n.replace('\\', '/')
                if read(os.path.join(prog, rel)) != read(os.path.join(release, rel)):
                    bad.append('after the next run %s is not new' % rel)
            if read(os.path.join(prog, 'gone.bin')) is not None:
                bad.append('after the next run gone.bin is still there')
            for left in ('temp_add_files', 'temp_replace_files', 'Updater.journal'):
                if os.path.lexists(os.path.join(prog, left)):
                    bad.append('after the next run %s is left' % left)
            if bad:
                failures += 1
                when = ('after "%s" #%d' % phases[i]) if delay < 0 else ('after %.3f s' % delay)
                print('run %d (kill %s): %s' % (i, when, '; '.join(bad)))
        print('%d runs, %d completed before the kill, %d broken' %
              (len(phases) + runs, completed, failures))
        sys.exit(1 if failures else 0)
    finally:
        nginx_local.stop(proc, os.path.join(tmp, 'nginx'))
        shutil.rmtree(tmp, ignore_errors=True)


main()
