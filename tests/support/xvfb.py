"""An X server of its own for a test (Xvfb) and the xdotool steps the window tests share:
wait for a window by its title, press the first button of a modal box."""
import os
import subprocess
import sys
import time


def start_xvfb(screen='1280x960x24'):
    """Starts Xvfb on a free display; returns (process, ':N').

    -noreset: by default the server resets whenever its last client leaves, and a client
    whose connection it accepted just then is dropped during its setup ("could not connect
    to display"). The window tests hit that when the programmer ends to restart itself
    while the new process or an xdotool poll connects.

    -nolisten unix: the server listens only on its abstract socket, which belongs to the
    network namespace the tests run in. With -displayfd nothing is locked, so servers in
    other namespaces take the same numbers, and a file socket in the shared /tmp/.X11-unix
    would be unlinked by them (and theirs by us)."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(w), '-screen', '0', screen,
                             '-nolisten', 'tcp', '-nolisten', 'unix', '-noreset'],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    num = b''
    deadline = time.time() + 20
    while time.time() < deadline:
        chunk = os.read(r, 16)
        num += chunk
        if not chunk or chunk.endswith(b'\n'):
            break
    os.close(r)
    if not num.strip():
        xvfb.kill()
        sys.exit('Xvfb did not start')
    return xvfb, ':' + num.decode().strip()


def wait_window(env, title, timeout=120):
    """The id of a visible window with exactly this title, or None after the time-out."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', '^%s$' % title],
                           env=env, capture_output=True, text=True, timeout=10)
        ids = r.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


def window_pid(env, wid):
    r = subprocess.run(['xdotool', 'getwindowpid', wid], env=env, capture_output=True,
                       text=True, timeout=10)
    return int(r.stdout.strip()) if r.stdout.strip().isdigit() else None


def answer_dialog(env, title, timeout=120):
    """Presses the first button of the modal box with this title; False when none came."""
    wid = wait_window(env, title, timeout)
    if wid is None:
        return False
    subprocess.run(['xdotool', 'windowfocus', '--sync', wid], env=env, timeout=10)
    subprocess.run(['xdotool', 'key', '--window', wid, 'Return'], env=env, timeout=10)
    return True


def kill_all(pids):
    """Ends the given processes at once (the programs a test started); gone ones are fine."""
    for p in set(pids):
        try:
            os.kill(p, 9)
        except ProcessLookupError:
            pass
