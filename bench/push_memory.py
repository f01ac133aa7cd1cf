#!/usr/bin/python3
"""Memory of a long server push, in the whole browser on a private X server.

  bench/push_memory.py OSTREL [PARTS]

A local server sends PARTS small HTML parts (default 5000) at once in one
multipart/x-mixed-replace response. The browser's resident memory (VmRSS)
is printed at every thousandth part its window shows (or the first one seen
after it), with the growth per part from the first sample to the last. dillo and netsurf-gtk, when installed,
load the same URL in the same run as peers: neither replaces parts, so their
line is their resident memory once the whole stream is in.
"""
import os, shutil, socketserver, subprocess, sys, tempfile, threading, time

PARTS = int(sys.argv[2]) if len(sys.argv) > 2 else 5000


class Push(socketserver.BaseRequestHandler):
    def handle(self):
        data = b''
        while b'\r\n\r\n' not in data:
            more = self.request.recv(4096)
            if not more:
                return
            data += more
        out = [b'HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=B\r\n\r\n']
        for i in range(PARTS):
            body = b'<html><head><title>Part %d</title></head><body><p>part %d</p></body></html>' % (i, i)
            out.append(b'--B\r\nContent-Type: text/html\r\n\r\n' + body + b'\r\n')
        out.append(b'--B--\r\n')
        try:
            self.request.sendall(b''.join(out))
            while self.request.recv(4096):
                pass
        except OSError:
            pass


def rss_kb(pid):
    try:
        for line in open('/proc/%d/status' % pid):
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    except OSError:
        pass
    return -1


def part_shown(display):
    """The number of the part whose title a window shows, or -1."""
    r = subprocess.run(['xdotool', 'search', '--name', '^Part [0-9]+$', 'getwindowname'],
                       env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    numbers = [int(line.split()[1]) for line in r.stdout.decode().splitlines() if line.startswith('Part ')]
    return max(numbers) if numbers else -1


def wait_for(condition, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.05)
    return False


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    ostrel = os.path.abspath(sys.argv[1])
    server = socketserver.ThreadingTCPServer(('127.0.0.1', 0), Push)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = 'http://127.0.0.1:%d/push' % server.server_address[1]
    display = ':%d' % (200 + os.getpid() % 500)
    xvfb = subprocess.Popen(['Xvfb', display, '-noreset', '-screen', '0', '1024x768x24'], stderr=subprocess.DEVNULL)
    time.sleep(1)
    home = tempfile.mkdtemp(prefix='push-bench-')
    env = dict(os.environ, DISPLAY=display, HOME=home, OSTREL_HOME=home)
    try:
        browser = subprocess.Popen([ostrel, '-url', url], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        start = time.time()
        # Parts go by quickly: each sample is taken at the first part seen
        # from its mark on.
        samples = []
        for mark in range(1000, PARTS + 1, 1000):
            seen = [-1]

            def reached():
                seen[0] = part_shown(display)
                return seen[0] >= mark - 1
            if not wait_for(reached, 900):
                sys.exit('ostrel never showed part %d' % mark)
            samples.append((seen[0] + 1, rss_kb(browser.pid)))
        seconds = time.time() - start
        browser.terminate()
        browser.wait()
        print('%-12s parts %5d  %.1f s' % ('ostrel', PARTS, seconds))
        for part, kb in samples:
            print('%-12s   RSS at part %5d %7d KB' % ('', part, kb))
        (p0, k0), (p1, k1) = samples[0], samples[-1]
        print('%-12s   growth from part %d to part %d: %.2f KB/part' % ('', p0, p1, (k1 - k0) / max(1, p1 - p0)))
        for peer in ('dillo', 'netsurf-gtk'):
            path = shutil.which(peer)
            if not path:
                print('%-12s not installed' % peer)
                continue
            p = subprocess.Popen([path, url], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(10)
            print('%-12s parts %5d  RSS after the stream %7d KB' % (peer, PARTS, rss_kb(p.pid)))
            p.terminate()
            p.wait()
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)
        server.shutdown()


if __name__ == '__main__':
    main()
