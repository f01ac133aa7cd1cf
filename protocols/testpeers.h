// Test support: starts real servers on 127.0.0.1 for the protocol tests and
// benchmarks. Each server runs from its own temporary directory with its own
// configuration, unprivileged when the tests run as root, and is stopped when
// its record goes out of scope. Every wait here is bounded.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocols/tcp.h"
#include "runtime/mem.h"
#include "runtime/thread.h"
#include "testing/tempdir.h"

namespace testpeers {

// ---- Driving cooperative threads from a test.

// A test's own step: `fn` gets the state and returns the next one, as any
// step does; `finished` turns true once it returned THR_FINISHED.
struct Script {
    std::function<int(int)> fn;
    bool finished = false;
    Thread *thread = nullptr;
};

inline int ScriptStep(int state, void **data) {
    Script *script = *static_cast<Script **>(*data);
    int next = script->fn(state);
    if (next == THR_FINISHED) script->finished = true;
    return next;
}

// Starts the script on a new thread.
inline Thread *Start(Script &script) {
    auto **slot = static_cast<Script **>(MEM_Alloc(sizeof(Script *)));
    *slot = &script;
    script.thread = THR_Create(ScriptStep, slot);
    return script.thread;
}

// Runs scheduler passes until `done` answers true or `ms` have passed.
inline bool RunUntil(const std::function<bool()> &done, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (THR_Schedule() == 0) usleep(500);
    }
    return true;
}

inline bool RunScript(Script &script, int ms = 10000) {
    Start(script);
    return RunUntil([&] { return script.finished; }, ms);
}

// The tcp handler started with one instance of it, for the lifetime of the
// record.
struct TcpSetUp {
    NetInstance *net;
    TcpSetUp() {
        THR_Init();
        TCP_HandlerEntry.InitializeHandler(1, nullptr, nullptr, 0);
        net = TCP_NetApi.Create(nullptr, nullptr);
    }
    ~TcpSetUp() {
        THR_Init();
        TCP_NetApi.Destroy(net);
        TCP_HandlerEntry.TerminateHandler(1, 0);
    }
    TcpSetUp(const TcpSetUp &) = delete;
    TcpSetUp &operator=(const TcpSetUp &) = delete;
};

// A directory of the peer's own, removed with everything in it.
struct TempDir : testsupport::TempDir {
    TempDir() : testsupport::TempDir("ostrel-peer") {}
};

inline bool IsRoot() { return geteuid() == 0; }

using testsupport::WriteFile;

// Hands a tree to nobody:nogroup when running as root, so that servers
// dropped to nobody can write their pid and temporary files.
inline void Own(const std::string &path) {
    if (!IsRoot()) return;
    std::string cmd = "chown -R nobody:nogroup '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "chown failed for %s\n", path.c_str());
}

// A port that was free on the address a moment ago (bound with port 0).
inline int FreePort(const char *addr = "127.0.0.1") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = 0;
    inet_pton(AF_INET, addr, &sa.sin_addr);
    int port = -1;
    socklen_t len = sizeof sa;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    close(fd);
    return port;
}

// True once a TCP connect to addr:port succeeds; polls for at most ms (a
// peer starts slowly on a machine busy with other work).
inline bool WaitListen(const char *addr, int port, int ms = 120000) {
    for (int waited = 0; waited <= ms; waited += 20) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, addr, &sa.sin_addr);
        int rc = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        close(fd);
        if (rc == 0) return true;
        usleep(20000);
    }
    return false;
}

