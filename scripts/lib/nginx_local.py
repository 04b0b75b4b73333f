"""nginx from the system on a loopback port, serving one folder, configured entirely in a
work folder of its own (pid file, logs and temporary folders there), so it needs neither
root rights nor the system's configuration."""
import os
import socket
import subprocess
import time
import uuid

CONF = """daemon {daemon};
master_process off;
worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {work}/tmp/body;
  proxy_temp_path {work}/tmp/proxy;
  fastcgi_temp_path {work}/tmp/fastcgi;
  uwsgi_temp_path {work}/tmp/uwsgi;
  scgi_temp_path {work}/tmp/scgi;
  default_type application/octet-stream;
  server {{ listen 127.0.0.1:{port}; root {root};
    location = /.probe {{ return 200 "{token}"; }} }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def answers(port, token):
    """True when the server on `port` is this nginx (it answers the probe with `token`),
    not another one that took the same port first."""
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=0.5) as s:
            s.sendall(b'GET /.probe HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n')
            data = b''
            while token.encode() not in data:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
            return token.encode() in data
    except OSError:
        return False


def start(root, work, port=None, daemon=False, attempts=5):
    """Starts nginx serving `root`. Foreground (daemon off): returns (process, port), the
    caller ends the process. Daemon: returns (None, port); the pid is in work/nginx.pid."""
    work = os.path.abspath(work)
    os.makedirs(os.path.join(work, 'tmp'), exist_ok=True)
    token = uuid.uuid4().hex
    for _ in range(attempts):
        p = port or free_port()
        conf = os.path.join(work, 'nginx.conf')
        with open(conf, 'w') as f:
            f.write(CONF.format(daemon='on' if daemon else 'off', work=work, port=p,
                                root=os.path.abspath(root), token=token))
        args = ['nginx', '-p', work, '-e', os.path.join(work, 'error.log'), '-c', conf]
        if daemon:
            r = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
            proc = None
            if r.returncode != 0:
                if port:
                    break
                continue
        else:
            proc = subprocess.Popen(args, stdin=subprocess.DEVNULL)
        deadline = time.time() + 5
        while time.time() < deadline:
            if proc is not None and proc.poll() is not None:
                break
            if answers(p, token):
                return proc, p
            time.sleep(0.05)
        stop(proc, work)
        if port:
            break
    raise RuntimeError('nginx did not start; see %s/error.log' % work)


def running_pid(work):
    try:
        pid = int(open(os.path.join(work, 'nginx.pid')).read().strip())
        os.kill(pid, 0)
        return pid
    except (OSError, ValueError):
        return None


def stop(proc, work):
    if proc is not None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=5)
        return
    pid = running_pid(work)
    if pid:
        os.kill(pid, 15)
        deadline = time.time() + 5
        while time.time() < deadline and running_pid(work):
            time.sleep(0.05)
