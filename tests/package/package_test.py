#!/usr/bin/env python3
"""The Debian package, as a user gets it.

    package_test.py build      SOURCE_DIR PACKAGE_DIR PACKAGE_BUILD_DIR
    package_test.py lintian    SOURCE_DIR PACKAGE_DIR
    package_test.py unpacked   SOURCE_DIR PACKAGE_DIR PACKAGE_BUILD_DIR
    package_test.py completion SOURCE_DIR PACKAGE_DIR PACKAGE_BUILD_DIR

build: scripts/package.sh with an optimised tree kept in PACKAGE_BUILD_DIR between runs,
the package in PACKAGE_DIR. lintian: no error or warning that the package's overrides do
not name, and each override with its reason. unpacked: the package opened with dpkg-deb
into a temporary folder; its links, menu entry, metadata and manual pages; zelvo-cli
--version and convert (against objcopy); the menu entry's command started under Xvfb
against a simulated J-Link installation, its program found through a link on PATH as
/usr/bin/zelvo-config is. completion: the package's bash completion, loaded by bash and driven as <TAB> does.
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

mode, source, pkg_dir = sys.argv[1:4]
pkg_build = sys.argv[4] if len(sys.argv) > 4 else None
sys.path.insert(0, os.path.join(source, 'tests', 'support'))
sys.path.insert(0, os.path.join(source, 'packaging'))
import cli_help  # noqa: E402
import local_update  # noqa: E402
import xvfb  # noqa: E402

PREFIX = 'opt/zelvo-config'
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def the_package():
    debs = glob.glob(os.path.join(pkg_dir, 'zelvo-config_*_amd64.deb'))
    if len(debs) != 1:
        sys.exit('expected one zelvo-config_*_amd64.deb in %s, found %s (run test_package_build)'
                 % (pkg_dir, debs))
    return debs[0]


def field(deb, name):
    return subprocess.run(['dpkg-deb', '-f', deb, name], capture_output=True, text=True,
                          check=True, timeout=60).stdout.strip()


def user_env(home, **extra):
    """A user of our own: empty home, settings and registry stand-in in the temporary folder."""
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'),
               XDG_CONFIG_HOME=os.path.join(home, 'config'), LC_ALL='C.UTF-8')
    env.pop('XDG_RUNTIME_DIR', None)
    env.update(extra)
    return env


def simulated_installation(home, serials=()):
    """A simulated J-Link installation named by the user's registry stand-in."""
    simtool = os.path.join(pkg_build, 'bin', 'zelvo-simtool')
    jlink = os.path.join(home, 'jlink')
    subprocess.run([simtool, 'create', jlink, '--chip', 'Zelvo32M0A', '--config-home',
                    os.path.join(home, 'config')], check=True, timeout=120,
                   stdout=subprocess.DEVNULL)
    for serial in serials:
        subprocess.run([simtool, 'add-probe', jlink, '--serial', serial], check=True,
                       timeout=120, stdout=subprocess.DEVNULL)
    return jlink


def build():
    for old in glob.glob(os.path.join(pkg_dir, 'zelvo-config_*.deb')):
        os.remove(old)
    # The suite's other tests run beside it: a few build jobs unless told.
    env = dict(os.environ, ZELVO_PACKAGE_BUILD_DIR=pkg_build, ZELVO_PACKAGE_REUSE='1',
               JOBS=os.environ.get('JOBS', '5'))
    start = time.monotonic()
    r = subprocess.run(['bash', os.path.join(source, 'scripts', 'package.sh'), pkg_dir],
                       env=env, capture_output=True, text=True, timeout=3000)
    took = time.monotonic() - start
    if r.returncode != 0:
        sys.stdout.write(r.stderr[-8000:])
        sys.exit('scripts/package.sh failed (%d)' % r.returncode)
    deb = r.stdout.strip().splitlines()[-1]
    check(os.path.samefile(deb, the_package()), 'package.sh printed %s' % deb)
    version = field(deb, 'Version')
    check(os.path.basename(deb) == 'zelvo-config_%s_amd64.deb' % version,
          'package file name %s for version %s' % (deb, version))
    depends = field(deb, 'Depends')
    names = re.findall(r'(?:^|[,|])\s*([a-z0-9][a-z0-9+.-]*)', depends)
    # The libraries the programs link, found by dpkg-shlibdeps; no build tool.
    for lib in ('libqt5core5a', 'libqt5widgets5', 'libqt5network5', 'libsodium23', 'libc6'):
        check(lib in names, 'Depends lacks %s: %s' % (lib, depends))
    for name in names:
        check(not name.endswith('-dev') and name not in (
            'cmake', 'ninja-build', 'gcc', 'g++', 'build-essential', 'qttools5-dev-tools',
            'pkg-config', 'dpkg-dev'), 'Depends names the build tool %s: %s' % (name, depends))
    print('package %s built in %.1f s' % (deb, took))


