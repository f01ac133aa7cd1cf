// Test support: FTP servers (pyftpdlib, vsftpd) and an HTTP proxy that
// gateways ftp: URLs (squid), each on 127.0.0.1 from a directory of its own.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/python.h"

namespace ftppeers {

// pyftpdlib: anonymous users see "pub" (may write), alice (password
// "secret") and bob (password "p@ss", which a URL may write unescaped)
// their own directories.
struct PyFtpd {
    // The destructor body runs before the members are destroyed, so the server is stopped while
    // its directory still exists.
    testpeers::TempDir dir;
    pid_t pid = -1;
    int port = -1;

    PyFtpd() {
        mkdir(Pub().c_str(), 0755);
        mkdir(Alice().c_str(), 0755);
        mkdir(Bob().c_str(), 0755);
    }
    std::string Pub() const { return dir.File("pub"); }
    std::string Alice() const { return dir.File("alice"); }
    std::string Bob() const { return dir.File("bob"); }
    // The script takes the directory as argv[1] and the port as argv[2]. Bob's permissions "elr"
    // cover changing directory, listing and reading; the other two accounts also get the letters
    // for appending, deleting, renaming, making directories and storing. A zero
    // auth_failed_timeout lets a refused login be answered at once instead of after a delay.
    bool Start() {
        testpeers::WriteFile(
            dir.File("ftpd.py"),
            "import sys, logging\n"
            "from pyftpdlib import authorizers, handlers, servers\n"
            "logging.basicConfig(level=logging.WARNING)\n"
            "a = authorizers.DummyAuthorizer(); h = handlers.FTPHandler; h.authorizer = a; "
            "h.auth_failed_timeout = 0\n"
            "a.add_anonymous(sys.argv[1] + '/pub', perm='elradfmw')\n"
            "a.add_user('alice', 'secret', sys.argv[1] + '/alice', perm='elradfmw')\n"
            "a.add_user('bob', 'p@ss', sys.argv[1] + '/bob', perm='elr')\n"
            "servers.FTPServer(('127.0.0.1', int(sys.argv[2])), h).serve_forever()\n");
        // Comes after the script and the three directories exist, so that the call finds the
        // complete tree.
        testpeers::Own(dir.path);
        // The callback receives a port to try and returns the spawned process; the pid comes back
        // through the pointer and the port as the result. Url() therefore gives a usable address
        // only after Start() has returned true.
        port = testpeers::StartOnFreePort(&pid, [&](int p) {
            return testpeers::Spawn(
                {testsupport::kPython3, dir.File("ftpd.py"), dir.path, std::to_string(p)},
                dir.File("out"));
        });
        return pid > 0;
    }
    std::string Url(const std::string &path, const std::string &user = "") const {
        return "ftp://" + user + "127.0.0.1:" + std::to_string(port) + path;
    }
    ~PyFtpd() { testpeers::Stop(pid); }
};

// vsftpd with anonymous logins into "pub", which holds "in/" for uploads.
// As root it runs as designed (chroot, user ftp); otherwise as the calling
// user without chroot, where paths are relative to "pub".
struct Vsftpd {
    testpeers::TempDir dir;
    pid_t pid = -1;
    int port = -1;

    Vsftpd() {
        // In the root case sessions run as user ftp, which has to pass through this directory to
        // reach "pub".
        chmod(dir.path.c_str(), 0755);
        // "pub" stays with the user who created it and is not writable for ftp, because vsftpd
        // refuses an anonymous root directory that the session user can write to. Uploads
        // therefore need the separate "in".
        mkdir(Pub().c_str(), 0755);
        mkdir((Pub() + "/in").c_str(), 0755);
        mkdir(dir.File("empty").c_str(), 0755);
    }
    std::string Pub() const { return dir.File("pub"); }
    bool Start() {
        // Both conditions count: root without an "ftp" account takes the run_as_launching_user
        // branch below.
        const bool root = testpeers::IsRoot() && getpwnam("ftp");
        // Uploads are written as ftp, so "in" has to belong to that user. When chown fails,
        // Start() gives up before anything is spawned and pid stays -1.
        if (root) {
            std::string cmd = "chown ftp '" + Pub() + "/in'";
            if (std::system(cmd.c_str()) != 0) return false;
        }
        // The port is part of the configuration, so the file is written anew on each call, before
        // the server that reads it is spawned. background=NO keeps vsftpd in the spawned process,
        // which makes pid the process that the destructor stops.
        port = testpeers::StartOnFreePort(&pid, [&](int p) {
            std::string conf =
                "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(p) +
                "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=YES\nanon_root=" + Pub() +
                "\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\nanon_umask=022\n"
                "seccomp_sandbox=NO\nxferlog_enable=NO\n";
            // vsftpd wants secure_chroot_dir to be an empty directory that ftp cannot write to;
            // the constructor made "empty" for this.
            if (root)
                conf +=
                    "ftp_username=ftp\nnopriv_user=nobody\nsecure_chroot_dir=" + dir.File("empty") +
                    "\n";
            else conf += "run_as_launching_user=YES\n";
            testpeers::WriteFile(dir.File("vsftpd.conf"), conf);
            return testpeers::SpawnAsIs({"vsftpd", dir.File("vsftpd.conf")}, dir.File("out"));
        });
        return pid > 0;
    }
    std::string Url(const std::string &path) const {
        return "ftp://127.0.0.1:" + std::to_string(port) + path;
    }
    ~Vsftpd() { testpeers::Stop(pid); }
};

// squid as a forward proxy that gateways ftp: URLs; nothing is cached.
struct Squid {
    testpeers::TempDir dir;
    pid_t pid = -1;
    int port = -1;