// Starts the command line as it stands, with stdout and stderr in logPath,
// in a process group of its own.
inline pid_t SpawnCommand(const std::vector<std::string> &full, const std::string &logPath) {
    std::vector<char *> args;
    for (auto &a : full) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
            close(out);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        setpgid(0, 0);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// The longest a server started here lives, whatever happens, so that a
// test that dies never leaves it behind for long: as long as the longest
// test may run (a browser test on a busy machine), 25 minutes.
constexpr const char *kPeerLifetimeSeconds = "1500";

// Starts argv with stdout and stderr in logPath, as nobody when root, in a
// process group of its own, for kPeerLifetimeSeconds at most.
inline pid_t Spawn(const std::vector<std::string> &argv, const std::string &logPath) {
    std::vector<std::string> full;
    if (IsRoot()) full = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    full.insert(full.end(), {"timeout", "--kill-after=5", kPeerLifetimeSeconds});
    full.insert(full.end(), argv.begin(), argv.end());
    return SpawnCommand(full, logPath);
}

// As Spawn, but as the caller: a server that drops its privileges itself
// needs root to do so.
inline pid_t SpawnAsIs(const std::vector<std::string> &argv, const std::string &logPath) {
    std::vector<std::string> full = {"timeout", "--kill-after=5", kPeerLifetimeSeconds};
    full.insert(full.end(), argv.begin(), argv.end());
    return SpawnCommand(full, logPath);
}

// Stops a server started by Spawn and everything it started: SIGTERM, then
// SIGKILL after 3 s.
inline void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    for (int i = 0; i < 150; i++) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(20000);
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The inodes of the sockets listening on `port`, on any address.
inline std::vector<unsigned long> ListenerInodes(int port) {
    std::vector<unsigned long> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(testsupport::ReadFile(table));
        std::string line;
        std::getline(lines, line);  // the heading
        while (std::getline(lines, line)) {
            // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode"
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                  uid >> timeout >> inode))
                continue;
            const size_t colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos &&
                strtol(local.c_str() + colon + 1, nullptr, 16) == port)
                inodes.push_back(inode);
        }
    }
    return inodes;
}

// True when a process of the group `group` (a server Spawn started, and
// what it started) holds a socket listening on `port`. Two tests can be
// given the same free port at once: the server that binds second fails,
// and its test would talk to the other test's server.
inline bool GroupListens(pid_t group, int port) {
    const std::vector<unsigned long> inodes = ListenerInodes(port);
    if (group <= 0 || inodes.empty()) return false;
    DIR *proc = opendir("/proc");
    if (proc == nullptr) return false;
    bool held = false;
    while (const struct dirent *entry = readdir(proc)) {
        if (held) break;
        const pid_t process = static_cast<pid_t>(atoi(entry->d_name));
        if (process <= 0 || getpgid(process) != group) continue;
        const std::string fds = "/proc/" + std::to_string(process) + "/fd";
        DIR *dir = opendir(fds.c_str());
        if (dir == nullptr) continue;
        while (const struct dirent *fd = readdir(dir)) {
            char target[64];
            const ssize_t n = readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            for (unsigned long inode : inodes)
                if (target == "socket:[" + std::to_string(inode) + "]") held = true;
        }
        closedir(dir);
    }
    closedir(proc);
    return held;
}

// Starts a server on a free port: launch(port) starts it (in a process
// group of its own, as Spawn does) and answers its pid. One that does not
// listen within ms, or whose port another server took, is stopped and
// another port tried, five times at the most. The port, *pid set; -1 when
// none listened.
template <typename Launch>
int StartOnFreePort(pid_t *pid, Launch launch, int ms = 120000) {
    for (int attempt = 0; attempt < 5 && *pid < 0; attempt++) {
        int port = FreePort();
        pid_t p = launch(port);
        if (WaitListen("127.0.0.1", port, ms) && GroupListens(p, port)) {
            *pid = p;
            return port;
        }
        Stop(p);
    }
    return -1;
}

// socat listening on 127.0.0.1:port and handing every connection to
// `address` ("SYSTEM:...", "EXEC:..."), as arguments for Spawn.
inline std::vector<std::string> Socat(int port, const std::string &address) {
    return {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
            address};
}

using testsupport::ReadFile;

// A python3 HTTP server run from a folder of its own: `script` is the
// program, which takes the folder and the port as its arguments (a handler
// over http.server, so a test says only what its server does beyond
// serving the folder). Stopped when the record goes.
struct PythonHttpServer {
    TempDir dir;
    pid_t pid = -1;
    int port = -1;

