"""A private X server for the benchmark scripts beside this file."""

import os, subprocess, sys


def start_display(who, screen='1280x1024x24'):
    """Starts Xvfb on a free display; returns the process and ':N'."""
    read, write = os.pipe()
    server = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', screen,
                               '-nolisten', 'tcp', '-noreset'], pass_fds=[write],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b''
    while not number.endswith(b'\n'):
        more = os.read(read, 16)
        if not more:
            sys.exit(who + ': Xvfb did not start')
        number += more
    os.close(read)
    return server, ':' + number.decode().strip()
