"""The local update server of the run profile: nginx on a loopback port serving the
release of the profile's installation, signed with the demonstration key the build made.

  demo_update_server.py BUILD PROFILE start         prepare the installation, serve it
  demo_update_server.py BUILD PROFILE stop
  demo_update_server.py BUILD PROFILE publish-demo  publish a newer data release
"""
import datetime
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nginx_local  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build, profile, command = sys.argv[1:4]
dist = os.path.join(build, 'dist')
install = os.path.join(profile, 'install')
work = os.path.join(profile, 'update-server')
www = os.path.join(work, 'www')
served = os.path.join(www, 'zelvo_config')
key_dir = os.path.join(build, 'demo-update-key')
port_file = os.path.join(work, 'port')


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


def write_if_changed(path, text):
    # The list's modification time is the programmer's patch stamp: touch it only when
    # its content really changes.
    if os.path.exists(path) and read(path) == text:
        return False
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)
    return True


def url(port):
    return 'http://127.0.0.1:%d/zelvo_config' % port


def list_version(text):
    return re.search(r'<version>([^<]*)</version>', text).group(1).strip()


def expires_soon(text):
    # A published list expires; the profile's server publishes its release again before.
    m = re.search(r'<expires>([^<]*)</expires>', text)
    if not m:
        return True
    try:
        end = datetime.datetime.strptime(m.group(1).strip(), '%Y-%m-%dT%H:%M:%SZ')
    except ValueError:
        return True
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    return end - now < datetime.timedelta(days=1)


def publish(tree, version, base):
    subprocess.run(['bash', os.path.join(ROOT, 'scripts', 'publish-update.sh'), tree, served,
                    version, '--key', os.path.join(key_dir, 'demo.key'), '--url', base],
                   check=True, stdin=subprocess.DEVNULL, timeout=300)


def file_versions(text):
    # The list's files by their path in the tree, with their version.
    return {name.replace('\\', '/'): ver.strip() for name, ver in
            re.findall(r'<name>([^<]*)</name>\s*<ver>([^<]*)</ver>', text)}


def recorded_files():
    # What a rebuild must not replace: the installation's list (what the Updater recorded
    # is the installation's truth) and the files it names at another version than the
    # built list (the Updater brought them in).
    lst = os.path.join(install, 'Updater.xml')
    if not os.path.exists(lst):
        return []
    mine = file_versions(read(lst))
    built_list = os.path.join(dist, 'Updater.xml')
    built = file_versions(read(built_list)) if os.path.exists(built_list) else {}
    keep = ['Updater.xml'] + sorted(n for n, v in mine.items() if built.get(n) != v)
    return [n for n in keep if os.path.isfile(os.path.join(install, n))]


def sync_install():
    # The installation the run profile uses: the run-time tree as built, but for the list
    # and the files the Updater recorded.
    os.makedirs(install, exist_ok=True)
    keep = recorded_files()
    saved = os.path.join(profile, 'install-recorded')
    shutil.rmtree(saved, ignore_errors=True)
    for name in keep:
        os.makedirs(os.path.dirname(os.path.join(saved, name)), exist_ok=True)
        shutil.copy2(os.path.join(install, name), os.path.join(saved, name))
    subprocess.run(['cp', '-a', '-u', dist + '/.', install + '/'], check=True, timeout=300)
    for name in keep:
        os.replace(os.path.join(saved, name), os.path.join(install, name))
    shutil.rmtree(saved, ignore_errors=True)
    shutil.copyfile(os.path.join(key_dir, 'demo.pub'), os.path.join(install, 'minisign.pub'))


def start():
    if not os.path.exists(os.path.join(key_dir, 'demo.key')):
        sys.exit('update server: no demonstration key in %s (is minisign installed?)' % key_dir)
    sync_install()
    os.makedirs(served, exist_ok=True)
    port = None
    if nginx_local.running_pid(work) and os.path.exists(port_file):
        port = int(read(port_file))
    else:
        wanted = int(read(port_file)) if os.path.exists(port_file) else None
        try:
            _, port = nginx_local.start(www, work, port=wanted, daemon=True)
        except RuntimeError:
            _, port = nginx_local.start(www, work, daemon=True)
        with open(port_file, 'w') as f:
            f.write(str(port))
    base = url(port)
    lst = os.path.join(install, 'Updater.xml')
    text = read(lst)
    text = re.sub(r'<remoteProjectUrl>[^<]*</remoteProjectUrl>',
                  '<remoteProjectUrl>%s</remoteProjectUrl>' % base, text, count=1)
    write_if_changed(lst, text)
    served_list = os.path.join(served, 'Updater.xml')
    if (not os.path.exists(served_list) or base not in read(served_list)
            or expires_soon(read(served_list))):
        shutil.rmtree(served, ignore_errors=True)
        publish(install, list_version(text), base)
    print('update server: %s (nginx, pid %s)' % (base, nginx_local.running_pid(work)))


def publish_demo():
    served_list = os.path.join(served, 'Updater.xml')
    if not os.path.exists(served_list):
        sys.exit('update server: not started yet (scripts/run.sh starts it)')
    text = read(served_list)
    base = re.search(r'<remoteProjectUrl>([^<]*)</remoteProjectUrl>', text).group(1)
    version = list_version(text)
    # The next data release: the settings template gets a line and a higher file version.
    name = 'zelvo_config\\config\\setting.xml'
    m = re.search(r'<name>%s</name>\s*<ver>([^<]*)</ver>' % re.escape(name), text)
    if not m:
        sys.exit('update server: the served list has no %s' % name)
    ver = str(int(m.group(1)) + 1) if m.group(1).isdigit() else '2'
    release = os.path.join(work, 'release')
    shutil.rmtree(release, ignore_errors=True)
    shutil.copytree(install, release, symlinks=True)
    setting = os.path.join(release, 'zelvo_config', 'config', 'setting.xml')
    with open(setting, 'a', encoding='utf-8') as f:
        f.write('<!-- demonstration data release %s -->\n' % ver)
    rel_list = read(os.path.join(release, 'Updater.xml'))
    rel_list = re.sub(r'(<name>%s</name>\s*<ver>)[^<]*(</ver>)' % re.escape(name),
                      r'\g<1>%s\g<2>' % ver, rel_list, count=1)
    rel_list = re.sub(r'<remoteProjectUrl>[^<]*</remoteProjectUrl>',
                      '<remoteProjectUrl>%s</remoteProjectUrl>' % base, rel_list, count=1)
    with open(os.path.join(release, 'Updater.xml'), 'w', encoding='utf-8') as f:
        f.write(rel_list)
    publish(release, version, base)
    reset_weekly_stamp()
    print('update server: data release with setting.xml version %s published; '
          'start scripts/run.sh to see the update' % ver)


def reset_weekly_stamp():
    # The weekly rule would keep the next start from asking: the profile's last check is
    # forgotten, so the next start checks and asks.
    path = os.path.join(profile, 'data', 'Zelvo', 'Zelvo Config', 'config', 'updater',
                        'settings.json')
    if not os.path.exists(path):
        return
    text = read(path)
    new = re.sub(r'("lastUpdateVerTimestamp"\s*:\s*)"[0-9]*"', r'\g<1>"0"', text, count=1)
    if new != text:
        tmp = path + '.tmp'
        with open(tmp, 'w', encoding='utf-8') as f:
            f.write(new)
        os.replace(tmp, path)


if command == 'start':
    start()
elif command == 'stop':
    nginx_local.stop(None, work)
elif command == 'publish-demo':
    publish_demo()
else:
    sys.exit(__doc__)
