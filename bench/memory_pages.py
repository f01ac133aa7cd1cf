#!/usr/bin/python3
"""The whole browser at the edge of memory, on a private X server.

  bench/memory_pages.py OSTREL [SCENARIO...]     (no SCENARIO: all but frames-100k)

Scenarios:
  big-limit     an 85 MB page ('<b>x</b> <i>y</i> <a href=a>z</a>' on 2.5
                million lines) under an address-space limit of 600, 700
                and 800 MB
  frames-limit  a frameset of 10,000 frames in rows under 230, 250 and 280 MB
  frames-100k   a frameset of 100,000 frames with no limit, watched for
                FRAMES_SECONDS (default 600): the map count, the largest
                mapping and the resident memory every 30 s
  cut-rss       the resident memory of the browser on a small page, at a
                page cut because memory ran short (an endless answer, the
                document bound set far above the limit, and the 85 MB
                page) under 800 and 400 MB, after Back to the small page
                and after a new small page
  rss           the resident memory of the browser on a small page, after
                a big page and then the small page again, and after as
                many other small pages as push the big one out of the
                window's document cache: for the 10,000 frames, a 60 x 60
                frameset whose frames are pictures (GIFs), an endless
                answer (cut at the document bound) and a 66 MB page; dillo
                and netsurf-gtk, when installed, load the same pages the
                same way beside it (MEMORY_PEERS names others; empty: none)

Under a limit each run says how it ended: the exit status and what the
browser printed, or the error dialog that appeared and whether the window
then still loads a small page; with the seconds from the start.
"""
import http.server, os, re, shutil, signal, socketserver, subprocess, sys, tempfile, threading, time
from xdisplay import start_display

LINE = b'<b>x</b> <i>y</i> <a href=a>z</a>\n'
SMALL = b'<html><head><title>Small</title></head><body><p>A small page.</p></body></html>\n'


def frameset(count):
    return (b'<html><head><title>Frames</title></head><frameset rows="' +
            b','.join([b'*'] * count) + b'">' + b'<frame src=/ok.html>' * count +
            b'</frameset></html>\n')


def gif(width, height):
    """A GIF of grey stripes, its codes nine bits wide: a clear code every
    254 pixels keeps the table from growing."""
    palette = b''.join(bytes((i, i, i)) for i in range(256))
    codes, pixels = [256], [(x * 8 + y) & 0xff for y in range(height) for x in range(width)]
    for i, p in enumerate(pixels):
        if i and i % 254 == 0:
            codes.append(256)
        codes.append(p)
    codes.append(257)
    bits = value = 0
    data = bytearray()
    for code in codes:
        value |= code << bits
        bits += 9
        while bits >= 8:
            data.append(value & 0xff)
            value >>= 8
            bits -= 8
    if bits:
        data.append(value)
    blocks = b''.join(bytes((len(data[i:i + 255]),)) + bytes(data[i:i + 255])
                      for i in range(0, len(data), 255))
    size = width.to_bytes(2, 'little') + height.to_bytes(2, 'little')
    return (b'GIF89a' + size + b'\xf7\x00\x00' + palette + b'\x2c\x00\x00\x00\x00' + size +
            b'\x00\x08' + blocks + b'\x00\x3b')


def picture_frames(side):
    return (b'<html><head><title>Pictures</title></head><frameset rows="' +
            b','.join([b'*'] * side) + b'" cols="' + b','.join([b'*'] * side) + b'">' +
            b''.join(b'<frame src=/picture%d.gif>' % (i % 16) for i in range(side * side)) +
            b'</frameset></html>\n')


PAGES = {
    '/small.html': SMALL,
    '/pictures60.html': picture_frames(60),
    '/ok.html': b'<title>OK</title>ok\n',
    '/frames10k.html': frameset(10000),
    '/frames100k.html': frameset(100000),
}
# Made on first use: tens of megabytes each.
LAZY = {
    '/big85.html': lambda: b'<title>Big</title>\n' + LINE * 2500000,
    '/big66.html': lambda: b'<title>Big</title>\n' + LINE * 1940000,
}
for n in range(1, 6):
    PAGES['/small%d.html' % n] = SMALL.replace(b'Small', b'Small %d' % n)
for n in range(16):
    PAGES['/picture%d.gif' % n] = gif(96 + n, 72)
LOCK = threading.Lock()