    // On the port given, or on a free one.
    bool Start(const std::string &script, int chosenPort = -1) {
        const std::string program = dir.path + "/serve.py";
        testsupport::WriteFile(program, script);
        Own(dir.path);
        auto launch = [&](int at) {
            return Spawn({"/usr/bin/python3", program, dir.path, std::to_string(at)},
                         dir.path + "/log");
        };
        if (chosenPort <= 0) {
            port = StartOnFreePort(&pid, launch);
            return port > 0;
        }
        port = chosenPort;
        pid = launch(port);
        return WaitListen("127.0.0.1", port) && GroupListens(pid, port);
    }
    // Writes a page; its URL.
    std::string Page(const std::string &name, const std::string &text) {
        testsupport::WriteFile(dir.path + "/" + name, text);
        Own(dir.path + "/" + name);
        return Url(name);
    }
    std::string Url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/" + path;
    }
    ~PythonHttpServer() { Stop(pid); }
};

// python3's HTTP server over a directory, writing the path of every request
// it is sent to a file, one a line.
struct LoggingHttpServer : PythonHttpServer {
    bool Start() {
        return PythonHttpServer::Start(R"PY(
import http.server, sys
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)
    def do_GET(self):
        with open(root + '/requests', 'a') as log:
            log.write(self.path + '\n')
        return super().do_GET()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY");
    }
    // How often the path was asked for.
    int Requests(const std::string &path) const {
        const std::string log = testsupport::ReadFile(dir.path + "/requests");
        int count = 0;
        for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
            count += log.compare(at, end - at, path) == 0;
        return count;
    }
    // How many requests came, whatever their paths.
    int RequestCount() const {
        const std::string log = testsupport::ReadFile(dir.path + "/requests");
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }
};

// A listening socket of the test's own on addr:port (port 0: any free
// one). The kernel completes connections into its backlog, so until the
// test accepts them it is a server that accepts and never answers.
struct Listener {
    int fd = -1;
    int port = -1;

    bool Open(const char *addr, int wantPort = 0, int backlog = 64) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(wantPort));
        inet_pton(AF_INET, addr, &sa.sin_addr);
        socklen_t len = sizeof sa;
        if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
            listen(fd, backlog) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
            return false;
        port = ntohs(sa.sin_port);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        return true;
    }
    // The next connection, waiting at most ms; -1 when none came. Reads on it
    // time out after 5 s so a test never hangs on a silent client.
    int Accept(int ms = 5000) {
        for (int waited = 0; waited <= ms; waited += 5) {
            int c = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c >= 0) {
                int flags = fcntl(c, F_GETFL);
                fcntl(c, F_SETFL, flags & ~O_NONBLOCK);
                timeval tv{5, 0};
                setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                return c;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            usleep(5000);
        }
        return -1;
    }
    ~Listener() {
        if (fd >= 0) close(fd);
    }
};

inline uint32_t Address(const char *dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// True while the descriptor is open in this process.
inline bool IsOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// Waits until the peer's bytes (POLLIN) or its close (POLLRDHUP) have
// reached our end of a loopback connection, rather than guessing how long
// the kernel takes to pass them on.
inline bool WaitForPeer(int fd, short events, int ms = 5000) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, ms) == 1 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

// nginx with its own prefix on 127.0.0.1. "/serial" answers the connection
// number and the request count on it, so a test can see a kept-alive
// connection being reused; "www" under the directory is the document root.
struct Nginx {
    TempDir dir;
    pid_t pid = -1;
    int port = -1;

    std::string Root() const { return dir.File("www"); }

    bool Start(const std::string &extraLocations = "") {
        port = StartOnFreePort(
            &pid,
            [&](int p) {
                std::string d = dir.path;
                mkdir((d + "/www").c_str(), 0755);
                mkdir((d + "/t").c_str(), 0755);
                WriteFile(d + "/www/index.html", "hi\n");
                std::string conf = "pid " + d + "/nginx.pid; error_log " + d +
                                   "/error.log; events {}\n"
                                   "http { access_log off; client_body_temp_path " +
                                   d + "/t/b; proxy_temp_path " + d + "/t/p; fastcgi_temp_path " +
                                   d +
                                   "/t/f;\n"
                                   "  uwsgi_temp_path " +
                                   d + "/t/u; scgi_temp_path " + d +
                                   "/t/s; keepalive_requests 100000;\n"
                                   "  server { listen 127.0.0.1:" +
                                   std::to_string(p) + "; root " + d +
                                   "/www; default_type text/plain;\n"
                                   "    location = /serial { return 200 \"conn=$connection "
                                   "req=$connection_requests\\n\"; }\n" +
                                   extraLocations + "  } }\n";
                WriteFile(d + "/nginx.conf", conf);
                Own(d);
                return Spawn({"nginx", "-p", d, "-c", d + "/nginx.conf", "-g", "daemon off;"},
                             d + "/out");
            },
            3000);
        return pid > 0;
    }
    ~Nginx() { Stop(pid); }
};

