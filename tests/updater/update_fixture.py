"""What the Updater's script tests share: files written with their folders, and a fresh
minisign key pair."""
import os
import subprocess


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def make_keys(tmp):
    """A key pair without a password in tmp/keys (k.pub, k.key); returns that folder."""
    keys = os.path.join(tmp, 'keys')
    os.makedirs(keys)
    subprocess.run(['minisign', '-G', '-W', '-p', keys + '/k.pub', '-s', keys + '/k.key'],
                   check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=60)
    return keys
