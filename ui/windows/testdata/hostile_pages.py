"""What a hostile server sends a browser, for the whole-browser tests:
pictures whose headers claim sides no X pixmap can have, redirects and
client pull to local files and mail, a redirect to itself, pages and a picture that load
themselves again for ever (by META, by a Refresh header and by client
pull), a slow page, a page that trickles, framesets of very many frames, and answers that never
end. Other paths are files of DIR.

usage: hostile_pages.py PORT DIR [GOPHER_PORT]
Every request's path goes to standard output as "GET path"; an endless
answer says "ENDED path bytes" once the client gave it up. On GOPHER_PORT a
gopher server answers every selector with a menu that never ends.
"""
import http.server, os, socketserver, struct, sys, threading, time, urllib.parse

port, root = int(sys.argv[1]), sys.argv[2]


def log(line):
    sys.stdout.write(line + '\n')
    sys.stdout.flush()


def gif(width, height):
    # Header, screen, a two-colour table, the image's descriptor and its
    # code size: the pixels never come.
    return (b'GIF89a' + struct.pack('<HHBBB', width, height, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff' +
            b',' + struct.pack('<HHHHB', 0, 0, width, height, 0) + b'\x02')


def jpeg(width, height):
    # A real small JPEG whose frame header claims another size.
    data = bytearray(open(os.path.join(root, 'small.jpg'), 'rb').read())
    at = data.find(b'\xff\xc0')
    struct.pack_into('>HH', data, at + 5, height, width)
    return bytes(data)


def xbm(width, height):
    bits = ', '.join(['0x55'] * (((width + 7) // 8) * height))
    return ('#define wide_width %d\n#define wide_height %d\nstatic char wide_bits[] = {%s};\n'
            % (width, height, bits)).encode()


def size(text):
    width, height = text.split('x')
    return int(width), int(height)


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, body, kind, extra=()):
        self.send_response(200)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def endless(self, kind, block):
        self.send_response(200)
        self.send_header('Content-Type', kind)
        self.end_headers()
        sent = 0
        try:
            while True:
                self.wfile.write(block)
                sent += len(block)
        except OSError:
            log('ENDED %s %d' % (self.path, sent))

    def do_GET(self):
        log('GET ' + self.path)
        path, _, query = self.path.partition('?')
        query = urllib.parse.unquote(query)
        if path.startswith('/gif/'):
            self.answer(gif(*size(path[5:])), 'image/gif')
        elif path.startswith('/xbm/'):
            self.answer(xbm(*size(path[5:])), 'image/x-xbitmap')
        elif path.startswith('/jpeg/'):
            self.answer(jpeg(*size(path[6:])), 'image/jpeg')
        elif path == '/redirect':
            self.send_response(302)
            self.send_header('Location', query)
            self.send_header('Content-Length', '0')
            self.end_headers()
        elif path == '/loop':
            # A redirect to itself, for ever.
            self.send_response(302)
            self.send_header('Location', '/loop')
            self.send_header('Content-Length', '0')
            self.end_headers()
        elif path == '/pull':
            self.answer(gif(1, 1) + b'\x02\x44\x01\x00;', 'image/gif', [('Refresh', '0; URL=' + query)])
        elif path == '/again':
            # /again?N: after N seconds (0 without a query).
            seconds = query or '0'
            self.answer(('<title>Again</title><meta http-equiv="refresh" content="%s; url=%s">'
                         '<p>This page loads itself again.' % (seconds, self.path)).encode(), 'text/html')
        elif path == '/again-header':
            self.answer(b'<title>Again</title><p>This page loads itself again.', 'text/html',
                        [('Refresh', '0; URL=/again-header')])
        elif path == '/pull-again':
            self.answer(gif(1, 1) + b'\x02\x44\x01\x00;', 'image/gif', [('Refresh', '0; URL=/pull-again')])
        elif path == '/slow':
            # /slow?N: a page that takes N seconds.
            time.sleep(float(query or '1'))
            self.answer(b'<title>Slow</title><p>A page that took its time.', 'text/html')
        elif path == '/frames':
            # /frames?N: a frameset of N rows of frames, /frame?1 to /frame?N;
            # /frames?CxR: C columns by R rows; &quick: frames that answer at once.
            shape, _, quick = query.partition('&')
            columns, _, rows = shape.rpartition('x')
            columns, rows = int(columns or '1'), int(rows or '1')
            count = columns * rows
            suffix = '&quick' if quick == 'quick' else ''
            body = ('<html><head><title>Frames</title></head><frameset cols="%s" rows="%s">'
                    % (','.join(['*'] * columns), ','.join(['*'] * rows)) +
                    ''.join('<frame src="/frame?%d%s">' % (n, suffix) for n in range(1, count + 1)) +
                    '</frameset></html>')
            self.answer(body.encode(), 'text/html')
        elif path == '/frame':
            # Slow enough that the browser's connections are all busy.
            number, _, quick = query.partition('&')
            if quick != 'quick':
                time.sleep(0.3)
            self.answer(('<title>Frame %s</title><p>Frame %s.' % (number, number)).encode(), 'text/html')
        elif path == '/trickle.html':
            # A page that comes a line at a time, five lines a second, until
            # the client gives it up.
            self.send_response(200)
            self.send_header('Content-Type', 'text/html')
            self.end_headers()
            sent = 0
            try:
                self.wfile.write(b'<title>Trickle</title>\n')
                while True:
                    line = b'<p>Line %d of a page that trickles.\n' % sent
                    self.wfile.write(line)
                    self.wfile.flush()
                    sent += len(line)
                    time.sleep(0.2)
            except OSError:
                log('ENDED %s %d' % (self.path, sent))
        elif path == '/endless.html' and query == 'elements':
            # Many elements to the byte: the memory runs short long before
            # the document bound.
            self.endless('text/html', b'<b>x</b> <i>y</i> <a href=a>z</a>\n' * 2000)
        elif path == '/endless.html':
            self.endless('text/html', b'<p>more and more and more of the same\n' * 100)
        elif path == '/endless.txt':
            self.endless('text/plain', b'more and more and more of the same\n' * 100)
        else:
            name = os.path.join(root, os.path.basename(path))
            if not os.path.isfile(name):
                self.send_error(404)
                return
            kind = 'text/html' if name.endswith('.html') else 'application/octet-stream'
            self.answer(open(name, 'rb').read(), kind)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class EndlessMenu(socketserver.StreamRequestHandler):
    def handle(self):
        selector = self.rfile.readline().strip().decode('latin-1')
        log('GET gopher:' + selector)
        line = b'1More of the same menu\t/more\t127.0.0.1\t70\r\n' * 100
        sent = 0
        try:
            while True:
                self.wfile.write(line)
                sent += len(line)
        except OSError:
            log('ENDED gopher:%s %d' % (selector, sent))


class GopherServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


if len(sys.argv) > 3:
    gopher = GopherServer(('127.0.0.1', int(sys.argv[3])), EndlessMenu)
    threading.Thread(target=gopher.serve_forever, daemon=True).start()
Server(('127.0.0.1', port), Handler).serve_forever()
