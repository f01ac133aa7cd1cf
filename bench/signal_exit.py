#!/usr/bin/python3
"""How long the browser takes to save and exit after a termination signal
on a machine whose every processor is kept busy.

  bench/signal_exit.py PROGRAM [RUNS]

PROGRAM is a Release build of ostrel. On a private X server, with
`stress-ng --cpu N` (N processors) running beside it when stress-ng is
installed, the browser loads one of two pages from a server on 127.0.0.1:
"big", a page sent in pieces and never ended, so the page is still being
read and laid out (and its title changed) when the signal comes; and
"refresh", a page of some 300 KB that asks to be loaded again at once, so
loads, layouts and refresh timers follow one another without pause. Once
the window shows the page, SIGTERM, SIGINT or SIGQUIT is sent; the time
until the process has ended is measured. Each page and signal is tried
RUNS times (default 5); the script prints the median and the largest time,
and the exit statuses.
"""
import http.server, os, shutil, signal, socketserver, statistics, subprocess, sys, tempfile
import threading, time
from xdisplay import start_display

PIECE = b''.join(b'<title>Part %d</title><p>Paragraph %d of a long page, with <b>bold</b> and '
                 b'<a href="/x%d">a link</a>.\n' % (i, i, i) for i in range(200))


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith('/refresh'):
            body = (b'<meta http-equiv="refresh" content="0"><title>Part again</title>' +
                    PIECE * 10)
            self.send_response(200)
            self.send_header('Content-Type', 'text/html')
            self.send_header('Content-Length', str(len(body)))
            self.send_header('Cache-Control', 'no-store')
            self.end_headers()
            self.wfile.write(body)
            return
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.end_headers()
        try:
            self.wfile.write(b'<title>Big page</title><h1>Big page</h1>\n')
            # About 60 MB over a minute: the page is read and laid out all along.
            for _ in range(3000):
                self.wfile.write(PIECE)
                self.wfile.flush()
                time.sleep(0.02)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def window_title(display):
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--class', 'Ostrel',
                            'getwindowname'], env=dict(os.environ, DISPLAY=display),
                           capture_output=True, text=True, timeout=20)
    return found.stdout


def one_run(program, display, url, number):
    home = tempfile.mkdtemp(prefix='ostrel-signal-')
    env = dict(os.environ, DISPLAY=display, HOME=home)
    env.pop('WWW_HOME', None)
    # In the session of the load, which the scheduler would otherwise share
    # the processors with as one session against another.
    child = subprocess.Popen([program, '-url', url], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        end = time.monotonic() + 60
        while 'Part' not in window_title(display):
            if time.monotonic() > end or child.poll() is not None:
                sys.exit('signal_exit: the page did not show')
            time.sleep(0.1)
        # The page goes on arriving for a while first.
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(number)
        status = child.wait(timeout=60)
        return time.monotonic() - sent, status
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    server = Server(('127.0.0.1', 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = 'http://127.0.0.1:%d/' % server.server_address[1]
    xserver, display = start_display('signal_exit', '1024x768x24')
    stress = None
    if shutil.which('stress-ng'):
        # In this session: the scheduler shares the processors between
        # sessions first, so that in a session of its own the load would take
        # no more from the browser than one busy session does. stress-ng ends
        # its workers when it ends.
        stress = subprocess.Popen(['stress-ng', '--cpu', str(os.cpu_count()), '--quiet'],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    load = 'stress-ng --cpu %d' % os.cpu_count() if stress else 'no load (stress-ng missing)'
    try:
        print('signal to exit, %s, %d runs each' % (load, runs))
        print('%-8s %-8s %10s %10s  %s' % ('page', 'signal', 'median s', 'max s', 'statuses'))
        for page in ('big', 'refresh'):
            for number in (signal.SIGTERM, signal.SIGINT, signal.SIGQUIT):
                times, statuses = [], []
                for _ in range(runs):
                    took, status = one_run(program, display, base + page + '.html', number)
                    times.append(took)
                    statuses.append(status)
                print('%-8s %-8s %10.2f %10.2f  %s' %
                      (page, signal.Signals(number).name, statistics.median(times), max(times),
                       ' '.join(map(str, statuses))))
    finally:
        if stress:
            stress.terminate()
            stress.wait()
        xserver.terminate()
        xserver.wait()
        server.shutdown()


if __name__ == '__main__':
    main()