    bool Start() {
        testpeers::Own(dir.path);
        // As with vsftpd, the port is in the configuration, which is rewritten on each call. The
        // option -N keeps squid from going into the background, so pid stays the process to stop.
        port = testpeers::StartOnFreePort(&pid, [&](int p) {
            std::string d = dir.path;
            testpeers::WriteFile(
                d + "/squid.conf",
                "http_port 127.0.0.1:" + std::to_string(p) +
                    "\nvisible_hostname proxy.test\npid_filename " + d + "/squid.pid\ncache_log " +
                    d + "/cache.log\naccess_log stdio:" + d +
                    "/access.log\ncache deny all\nnetdb_filename none\n"
                    "dns_nameservers 127.0.0.1\npinger_enable off\nshutdown_lifetime 1 seconds\n"
                    "http_access allow localhost\nhttp_access deny all\n");
            // Repeated here because squid.conf did not exist yet at the first call.
            testpeers::Own(d);
            return testpeers::Spawn({"squid", "-N", "-d1", "-f", d + "/squid.conf"}, d + "/out");
        });
        return pid > 0;
    }
    ~Squid() { testpeers::Stop(pid); }
};

// A python3 FTP server of the test's own for replies no real server gives:
// the script (the body of handle(conn, data)) talks over the control
// connection; the harness logs every line received to "log".
struct Scripted {
    testpeers::TempDir dir;
    pid_t pid = -1;
    int port = -1;

    // body is pasted below "def handle(c):", so its lines must carry Python indentation, and it
    // reaches the connection as c. Each accepted connection gets its own thread and its own Conn
    // with a listening data socket, and is closed when handle returns.
    bool Start(const std::string &body) {
        testpeers::WriteFile(
            dir.File("server.py"),
            "import socket, sys, threading\n"
            "log = open(sys.argv[2] + '/log', 'a', buffering=1)\n"
            "class Conn:\n"
            "    def __init__(self, s):\n"
            "        self.s = s; self.f = s.makefile('rb')\n"
            "        self.d = socket.socket(); self.d.bind(('127.0.0.1', 0)); self.d.listen(1)\n"
            "    def send(self, text): self.s.sendall(text.encode() if isinstance(text, str) else "
            "text)\n"
            "    def line(self):\n"
            "        l = self.f.readline().decode(errors='replace')\n"
            "        log.write(l.replace('\\r\\n', '\\n')); return l.strip()\n"
            "    def pasv(self):\n"
            "        p = self.d.getsockname()[1]\n"
            "        self.send('227 Entering Passive Mode (10,0,0,1,%d,%d)\\r\\n' % (p // 256, p % "
            "256))\n"
            "    def accept(self): return self.d.accept()[0]\n"
            "    def login(self):\n"
            "        self.send('220 ready\\r\\n'); self.line(); self.send('331 pw\\r\\n'); "
            "self.line()\n"
            "        self.send('230 in\\r\\n'); self.line(); self.send('200 type\\r\\n'); "
            "self.line()\n"
            "        self.pasv(); self.line(); self.send('215 UNIX Type: L8\\r\\n')\n"
            "def handle(c):\n" +
                body +
                "\n"
                "srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                "srv.bind(('127.0.0.1', int(sys.argv[1]))); srv.listen(8)\n"
                "while True:\n"
                "    s, _ = srv.accept()\n"
                "    threading.Thread(target=lambda s=s: (handle(Conn(s)), s.close()), "
                "daemon=True).start()\n");
        testpeers::Own(dir.path);
        // The arguments are in the opposite order to PyFtpd: the port comes first, then the
        // directory in which "log" is opened.
        port = testpeers::StartOnFreePort(&pid, [&](int p) {
            return testpeers::Spawn(
                {testsupport::kPython3, dir.File("server.py"), std::to_string(p), dir.path},
                dir.File("out"));
        });
        return pid > 0;
    }
    // The script writes the log line by line, so commands can be checked while the server is still
    // running. CR LF is stored as LF, and all connections share the one file.
    std::string Log() const { return testpeers::ReadFile(dir.File("log")); }
    std::string Url(const std::string &path) const {
        return "ftp://127.0.0.1:" + std::to_string(port) + path;
    }
    ~Scripted() { testpeers::Stop(pid); }
};

}  // namespace ftppeers
