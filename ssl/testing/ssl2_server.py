"""An SSL 2.0 server for the client's tests, on 127.0.0.1.

  ssl2_server.py --port-file FILE --cert CERT.cer --key KEY.pem [options]

It listens on a free port, writes the port number to FILE, and serves every
connection in a thread of its own: the handshake (RC4-128-EXPORT40-WITH-MD5,
with session resumption), then one HTTP/1.0 request answered by path:

  /            a small HTML page
  /big/N       N bytes, byte i being i % 251
  /echo        the request itself
  /cut         the headers, then half a record, then the connection closes

Options change what the server does, to show the client's failures:

  --plain                 HTTP without SSL (for comparisons)
  --error-at STAGE        send ERROR --error-code (hex, default 0001) instead
                          of SERVER-HELLO ("hello"), SERVER-VERIFY ("verify")
                          or SERVER-FINISHED ("finished")
  --bad-challenge         SERVER-VERIFY with the challenge's last byte changed
  --tamper                one byte of the first response record changed
  --tamper-resumed        the same, on resumed sessions only
  --escape                an escape record before every record sent
  --three-byte            three-byte headers (no padding) for every record
  --trickle               every byte sent on its own
  --record-size N         data bytes per response record (default 16356)
  --specs HEX             the cipher specs offered (default 020080)
  --conn-id-len N         connection-id length (default 16)
  --cert-type N           certificate type in SERVER-HELLO (default 1)
  --hello-type N          message type of SERVER-HELLO (default 4)
  --garbage-hello         a record of 40 "x" bytes in place of SERVER-HELLO
  --no-resume             never resume a session
  --no-session-id         SERVER-FINISHED without a session id
  --request-cert N        send REQUEST-CERTIFICATE N times (default 0)
  --short-hello           SERVER-HELLO whose lengths claim more than it holds
  --log FILE              one JSON line per event
"""
import argparse
import json
import os
import socket
import socketserver
import sys
import threading
import time

from Cryptodome.Cipher import ARC4, PKCS1_v1_5
from Cryptodome.Hash import MD5
from Cryptodome.PublicKey import RSA

MAX_DATA = 16356


class Closed(Exception):
    pass


class Options:
    pass


SESSIONS = {}
SESSIONS_LOCK = threading.Lock()
LOG_LOCK = threading.Lock()


def log(opts, **event):
    if not opts.log:
        return
    with LOG_LOCK:
        with open(opts.log, "a") as f:
            f.write(json.dumps(event) + "\n")


def md5(*pieces):
    h = MD5.new()
    for p in pieces:
        h.update(p)
    return h.digest()


