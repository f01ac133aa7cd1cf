#!/usr/bin/python3
"""What a program does on the X connection before its first window maps.

  bench/startup_waits.py PROGRAM [PROGRAM...]

Each program (a path to ostrel, or dillo) is started on a private X server
that another client holds open, as in the start-up benchmark (so what the
first client of a server leaves on it, such as the toolkit's drag window,
is there already), once to warm up and then under strace. The X stream the
program read is put together again from the trace to find the first
MapNotify of a top-level window that is not override-redirect; before it
the script counts the blocking waits on the X connection (a poll for input
alone, as a reply is waited for), the writes to it, the reads from it and
the files opened. From the requests written it counts those sent up to the
one that maps that window, their bytes, and the bytes of the pictures among
them (PutImage). A last start under malloc_count.c (built here with cc)
counts the allocations the program made until it mapped that window.
"""
import os, re, shutil, signal, struct, subprocess, sys, tempfile, time
from xdisplay import start_display

SYSCALL = re.compile(r'^(\d+)\s+(\w+)\((\d+)?(.*)$')
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def unescape(text):
    return bytes(int(h, 16) for h in re.findall(r'\\x([0-9a-f]{2})', text))


def run(program, display, home, trace=None, preload=None, count=None):
    env = dict(os.environ, DISPLAY=display, HOME=home)
    if preload:
        env.update(LD_PRELOAD=preload, MALLOC_COUNT_OUT=count)
    page = os.path.join(home, 'page.html')
    with open(page, 'w') as f:
        f.write('<html><head><title>Start</title></head><body><p>A small page.</p></body></html>\n')
    args = [program] + (['-url'] if '/ostrel' in program else []) + ['file://' + page]
    if trace:
        args = ['strace', '-f', '-xx', '-s', '1000000', '-o', trace,
                '-e', 'trace=connect,poll,recvmsg,recvfrom,read,readv,writev,write,openat'] + args
    child = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    # Long enough for the window to map under strace.
    time.sleep(6)
    os.killpg(child.pid, signal.SIGTERM)
    child.wait()


def requests(sent):
    """(offset, opcode, size) of each request after the set-up."""
    if len(sent) < 12:
        return
    # The set-up request: 12 bytes, then the authorization's name and data.
    name, data = struct.unpack_from('<HH', sent, 6)
    at = 12 + (name + 3) // 4 * 4 + (data + 3) // 4 * 4
    while at + 4 <= len(sent):
        size = struct.unpack_from('<H', sent, at + 2)[0] * 4
        if size == 0 and at + 8 <= len(sent):  # a big request
            size = struct.unpack_from('<I', sent, at + 4)[0] * 4
        yield at, sent[at], max(size, 4)
        at += max(size, 4)


