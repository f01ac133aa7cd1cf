#!/usr/bin/python3
"""The processor time of a frameset of many links, loaded until quiet.

  bench/frame_visits.py PROGRAM [PROGRAM...]

A 7 x 6 frameset whose 42 frames each hold 2,000 links, made in a temporary
folder and loaded from there: every frame that loads is a visit, after
which the window's views mark their links again. Each program (a path to
ostrel) is started on a private X server in turns, the order alternating,
three times; the script prints the median processor time it had used once
it was quiet (no more processor time over two seconds), with the one-minute
load as it ended.
"""
import os, shutil, statistics, subprocess, sys, tempfile, time
from xdisplay import start_display

ROWS, COLUMNS, LINKS, TURNS = 6, 7, 2000, 3


def make_pages(folder):
    frames = ''
    for row in range(ROWS):
        frames += "<frameset cols='%s'>" % ','.join(['*'] * COLUMNS)
        for column in range(COLUMNS):
            frames += "<frame src='f%d.html'>" % (row * COLUMNS + column)
        frames += '</frameset>'
    with open(os.path.join(folder, 'grid.html'), 'w') as f:
        f.write("<html><head><title>Grid</title></head><frameset rows='%s'>%s</frameset></html>\n"
                % (','.join(['*'] * ROWS), frames))
    for k in range(ROWS * COLUMNS):
        links = ' '.join("<a href='p%d_%d.html'>link %d</a>" % (k, i, i) for i in range(LINKS))
        with open(os.path.join(folder, 'f%d.html' % k), 'w') as f:
            f.write('<html><body>%s</body></html>\n' % links)
    return 'file://' + os.path.join(folder, 'grid.html')


def processor_seconds(pid):
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def load_once(program, url, display):
    home = tempfile.mkdtemp(prefix='ostrel-frames-home-')
    child = subprocess.Popen([program, '-url', url], env=dict(os.environ, DISPLAY=display, HOME=home),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    used, still, started = -1.0, 0, time.time()
    try:
        while time.time() - started < 120:
            time.sleep(0.2)
            now = processor_seconds(child.pid)
            still = still + 1 if now == used else 0
            used = now
            if still >= 10 and used > 0:
                return used
        sys.exit('frame_visits.py: %s was not quiet within 120 s' % program)
    finally:
        child.terminate()
        child.wait()
        shutil.rmtree(home)


def main():
    programs = sys.argv[1:]
    if not programs:
        sys.exit(__doc__)
    folder = tempfile.mkdtemp(prefix='ostrel-frames-')
    server, display = start_display('frame_visits.py')
    try:
        url = make_pages(folder)
        used = {program: [] for program in programs}
        for turn in range(TURNS):
            for program in (programs if turn % 2 == 0 else programs[::-1]):
                used[program].append(load_once(program, url, display))
        load = open('/proc/loadavg').read().split()[0]
        for program in programs:
            print('%s: %d x %d frames of %d links, %.2f s processor time (median of %d), load %s'
                  % (program, COLUMNS, ROWS, LINKS, statistics.median(used[program]), TURNS, load))
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(folder)


if __name__ == '__main__':
    main()
