"""A server whose documents a page links under any name, for the tests of
the names of saved files: PAGE answers with the HTML of DIR/PAGE when that
file exists; any other path answers with a short text that names the path,
of the type its query names ("?type=application/x-thing") or else plain.

usage: named_files.py PORT DIR
Every request's path goes to standard output as "GET path".
"""
import http.server, os, sys, urllib.parse

port, root = int(sys.argv[1]), sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        sys.stdout.write('GET ' + self.path + '\n')
        sys.stdout.flush()
        page = os.path.join(root, os.path.basename(self.path.split('?')[0]))
        if self.path.endswith('.html') and os.path.isfile(page):
            body, kind = open(page, 'rb').read(), 'text/html'
        else:
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            body = ('served ' + self.path + '\n').encode('latin-1', 'replace')
            kind = query.get('type', ['text/plain'])[0]
        self.send_response(200)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


Server(('127.0.0.1', port), Handler).serve_forever()