def top_level_windows(sent, received):
    """The windows the client created as children of the root, and those of
    them that are override-redirect."""
    if len(sent) < 12 or len(received) < 40:
        return set(), set()
    vendor, formats = struct.unpack_from('<H', received, 24)[0], received[29]
    root = struct.unpack_from('<I', received, 40 + (vendor + 3) // 4 * 4 + 8 * formats)[0]
    windows, overriding = set(), set()
    for at, opcode, size in requests(sent):
        if opcode == 1 and at + 32 <= len(sent) and struct.unpack_from('<I', sent, at + 8)[0] == root:
            window, mask = struct.unpack_from('<I', sent, at + 4)[0], struct.unpack_from('<I', sent, at + 28)[0]
            windows.add(window)
            # The values follow in the order of the mask's bits.
            if mask & 0x200:
                value = at + 32 + 4 * bin(mask & 0x1ff).count('1')
                if value + 4 <= len(sent) and struct.unpack_from('<I', sent, value)[0]:
                    overriding.add(window)
    return windows, overriding


def sent_before_map(sent, windows, overriding):
    """Requests, bytes and PutImage bytes up to the first MapWindow of a
    top-level window that is not override-redirect, or None."""
    count = size_sum = images = 0
    for at, opcode, size in requests(sent):
        count += 1
        size_sum += size
        if opcode == 72:
            images += size
        if opcode == 8 and at + 8 <= len(sent):
            window = struct.unpack_from('<I', sent, at + 4)[0]
            if window in windows and window not in overriding:
                return count, size_sum, images
    return None


def first_map(received, windows):
    """Offset in the stream just past the first MapNotify of one of the
    windows that is not override-redirect, or None."""
    # The connection's set-up reply comes first.
    at = 8 + 4 * struct.unpack_from('<H', received, 6)[0] if len(received) >= 8 else 0
    while at + 32 <= len(received):
        kind = received[at] & 0x7f
        size = 32
        if kind == 1 or kind == 35:
            size += 4 * struct.unpack_from('<I', received, at + 4)[0]
        elif kind == 19:
            event, window = struct.unpack_from('<II', received, at + 4)
            if event == window and window in windows and not received[at + 12]:
                return at + 32
        at += size
    return None


def count(trace):
    lines = open(trace, errors='replace').read().splitlines()
    xfd = xpid = None
    stream = sent = b''
    marks = []  # (stream length at that point, kind)
    for line in lines:
        m = SYSCALL.match(line)
        if not m:
            continue
        pid, call, fd, rest = m.group(1), m.group(2), m.group(3), m.group(4)
        if call == 'connect' and xfd is None and rest.endswith('= 0') and b'X11-unix' in unescape(rest):
            xfd, xpid = fd, pid
            marks.append((len(stream), 'open'))
        elif call == 'openat':
            marks.append((len(stream), 'file'))
        elif xfd is None or pid != xpid:
            continue
        elif call == 'poll' and '{fd=%s, events=POLLIN}' % xfd in line:
            marks.append((len(stream), 'wait'))
        elif call in ('writev', 'write') and fd == xfd:
            got = re.search(r'= (\d+)$', line)
            if got:
                data = b''.join(unescape(s) for s in STRING.findall(rest))
                sent += data[:int(got.group(1))]
            marks.append((len(stream), 'write'))
        elif call in ('recvmsg', 'recvfrom', 'read', 'readv') and fd == xfd:
            got = re.search(r'= (\d+)$', line)
            if got and int(got.group(1)) > 0:
                data = b''.join(unescape(s) for s in STRING.findall(rest))
                stream += data[:int(got.group(1))]
                marks.append((len(stream), 'read'))
    windows, overriding = top_level_windows(sent, stream)
    end = first_map(stream, windows - overriding)
    if end is None:
        return None
    counts = {'wait': 0, 'write': 0, 'read': 0, 'file': 0}
    before = sent_before_map(sent, windows, overriding)
    counts['requests'], counts['bytes'], counts['images'] = before if before else (-1, -1, -1)
    for at, kind in marks:
        if kind == 'read' and at >= end:
            counts['read'] += 1
            break
        if kind in counts:
            counts[kind] += 1
    return counts


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for tool in ('Xvfb', 'strace', 'xprop', 'cc'):
        if not shutil.which(tool):
            sys.exit('startup_waits: %s is missing' % tool)
    server, display = start_display('startup_waits')
    holder = subprocess.Popen(['xprop', '-display', display, '-root', '-spy'],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix='startup-waits-')
    try:
        preload = os.path.join(work, 'malloc_count.so')
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'malloc_count.c')
        if subprocess.call(['cc', '-shared', '-fPIC', '-O2', '-o', preload, source, '-ldl', '-lX11']) != 0:
            sys.exit('startup_waits: malloc_count.c does not build')
        print('%-28s %8s %8s %8s %8s %9s %10s %10s %8s' % ('program', 'X waits', 'writes', 'reads', 'files',
                                                         'requests', 'bytes', 'PutImage', 'mallocs'))
        for program in sys.argv[1:]:
            home = tempfile.mkdtemp(dir=work)
            run(program, display, home)
            trace = os.path.join(work, 'trace')
            run(program, display, home, trace)
            counts = count(trace)
            name = os.path.basename(program)
            if counts is None:
                print('%-28s %s' % (name, 'no window mapped'))
                continue
            allocations = os.path.join(work, 'mallocs')
            if os.path.exists(allocations):
                os.unlink(allocations)
            run(program, display, home, preload=preload, count=allocations)
            try:
                mallocs = int(open(allocations).read())
            except (OSError, ValueError):
                mallocs = -1
            print('%-28s %8d %8d %8d %8d %9d %10d %10d %8d' % (name, counts['wait'], counts['write'],
                                                            counts['read'], counts['file'],
                                                            counts['requests'], counts['bytes'],
                                                            counts['images'], mallocs))
    finally:
        holder.terminate()
        server.terminate()
        holder.wait()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
