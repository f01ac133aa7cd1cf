"""A listener that greets like an FTP server and takes any login, for the
whole-browser tests of who may make the browser log in. It serves no files.

usage: ftp_greeter.py PORT
Every command line a client sends goes to standard output as it came
("USER alice", "PASS secret"), each connection first as "CONNECT".
"""
import socketserver, sys

port = int(sys.argv[1])


def log(line):
    sys.stdout.write(line + '\n')
    sys.stdout.flush()


class Handler(socketserver.StreamRequestHandler):
    def reply(self, line):
        self.wfile.write(line.encode('latin-1') + b'\r\n')

    def handle(self):
        log('CONNECT')
        self.reply('220 Greeter ready.')
        for raw in self.rfile:
            line = raw.decode('latin-1').rstrip('\r\n')
            log(line)
            word = line.split(' ', 1)[0].upper()
            if word == 'USER':
                self.reply('331 Password required.')
            elif word == 'PASS':
                self.reply('230 Logged in.')
            elif word == 'QUIT':
                self.reply('221 Goodbye.')
                return
            else:
                self.reply('550 Nothing here.')


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


Server(('127.0.0.1', port), Handler).serve_forever()
