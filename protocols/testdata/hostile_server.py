"""A hostile HTTP server on loopback for the tests: one misbehaviour per
request path (stalls, answers cut short, overlong and endless headers,
redirect loops and redirects elsewhere, endless bodies and server-push
parts, bodies longer or shorter than announced, bytes trickled one by one,
for a while or for ever).
A held connection stays open until the client gives it up.

usage: hostile_server.py PORT
"""
import socketserver, sys, time
BODY = b'<html><body>hostile</body></html>'
FULL = (b'HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n' % len(BODY)) + BODY

class H(socketserver.BaseRequestHandler):
    def handle(self):
        s = self.request
        data = b''
        while b'\r\n\r\n' not in data:
            more = s.recv(4096)
            if not more:
                return
            data += more
        path = data.split(b' ')[1].decode('latin-1')
        try:
            self.answer(s, path)
        except OSError:
            pass

    def hold(self, s):
        while s.recv(4096):
            pass

    def endless(self, s, block):
        while True:
            s.sendall(block)

    def answer(self, s, path):
        if path == '/stall':
            self.hold(s)
        elif path == '/stall-in-headers':
            s.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nX-Half')
            self.hold(s)
        elif path == '/stall-in-body':
            s.sendall(FULL[:-5])
            self.hold(s)
        elif path.startswith('/cut/'):
            s.sendall(FULL[:int(path[5:])])
        elif path == '/long-line':
            s.sendall(b'HTTP/1.0 200 OK\r\nX-Long: ' + b'x' * (1 << 20) + b'\r\n\r\nbody')
        elif path == '/endless-headers':
            s.sendall(b'HTTP/1.0 200 OK\r\n')
            self.endless(s, b'X-Header: value\r\n' * 64)
        elif path == '/endless-odd-headers':
            s.sendall(b'HTTP/1.0 200 OK\r\n')
            self.endless(s, b'X-Header:value\r\nno colon at all\r\n' * 64)
        elif path == '/loop':
            s.sendall(b'HTTP/1.0 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n')
        elif path.startswith('/to?'):
            s.sendall(b'HTTP/1.0 302 Found\r\nLocation: ' + path[4:].encode('latin-1') + b'\r\n\r\n')
        elif path == '/endless-body':
            s.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n')
            self.endless(s, b'x' * 4096)
        elif path == '/longer':
            s.sendall(b'HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n' + b'0123456789' * 10)
            self.hold(s)
        elif path == '/shorter':
            s.sendall(b'HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789')
        elif path == '/trickle':
            for b in FULL:
                s.sendall(bytes([b]))
                time.sleep(0.005)
        elif path == '/trickle-forever':
            s.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n')
            while True:
                s.sendall(b'.')
                time.sleep(0.2)
        elif path == '/push-endless':
            s.sendall(b'HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=B\r\n\r\n'
                      b'--B\r\nContent-Type: text/plain\r\n\r\n')
            self.endless(s, b'-- not a boundary --\r\n' * 200)
        elif path == '/cookies':
            s.sendall(b'HTTP/1.0 200 OK\r\n' + b''.join(b'Set-Cookie: c%d=%s; path=/\r\n' % (i, b'v' * 4000)
                                                        for i in range(200)) + b'\r\nok')

class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

Server(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