def lintian():
    deb = the_package()
    r = subprocess.run(['lintian', '--fail-on', 'error,warning', '--info', deb],
                       capture_output=True, text=True, timeout=600)
    print(r.stdout)
    check(r.returncode == 0, 'lintian found errors or warnings:\n' + r.stdout + r.stderr)
    # Every override says why: each block of overrides starts with its reason.
    text = open(os.path.join(source, 'packaging', 'lintian-overrides'), encoding='utf-8').read()
    reason = False
    for line in text.splitlines():
        if not line.strip():
            reason = False
        elif line.startswith('#'):
            reason = True
        else:
            check(reason, 'lintian override without its reason: ' + line)


def unpack(tmp):
    root = os.path.join(tmp, 'root')
    subprocess.run(['dpkg-deb', '-x', the_package(), root], check=True, timeout=300)
    return root


def unpacked():
    tmp = tempfile.mkdtemp(prefix='zelvo-package-')
    try:
        root = unpack(tmp)
        opt = os.path.join(root, PREFIX)
        for prog in ('zelvo-config', 'zelvo-cli'):
            link = os.path.join(root, 'usr', 'bin', prog)
            check(os.path.islink(link) and os.readlink(link) == '/%s/%s' % (PREFIX, prog),
                  '/usr/bin/%s is not a link to /%s/%s' % (prog, PREFIX, prog))
            check(os.access(os.path.join(opt, prog), os.X_OK), '%s/%s is no program' % (PREFIX, prog))
        desktop = glob.glob(os.path.join(root, 'usr/share/applications/*.desktop'))
        metainfo = glob.glob(os.path.join(root, 'usr/share/metainfo/*.metainfo.xml'))
        entry = ''
        if check(len(desktop) == 1 and len(metainfo) == 1, 'menu entry or metadata missing'):
            r = subprocess.run(['desktop-file-validate', desktop[0]], capture_output=True,
                               text=True, timeout=60)
            check(r.returncode == 0 and not r.stdout.strip(),
                  'desktop-file-validate: ' + r.stdout + r.stderr)
            r = subprocess.run(['appstreamcli', 'validate', '--no-net', metainfo[0]],
                               capture_output=True, text=True, timeout=120)
            check(r.returncode == 0, 'appstreamcli validate: ' + r.stdout + r.stderr)
            entry = open(desktop[0], encoding='utf-8').read()
            icon = re.search(r'^Icon=(.+)$', entry, re.M).group(1)
            for size in (16, 32, 48, 64, 128, 256):
                png = os.path.join(root, 'usr/share/icons/hicolor/%dx%d/apps/%s.png'
                                   % (size, size, icon))
                ident = subprocess.run(['identify', '-format', '%w %h', png],
                                       capture_output=True, text=True, timeout=60).stdout
                check(ident == '%d %d' % (size, size), 'icon %s: %r' % (png, ident))
        rule = open(os.path.join(root, 'lib/udev/rules.d/60-zelvo-config-jlink.rules')).read()
        check(re.search(r'ATTR\{idVendor\}=="1366".*GROUP="plugdev"', rule),
              'the udev rule does not give plugdev the J-Link vendor 1366: ' + rule)

        home = os.path.join(tmp, 'home')
        os.makedirs(home)
        env = user_env(home)
        cli = os.path.join(opt, 'zelvo-cli')
        # The manual page lists every command of the program's help.
        help_text = subprocess.run([cli, '--lang', 'en', '--help'], env=env, cwd='/',
                                   capture_output=True, text=True, timeout=60).stdout
        commands = [u.split(' ', 1)[0] for u, _ in cli_help.parse(help_text)[1]]
        with gzip.open(os.path.join(root, 'usr/share/man/man1/zelvo-cli.1.gz'), 'rt') as f:
            page = f.read()
        r = subprocess.run(['groff', '-man', '-Tutf8', '-ww'], input=page, capture_output=True,
                           text=True, timeout=60)
        check(r.returncode == 0 and not r.stderr.strip(), 'groff on zelvo-cli.1: ' + r.stderr)
        shown = re.sub(r'.\x08', '', r.stdout)
        for c in commands:
            check(re.search(r'^ {7}%s\b' % re.escape(c), shown, re.M),
                  'the manual page lacks the command %s' % c)

        # Started from elsewhere, as /usr/bin/zelvo-cli is: its data paths still resolve.
        version = subprocess.run([cli, '--version'], env=env, cwd='/', capture_output=True,
                                 text=True, timeout=60)
        check(version.returncode == 0 and
              version.stdout.strip().startswith('zelvo-cli ' + field(the_package(), 'Version')),
              'zelvo-cli --version: %r %r' % (version.stdout, version.stderr))
        work = os.path.join(tmp, 'work')
        os.makedirs(work)
        demo = os.path.join(opt, 'zelvo_config', 'demo', 'Zelvo32M0A_demo.hex')
        peer = os.path.join(work, 'objcopy.bin')
        subprocess.run(['objcopy', '-I', 'ihex', '-O', 'binary', demo, peer], check=True,
                       timeout=60)
        r = subprocess.run([cli, 'convert', demo, 'demo.bin'], env=env, cwd=work,
                           capture_output=True, text=True, timeout=60)
        ours = os.path.join(work, 'demo.bin')
        if check(r.returncode == 0 and os.path.exists(ours), 'convert: ' + r.stdout + r.stderr):
            check(open(ours, 'rb').read() == open(peer, 'rb').read(),
                  'convert: the image differs from objcopy\'s')
        exec_line = re.search(r'^Exec=(.+)$', entry, re.M)
        if check(exec_line, 'the menu entry has no Exec line'):
            window(tmp, home, opt, entry, exec_line.group(1).split())
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def window(tmp, home, opt, entry, command):
    """Starts the menu entry's command as the menu would, its program found through a link
    in a folder on PATH as /usr/bin/zelvo-config is."""
    simulated_installation(home)
    # The start-up update check stays on the machine: it fails at once, and its "not
    # found" boxes close by themselves.
    closed, port = local_update.closed_loopback_port()
    local_update.point_update_check(os.path.join(opt, 'Updater.xml'), port)
    bin_dir = os.path.join(tmp, 'bin')
    os.makedirs(bin_dir)
    os.symlink(os.path.join(opt, 'zelvo-config'), os.path.join(bin_dir, 'zelvo-config'))
    server, display = xvfb.start_xvfb()
    pids = []
    try:
        env = user_env(home, DISPLAY=display, QT_QPA_PLATFORM='xcb', LC_ALL='C',
                       QT_XCB_GL_INTEGRATION='none', PATH=bin_dir + ':/usr/bin:/bin')
        prog = subprocess.Popen(command, cwd='/', env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        pids.append(prog.pid)
        # First start: the device support goes into the installation, then a restart.
        check(xvfb.answer_dialog(env, 'Info'), 'first start: no "Info" box about the patch')
        try:
            prog.wait(timeout=60)
        except subprocess.TimeoutExpired:
            failures.append('first start did not end after the restart')
        wid = xvfb.wait_window(env, 'Zelvo Config')
        if not check(wid, 'no window titled "Zelvo Config"'):
            if prog.poll() is not None:
                print(prog.stdout.read().decode(errors='replace')[-4000:])
            return
        pid = xvfb.window_pid(env, wid)
        if pid:
            pids.append(pid)
            exe = os.readlink('/proc/%d/exe' % pid)
            check(exe == os.path.join(opt, 'zelvo-config'), 'the window runs %s' % exe)
            check(os.readlink('/proc/%d/cwd' % pid) == opt,
                  'the window works in %s, not its installation' % os.readlink('/proc/%d/cwd' % pid))
        # The desktop matches the window to its menu entry (icon, name) by its class.
        wm_class = subprocess.run(['xprop', '-id', wid, 'WM_CLASS'], env=env,
                                  capture_output=True, text=True, timeout=10).stdout
        startup_class = re.search(r'^StartupWMClass=(.+)$', entry, re.M)
        check(startup_class and wm_class.strip().endswith(', "%s"' % startup_class.group(1)),
              'the window\'s %s does not match the menu entry\'s StartupWMClass' % wm_class.strip())
        print('window %s of the unpacked package (pid %s): %s' % (wid, pid, wm_class.strip()))
    finally:
        xvfb.kill_all(pids)
        closed.close()
        server.kill()
        server.wait(timeout=30)


def completion():
    tmp = tempfile.mkdtemp(prefix='zelvo-completion-')
    try:
        root = unpack(tmp)
        script = os.path.join(root, 'usr/share/bash-completion/completions/zelvo-cli')
        cli = os.path.join(root, PREFIX, 'zelvo-cli')
        home = os.path.join(tmp, 'home')
        os.makedirs(home)
        env = user_env(home)
        simulated_installation(home, serials=['600100002'])
        help_text = subprocess.run([cli, '--lang', 'en', '--help'], env=env, capture_output=True,
                                   text=True, timeout=60).stdout
        commands = [u.split(' ', 1)[0] for u, _ in cli_help.parse(help_text)[1]]
        check({'devices', 'probes', 'program', 'convert', 'options', 'mcc'} <= set(commands),
              'the help lists the commands %s' % commands)

        def tab(*words):
            """What <TAB> offers after the words (the last one is the word being completed)."""
            # bash-completion loads the package's file by the command's name, as at a
            # user's <TAB>; the package's folder stands in for the system's.
            driver = ('source /usr/share/bash-completion/bash_completion\n'
                      '__load_completion zelvo-cli; shift\n'
                      'complete -p zelvo-cli\n'
                      'COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n'
                      'COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}\n'
                      '_zelvo_cli\n'
                      'printf "%s\\n" "${COMPREPLY[@]}"\n')
            r = subprocess.run(['bash', '--norc', '--noprofile', '-c', driver, 'driver', script,
                                cli] + list(words), capture_output=True, text=True, timeout=120,
                               env=dict(env, BASH_COMPLETION_USER_DIR=os.path.dirname(
                                   os.path.dirname(script))))
            lines = r.stdout.splitlines()
            check(r.returncode == 0 and lines and lines[0] == 'complete -F _zelvo_cli zelvo-cli',
                  'complete -p zelvo-cli: %r %r' % (r.stdout[:200], r.stderr))
            return sorted(l for l in lines[1:] if l)

        cases = [
            (('',), sorted(commands)),
            (('con',), ['convert']),
            (('--dev',), ['--device']),
            (('-d', ''), ['Zelvo32M0A', 'Zelvo32V103', 'Zelvo32V103N205']),
            (('--device', 'Zelvo32V1'), ['Zelvo32V103', 'Zelvo32V103N205']),
            (('--probe', ''), ['600100001', '600100002']),
            (('program', 'a.hex', '--probes', '600100001,'),
             ['600100001,600100001', '600100001,600100002']),
            (('-d', 'Zelvo32V103', 'mcc', ''), ['load', 'save', 'set', 'show']),
            (('--speed', '4000', 'options', 's'), ['set', 'show']),
            (('--interface', ''), ['JTAG', 'SWD', 'cJTAG']),
        ]
        for words, want in cases:
            got = tab(*words)
            print('zelvo-cli %s<TAB>: %s' % (' '.join(words), ' '.join(got)))
            check(got == want, 'zelvo-cli %s<TAB>: %s, expected %s' % (' '.join(words), got, want))
        # After a command that takes files, files of the folder are offered.
        with open(os.path.join(home, 'fw.hex'), 'w') as f:
            f.write(':00000001FF\n')
        got = tab('convert', os.path.join(home, 'fw'))
        check(got == [os.path.join(home, 'fw.hex')], 'convert <TAB> offers %s' % got)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


{'build': build, 'lintian': lintian, 'unpacked': unpacked, 'completion': completion}[mode]()
if failures:
    sys.exit('\n'.join(failures))
print('%s: passed' % mode)