// One nginx for a whole benchmark run, with a file "big" of `size` bytes
// read from `source` (/dev/zero, /dev/urandom) in its root; NULL when it
// could not be set up.
inline Nginx *BigFileServer(long size, const char *source) {
    static std::unique_ptr<Nginx> nginx;
    if (!nginx) {
        nginx = std::make_unique<Nginx>();
        if (!nginx->Start()) return nullptr;
        std::string big = nginx->Root() + "/big";
        std::string cmd = "head -c " + std::to_string(size) + " " + source + " > '" + big + "'";
        if (std::system(cmd.c_str()) != 0) return nullptr;
        Own(nginx->Root());
    }
    return nginx.get();
}

// A server that accepts every connection and never answers: socat hands
// each one to a process that only sleeps.
struct Silent {
    TempDir dir;
    pid_t pid = -1;
    int port = -1;

    bool Start() {
        port = StartOnFreePort(
            &pid,
            [&](int p) {
                Own(dir.path);
                return Spawn(Socat(p, "SYSTEM:sleep 60"), dir.File("out"));
            },
            3000);
        return pid > 0;
    }
    ~Silent() { Stop(pid); }
};

// tinyproxy on 127.0.0.1, taking requests from loopback only and adding no
// Via header. Its log (Log()) names every request it carried.
struct Tinyproxy {
    TempDir dir;
    pid_t pid = -1;
    int port = -1;

    bool Start() {
        port = StartOnFreePort(&pid, [&](int p) {
            WriteFile(dir.File("tp.conf"),
                      "Port " + std::to_string(p) +
                          "\nListen 127.0.0.1\nAllow 127.0.0.1\nDisableViaHeader Yes\n");
            Own(dir.path);
            return Spawn({"tinyproxy", "-d", "-c", dir.File("tp.conf")}, dir.File("out"));
        });
        return pid > 0;
    }
    std::string Log() const { return ReadFile(dir.File("out")); }
    void Stop() {
        testpeers::Stop(pid);
        pid = -1;
    }
    ~Tinyproxy() { Stop(); }
};

// dante's SOCKS server on 127.0.0.1 without authentication; connections to
// 127.0.0.1 at blockedPort are refused by rule, everything else on loopback
// passes.
struct Danted {
    TempDir dir;
    pid_t pid = -1;
    int port = -1;

    bool Start(int blockedPort) {
        port = StartOnFreePort(&pid, [&](int p) {
            std::string d = dir.path;
            std::string conf =
                "logoutput: stderr\n"
                "internal: 127.0.0.1 port = " +
                std::to_string(p) +
                "\n"
                "external: 127.0.0.1\n"
                "clientmethod: none\n"
                "socksmethod: none\n"
                "client pass {\nfrom: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                "socks block {\nfrom: 0.0.0.0/0 to: 127.0.0.1/32 port = " +
                std::to_string(blockedPort) +
                "\nlog: connect error\n}\n"
                "socks pass {\nfrom: 127.0.0.0/8 to: 127.0.0.0/8\ncommand: connect\nlog: connect "
                "error\n}\n";
            WriteFile(d + "/danted.conf", conf);
            Own(d);
            // dante keeps scratch files in $TMPDIR, which must be its own when it
            // runs as nobody.
            return Spawn(
                {"env", "TMPDIR=" + d, "danted", "-f", d + "/danted.conf", "-p", d + "/danted.pid"},
                d + "/out");
        });
        return pid > 0;
    }
    ~Danted() { Stop(pid); }
};

}  // namespace testpeers