class Connection:
    def __init__(self, sock, opts):
        self.sock = sock
        self.opts = opts
        self.read_seq = 0
        self.write_seq = 0
        self.encrypted = False
        self.pending = b""
        self.resumed = False

    # ---- raw bytes

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise Closed()
            data += chunk
        return data

    def send_raw(self, data):
        if self.opts.trickle:
            for i in range(len(data)):
                self.sock.sendall(data[i:i + 1])
                time.sleep(0.0005)
        else:
            self.sock.sendall(data)

    # ---- records

    def read_record(self):
        while True:
            h = self.recv_exact(2)
            if h[0] & 0x80:
                length = (h[0] & 0x7F) << 8 | h[1]
                padding = 0
                body = self.recv_exact(length)
            else:
                length = (h[0] & 0x3F) << 8 | h[1]
                rest = self.recv_exact(length + 1)
                padding, body = rest[0], rest[1:]
                if h[0] & 0x40:
                    continue
            break
        seq = self.read_seq.to_bytes(4, "big")
        self.read_seq = (self.read_seq + 1) & 0xFFFFFFFF
        if not self.encrypted:
            return body
        plain = self.read_cipher.decrypt(body)
        mac, data = plain[:16], plain[16:len(plain) - padding]
        if md5(self.read_key, data, plain[len(plain) - padding:], seq) != mac:
            raise ValueError("bad MAC from client")
        return data

    def record_bytes(self, data, tamper=False):
        seq = self.write_seq.to_bytes(4, "big")
        self.write_seq = (self.write_seq + 1) & 0xFFFFFFFF
        if self.encrypted:
            body = self.write_cipher.encrypt(md5(self.write_key, data, seq) + data)
        else:
            body = data
        if tamper:
            body = body[:-1] + bytes([body[-1] ^ 0x01])
        n = len(body)
        if self.opts.three_byte:
            header = bytes([n >> 8 & 0x3F, n & 0xFF, 0])
        else:
            header = bytes([0x80 | n >> 8, n & 0xFF])
        out = b""
        if self.opts.escape:
            junk = b"escape!"
            out += bytes([0x40, len(junk), 0]) + junk
        return out + header + body

    def write_record(self, data, tamper=False):
        self.send_raw(self.record_bytes(data, tamper))

    def write_data(self, data, first_tamper=False):
        size = self.opts.record_size
        first = True
        for i in range(0, len(data), size):
            self.write_record(data[i:i + size], tamper=first and first_tamper)
            first = False

    def error(self, code):
        self.write_record(bytes([0]) + code.to_bytes(2, "big"))

    # ---- handshake

    def start_keys(self, master, challenge, conn_id):
        k0 = md5(master, b"0", challenge, conn_id)
        k1 = md5(master, b"1", challenge, conn_id)
        self.write_key, self.read_key = k0, k1
        self.write_cipher = ARC4.new(k0)
        self.read_cipher = ARC4.new(k1)
        self.encrypted = True

    def handshake(self):
        opts = self.opts
        hello = self.read_record()
        log(opts, event="client-hello", bytes=hello.hex())
        if hello[0] != 1:
            raise ValueError("not a CLIENT-HELLO")
        specs_len = int.from_bytes(hello[3:5], "big")
        sid_len = int.from_bytes(hello[5:7], "big")
        ch_len = int.from_bytes(hello[7:9], "big")
        at = 9 + specs_len
        sid = hello[at:at + sid_len]
        challenge = hello[at + sid_len:at + sid_len + ch_len]
        if opts.error_at == "hello":
            self.error(opts.error_code)
            return False
        conn_id = os.urandom(opts.conn_id_len)
        master = None
        if sid and not opts.no_resume:
            with SESSIONS_LOCK:
                master = SESSIONS.get(sid)
        if master is not None:
            log(opts, event="resumed")
            self.resumed = True
            self.write_record(bytes([4, 1, 0]) + (2).to_bytes(2, "big") + (0).to_bytes(2, "big") +
                              (0).to_bytes(2, "big") + len(conn_id).to_bytes(2, "big") + conn_id)
            session_id = sid
        else:
            if opts.garbage_hello:
                self.write_record(b"x" * 40)
                return False
            cert, specs = opts.cert, opts.specs
            claimed = len(cert) + (40 if opts.short_hello else 0)
            self.write_record(bytes([opts.hello_type, 0, opts.cert_type]) + (2).to_bytes(2, "big") +
                              claimed.to_bytes(2, "big") + len(specs).to_bytes(2, "big") +
                              len(conn_id).to_bytes(2, "big") + cert + specs + conn_id)
            cmk = self.read_record()
            if cmk[0] != 2:
                raise ValueError("not a CLIENT-MASTER-KEY")
            clear_len = int.from_bytes(cmk[4:6], "big")
            enc_len = int.from_bytes(cmk[6:8], "big")
            arg_len = int.from_bytes(cmk[8:10], "big")
            clear = cmk[10:10 + clear_len]
            encrypted = cmk[10 + clear_len:10 + clear_len + enc_len]
            secret = PKCS1_v1_5.new(opts.key).decrypt(encrypted, None)
            if secret is None:
                raise ValueError("master key does not decrypt")
            master = clear + secret
            log(opts, event="client-master-key", bytes=cmk.hex(), master=master.hex(), arg_len=arg_len)
            session_id = b"" if opts.no_session_id else os.urandom(16)
        self.start_keys(master, challenge, conn_id)
        if opts.error_at == "verify":
            self.error(opts.error_code)
            return False
        verify = bytearray(challenge)
        if opts.bad_challenge:
            verify[-1] ^= 0x01
        self.write_record(bytes([5]) + bytes(verify))
        finished = self.read_record()
        if finished != bytes([3]) + conn_id:
            raise ValueError("bad CLIENT-FINISHED")
        log(opts, event="client-finished")
        for _ in range(opts.request_cert):
            self.write_record(bytes([7, 1]) + os.urandom(16))
            answer = self.read_record()
            log(opts, event="certificate-answer", bytes=answer.hex())
        if opts.error_at == "finished":
            self.error(opts.error_code)
            return False
        # The session is kept before SERVER-FINISHED names it: a client that
        # offers it again at once must find it.
        if session_id:
            with SESSIONS_LOCK:
                SESSIONS[session_id] = master
        self.write_record(bytes([6]) + session_id)
        return True

    # ---- the request

    def read_request(self, read):
        data = b""
        while b"\r\n\r\n" not in data and b"\n\n" not in data:
            chunk = read()
            if not chunk:
                break
            data += chunk
        return data

    def answer(self, request):
        line = request.split(b"\r\n", 1)[0].decode("latin-1")
        log(self.opts, event="request", line=line)
        parts = line.split()
        path = parts[1] if len(parts) > 1 else "/"
        if path.startswith("/big/"):
            n = int(path[5:])
            body = bytes(i % 251 for i in range(251)) * (n // 251 + 1)
            return b"application/octet-stream", body[:n]
        if path == "/echo":
            return b"text/plain", request
        return b"text/html", (b"<html><head><title>Secure Test Page</title></head>\n"
                              b"<body><h1>Served over SSL</h1><p>This page came through an SSL 2.0 "
                              b"connection.</p></body></html>\n")


def head(kind, length):
    return (b"HTTP/1.0 200 OK\r\nContent-Type: " + kind + b"\r\nContent-Length: " +
            str(length).encode() + b"\r\n\r\n")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        opts = self.server.opts
        sock = self.request
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        c = Connection(sock, opts)
        try:
            if opts.plain:
                request = c.read_request(lambda: sock.recv(65536))
                kind, body = c.answer(request)
                sock.sendall(head(kind, len(body)) + body)
                return
            if not c.handshake():
                return
            request = c.read_request(c.read_record)
            kind, body = c.answer(request)
            path = request.split(b" ", 2)[1] if request.count(b" ") >= 2 else b"/"
            if path == b"/cut":
                c.write_record(head(kind, len(body)))
                whole = c.record_bytes(body)
                c.send_raw(whole[:len(whole) // 2])
                return
            tamper = opts.tamper or (opts.tamper_resumed and c.resumed)
            c.write_data(head(kind, len(body)) + body, first_tamper=tamper)
        except (Closed, ConnectionError, socket.timeout):
            log(opts, event="closed")
        except ValueError as e:
            log(opts, event="failed", text=str(e))
        finally:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--plain", action="store_true")
    p.add_argument("--error-at", choices=["hello", "verify", "finished"])
    p.add_argument("--error-code", default="0001")
    p.add_argument("--bad-challenge", action="store_true")
    p.add_argument("--tamper", action="store_true")
    p.add_argument("--tamper-resumed", action="store_true")
    p.add_argument("--escape", action="store_true")
    p.add_argument("--three-byte", action="store_true")
    p.add_argument("--trickle", action="store_true")
    p.add_argument("--record-size", type=int, default=MAX_DATA)
    p.add_argument("--specs", default="020080")
    p.add_argument("--conn-id-len", type=int, default=16)
    p.add_argument("--cert-type", type=int, default=1)
    p.add_argument("--hello-type", type=int, default=4)
    p.add_argument("--garbage-hello", action="store_true")
    p.add_argument("--no-resume", action="store_true")
    p.add_argument("--no-session-id", action="store_true")
    p.add_argument("--request-cert", type=int, default=0)
    p.add_argument("--short-hello", action="store_true")
    p.add_argument("--log")
    args = p.parse_args()
    opts = Options()
    opts.__dict__.update(vars(args))
    opts.error_code = int(args.error_code, 16)
    opts.specs = bytes.fromhex(args.specs)
    if not args.plain:
        opts.cert = open(args.cert, "rb").read()
        opts.key = RSA.import_key(open(args.key, "rb").read())
    server = Server(("127.0.0.1", 0), Handler)
    server.opts = opts
    port = server.server_address[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
