"""An installation's start-up update check kept on the machine: its version list names a
loopback port that is bound but not listening, so the check fails at once and nothing
leaves the machine."""
import os
import re
import socket
import sys


def closed_loopback_port():
    """A loopback port bound but not listening: connections to it are refused, and no
    other program can take it while the socket is held."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(('127.0.0.1', 0))
    return s, s.getsockname()[1]


def point_update_check(list_path, port):
    """Points the version list's update server at the port; a link to another tree's list
    is replaced by a file of its own."""
    with open(list_path, encoding='utf-8') as f:
        text = f.read()
    text, n = re.subn(r'<remoteProjectUrl>[^<]*</remoteProjectUrl>',
                      '<remoteProjectUrl>http://127.0.0.1:%d/zelvo_config</remoteProjectUrl>'
                      % port, text, count=1)
    if n != 1:
        sys.exit('%s has no remoteProjectUrl' % list_path)
    os.remove(list_path)
    with open(list_path, 'w', encoding='utf-8') as f:
        f.write(text)