class Pages(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split('?')[0]
        try:
            if path == '/endless':
                self.send_response(200)
                self.send_header('Content-Type', 'text/html')
                self.end_headers()
                self.wfile.write(b'<title>Endless</title>\n')
                block = LINE * 2000
                while True:
                    self.wfile.write(block)
            with LOCK:
                if path in LAZY and path not in PAGES:
                    PAGES[path] = LAZY[path]()
            body = PAGES.get(path)
            if body is None:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header('Content-Type', 'image/gif' if path.endswith('.gif') else 'text/html')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            view = memoryview(body)
            for at in range(0, len(body), 1 << 20):
                self.wfile.write(view[at:at + (1 << 20)])
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 256


def status(pid, field):
    try:
        for line in open('/proc/%d/status' % pid):
            if line.startswith(field + ':'):
                return int(line.split()[1])
    except OSError:
        pass
    return -1


def maps(pid):
    """The number of mappings and the largest one's size in kB."""
    try:
        lines = open('/proc/%d/maps' % pid).read().splitlines()
    except OSError:
        return -1, -1
    largest = 0
    for line in lines:
        low, high = line.split()[0].split('-')
        largest = max(largest, int(high, 16) - int(low, 16))
    return len(lines), largest // 1024


def wait_for(condition, seconds, step=0.1):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(step)
    return False


def busy_ns(pid):
    """The nanoseconds all the process's live threads have run or waited
    for a processor (a program starved by other load runs little but
    waits); -1 once it has ended."""
    try:
        tasks = os.listdir('/proc/%d/task' % pid)
    except OSError:
        return -1
    total = 0
    for task in tasks:
        try:
            fields = open('/proc/%d/task/%s/schedstat' % (pid, task)).read().split()
            total += int(fields[0]) + int(fields[1])
        except (OSError, IndexError, ValueError):
            pass  # a thread that ended meanwhile
    return total


def quiet(pid, seconds=3, limit=600):
    """Waits until the process has run or waited for a processor at most 3 %
    of the time for `seconds` (a window may wake a few times a second)."""
    end = time.time() + limit
    last, since = busy_ns(pid), time.time()
    while time.time() < end:
        time.sleep(0.5)
        now = busy_ns(pid)
        if now < 0:
            return False
        if now - last > 0.03e9 * (time.time() - since):
            last, since = now, time.time()
        elif time.time() - since >= seconds:
            return True
    return False


class Session:
    def __init__(self, display, port):
        self.display, self.port = display, port
        self.env = dict(os.environ, DISPLAY=display)

    def url(self, path):
        return 'http://127.0.0.1:%d%s' % (self.port, path)

    def xdo(self, *args):
        done = subprocess.run(['xdotool'] + list(args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30)
        return done.stdout.decode(errors='replace')

    def windows(self, pid):
        """(id, name) of the visible windows of the process."""
        out = []
        for wid in self.xdo('search', '--onlyvisible', '--pid', str(pid), '').split():
            name = self.xdo('getwindowname', wid).strip()
            if name:
                out.append((wid, name))
        return out

    def named(self, pid, pattern):
        for wid, name in self.windows(pid):
            if re.search(pattern, name):
                return wid
        return None


class Browser:
    """A browser on the display with a home of its own."""

    def __init__(self, session, kind, program, url, limit_mb=0, extra_env=None):
        self.session, self.kind = session, kind
        self.home = tempfile.mkdtemp(prefix='memory-pages-')
        env = dict(session.env, HOME=self.home, **(extra_env or {}))
        for name in ('WWW_HOME', 'OSTREL_HOME', 'http_proxy'):
            env.pop(name, None)
        args = [program, '-url', url] if kind == 'ostrel' else [program, url]
        self.err = open(self.home + '/err', 'w+')

        def limit():
            if limit_mb:
                import resource
                resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))
        self.started = time.time()
        self.process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=self.err,
                                        preexec_fn=limit, start_new_session=True)
        self.pid = self.process.pid

    def alive(self):
        return self.process.poll() is None

    def shows(self, title, seconds=120):
        return wait_for(lambda: not self.alive() or self.session.named(self.pid, title), seconds, 0.3) \
            and self.alive()

    def main_window(self, title):
        return self.session.named(self.pid, title)

    def open(self, window, url):
        s = self.session
        if self.kind == 'ostrel':
            s.xdo('mousemove', '--window', window, '400', '92', 'click', '1')
            s.xdo('key', '--window', window, 'End', 'shift+Home')
        else:
            # Without a window manager the keys go to the window under the
            # pointer.
            s.xdo('mousemove', '--window', window, '200', '200')
            s.xdo('key', 'ctrl+l')
            time.sleep(0.3)
            s.xdo('key', 'ctrl+a')
        s.xdo('type', '--delay', '2', url)
        s.xdo('key', 'Return')

    def error_text(self):
        self.err.seek(0)
        text = self.err.read().strip().splitlines()
        return text[-1] if text else ''

    def stop(self):
        if self.alive():
            os.killpg(self.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.pid, signal.SIGKILL)
                self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def under_limit(session, program, path, title, limit_mb, seconds=180):
    """How the browser ends a page under a limit: a line of the table."""
    b = Browser(session, 'ostrel', program, session.url(path), limit_mb)
    try:
        main = None
        last, since = -1, time.time()

        def settled():
            nonlocal main, last, since
            if not b.alive():
                return True
            wins = session.windows(b.pid)
            main = next((w for w, n in wins if n == title), main)
            # The error dialog is a window of its own beside the main one.
            if main is not None and any(n != title for w, n in wins):
                return True
            # Or the whole page came: nothing more is done (nor waits to be).
            busy = busy_ns(b.pid)
            if busy - last > 0.03e9 * (time.time() - since):
                last, since = busy, time.time()
            return main is not None and time.time() - since > 5
        wait_for(settled, seconds, 0.5)
        elapsed = time.time() - b.started
        peak = status(b.pid, 'VmPeak')
        if not b.alive():
            return '%-30s exit %d after %5.1f s  %s' % (
                '%s under %d MB' % (title, limit_mb), b.process.returncode, elapsed, b.error_text())
        dialogs = [n for w, n in session.windows(b.pid) if n != title]
        if not dialogs:
            return '%-30s alive, whole page and no message after %5.1f s, VmPeak %d MB' % (
                '%s under %d MB' % (title, limit_mb), elapsed, peak // 1024)
        # The dialog goes with Return; the window then takes a small page.
        session.xdo('key', 'Return')
        time.sleep(1)
        if main:
            b.open(main, session.url('/small.html'))
        after = 'loads a small page' if b.shows('^Small$', 60) else (
            'exit %d' % b.process.returncode if not b.alive() else 'does not load a small page')
        return '%-30s message after %5.1f s (%s), then %s; VmPeak %d MB' % (
            '%s under %d MB' % (title, limit_mb), elapsed, dialogs[0], after, peak // 1024)
    finally:
        b.stop()


def scenario_limits(session, program, path, title, limits):
    for limit in limits:
        print(under_limit(session, program, path, title, limit), flush=True)


def scenario_frames_100k(session, program):
    seconds = int(os.environ.get('FRAMES_SECONDS', '600'))
    b = Browser(session, 'ostrel', program, session.url('/frames100k.html'))
    try:
        print('100,000 frames, no limit: every 30 s the map count, largest mapping, VmSize, RSS',
              flush=True)
        start = time.time()
        ended = None
        while time.time() - start < seconds:
            if not wait_for(lambda: not b.alive(), 30, 1):
                count, largest = maps(b.pid)
                print('  %4d s  maps %6d  largest %8d MB  VmSize %8d MB  RSS %6d MB' % (
                    time.time() - start, count, largest // 1024, status(b.pid, 'VmSize') // 1024,
                    status(b.pid, 'VmRSS') // 1024), flush=True)
                if quiet(b.pid, 5, 6):
                    ended = 'quiet'
                    break
            else:
                ended = 'exit'
                break
        shown = [n for w, n in session.windows(b.pid)] if b.alive() else []
        if ended == 'exit':
            print('  exit %d after %.0f s  %s' % (b.process.returncode, time.time() - start,
                                                  b.error_text()), flush=True)
        else:
            print('  alive after %.0f s (%s), windows: %s' % (
                time.time() - start, 'done' if ended else 'still busy', ', '.join(shown)), flush=True)
    finally:
        b.stop()


def rss_row(session, kind, program, path, title, wait):
    """RSS on the small page, after the big one and the small one again,
    and after four more small pages."""
    b = Browser(session, kind, program, session.url('/small.html'))
    try:
        if not b.shows('Small', 60):
            return '%-10s did not show the small page' % kind
        main = b.main_window('Small')
        quiet(b.pid)
        before = status(b.pid, 'VmRSS')
        start = time.time()
        b.open(main, session.url(path))
        if not b.shows(title, wait):
            return '%-10s %s: %s' % (kind, path, 'ended' if not b.alive() else 'not shown')
        quiet(b.pid, 3, wait)
        loaded = time.time() - start
        peak = status(b.pid, 'VmRSS')
        main = b.main_window(title) or main
        b.open(main, session.url('/small.html'))
        if not b.shows('^Small( - .*)?$', 120):
            return '%-10s the small page did not come back' % kind
        quiet(b.pid)
        after = status(b.pid, 'VmRSS')
        for n in range(1, 5):
            main = b.main_window('Small') or main
            b.open(main, session.url('/small%d.html' % n))
            b.shows('Small %d' % n, 60)
        quiet(b.pid)
        cycled = status(b.pid, 'VmRSS')
        return '%-10s %-14s before %6.1f MB  page %6.1f MB (%5.1f s)  after %6.1f MB  ' \
               'after 4 more %6.1f MB' % (kind, path, before / 1024, peak / 1024, loaded,
                                          after / 1024, cycled / 1024)
    finally:
        b.stop()


def cut_rss_row(session, program, path, limit_mb):
    """RSS on the small page, at a page cut for low memory, after Back and
    after a new page."""
    b = Browser(session, 'ostrel', program, session.url('/small.html'), limit_mb,
                {'OSTREL_DOCUMENT_LIMIT': str(8 << 30)})
    label = '%s under %d MB' % (path, limit_mb)
    try:
        if not b.shows('Small', 60):
            return '%-24s did not show the small page' % label
        main = b.main_window('Small')
        quiet(b.pid)
        before = status(b.pid, 'VmRSS')
        b.open(main, session.url(path))
        # The message that memory ran short is a window of its own.
        if not wait_for(lambda: not b.alive() or len(session.windows(b.pid)) >= 2, 300, 0.5) \
                or not b.alive():
            return '%-24s no message (%s)' % (label, 'ended' if not b.alive() else 'whole page')
        quiet(b.pid)
        cut = status(b.pid, 'VmRSS')
        session.xdo('mousemove', '--window', main, '26', '92', 'click', '1')
        if not b.shows('^Small$', 120):
            return '%-24s Back did not show the small page' % label
        quiet(b.pid)
        back = status(b.pid, 'VmRSS')
        b.open(main, session.url('/small1.html'))
        b.shows('Small 1', 60)
        quiet(b.pid)
        left = status(b.pid, 'VmRSS')
        return '%-24s before %6.1f MB  cut %6.1f MB  after Back %6.1f MB  on a new page %6.1f MB' \
            % (label, before / 1024, cut / 1024, back / 1024, left / 1024)
    finally:
        b.stop()


def scenario_cut_rss(session, program):
    print('resident memory around a page cut for low memory', flush=True)
    for path in ('/endless', '/big85.html'):
        for limit in (800, 400):
            print(cut_rss_row(session, program, path, limit), flush=True)


def scenario_rss(session, program):
    print('resident memory: on a small page, at the page, back on the small page, after 4 more',
          flush=True)
    others = os.environ.get('MEMORY_PEERS', 'dillo netsurf-gtk').split()
    peers = [('ostrel', program)] + [(p, shutil.which(p)) for p in others]
    for path, title in (('/frames10k.html', 'Frames'), ('/pictures60.html', 'Pictures'),
                        ('/endless', 'Endless'), ('/big66.html', 'Big')):
        for kind, path_of in peers:
            if not path_of:
                print('%-10s not installed' % kind, flush=True)
                continue
            # No peer cuts an answer that never ends: it would take all the
            # memory it is given.
            if path == '/endless' and kind != 'ostrel':
                print('%-10s %-14s not measured: it has no bound on a document' % (kind, path),
                      flush=True)
                continue
            print(rss_row(session, kind, path_of, path, title, 600), flush=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    wanted = sys.argv[2:] or ['big-limit', 'frames-limit', 'cut-rss', 'rss']
    server = Server(('127.0.0.1', 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    xvfb, display = start_display('memory_pages')
    session = Session(display, server.server_address[1])
    try:
        for name in wanted:
            if name == 'big-limit':
                scenario_limits(session, program, '/big85.html', 'Big', (600, 700, 800))
            elif name == 'frames-limit':
                scenario_limits(session, program, '/frames10k.html', 'Frames', (230, 250, 280))
            elif name == 'frames-100k':
                scenario_frames_100k(session, program)
            elif name == 'cut-rss':
                scenario_cut_rss(session, program)
            elif name == 'rss':
                scenario_rss(session, program)
            else:
                sys.exit('memory_pages: no scenario %s' % name)
    finally:
        xvfb.terminate()
        xvfb.wait()
        server.shutdown()


if __name__ == '__main__':
    main()
