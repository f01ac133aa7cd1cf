// Test support for the SSL client: the test certificates (made once per
// build by make_test_pki.sh and kept for a day), the python3 SSL 2.0 server
// of ssl2_server.py, and an engine driven over a blocking socket.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "ssl/ssl_engine.h"
#include "ssl/sslcert.h"
#include "testing/process.h"
#include "testing/tempdir.h"

// The engine's answers by number in test failures (found by argument lookup).
inline void PrintTo(SslResult result, std::ostream *out) {
    *out << "SslResult " << static_cast<int>(result);
}
inline void PrintTo(SslStatus status, std::ostream *out) {
    *out << "SslStatus " << static_cast<int>(status);
}

namespace ssltest {

// The certificates' directory, or "" when they could not be made.
inline const std::string &PKIDir() {
    static std::string dir;
    static bool tried = false;
    if (tried) return dir;
    tried = true;
    std::string path = std::string(OSTREL_BINARY_DIR) + "/testdata/ssl-pki";
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    int lock = open((path + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
    if (lock >= 0) flock(lock, LOCK_EX);
    std::string stamp = testsupport::ReadFile(path + "/made");
    time_t made = stamp.empty() ? 0 : (time_t)std::stoll(stamp);
    // Remade after a day, and whenever the script has changed since.
    std::string script = std::string(OSTREL_SOURCE_DIR) + "/ssl/testing/make_test_pki.sh";
    std::error_code no_script, no_stamp;
    auto script_time = std::filesystem::last_write_time(script, no_script);
    auto made_time = std::filesystem::last_write_time(path + "/made", no_stamp);
    bool fresh =
        made && time(nullptr) - made < 86400 && !no_script && !no_stamp && made_time >= script_time;
    if (!fresh) {
        std::filesystem::remove_all(path, ignored);
        std::filesystem::create_directories(path, ignored);
        int status = -1;
        std::string out = testsupport::RunCommand(
            "sh -c " + testsupport::ShellQuote("cd " + testsupport::ShellQuote(path) + " && sh " +
                                               testsupport::ShellQuote(script) + " 2>&1"),
            // Making the keys takes minutes on a machine busy with other
            // work; the limit only ends a script that hangs.
            600, testsupport::Errors::Drop, &status);
        if (status == 0) {
            testsupport::WriteFile(path + "/made", std::to_string((long long)time(nullptr)));
            fresh = true;
        } else {
            fprintf(stderr, "make_test_pki.sh failed:\n%s\n", out.c_str());
        }
    }
    if (lock >= 0) close(lock);
    if (fresh) dir = path;
    return dir;
}

inline std::string PKIFile(const std::string &name) { return PKIDir() + "/" + name; }

// Environment variables set for a scope and restored after it.
struct Environment {
    std::vector<std::pair<std::string, std::string>> saved;  // name, old value ("\x01" unset)
    void Set(const std::string &name, const std::string &value) {
        const char *old = getenv(name.c_str());
        saved.emplace_back(name, old ? old : "\x01");
        setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string &name) {
        const char *old = getenv(name.c_str());
        saved.emplace_back(name, old ? old : "\x01");
        unsetenv(name.c_str());
    }
    ~Environment() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second == "\x01") unsetenv(it->first.c_str());
            else setenv(it->first.c_str(), it->second.c_str(), 1);
        }
    }
};

// The store's variables, all unset but the trusted root: the test root.
inline void PlainStore(Environment &env) {
    for (const char *name : {"SSL_SERVER_NAME_FILE", "SSL_CA_DIR", "SSL_CA_FILES", "SSL_CRL_DIR",
                             "SSL_CRL_FILES", "SSL_CERT_FILE", "SSL_PRIVATE_KEY_FILE",
                             "SSL_CLIENT_VERIFICATION_MODE", "SSL_CLIENT_VERIFICATION_DEPTH"})
        env.Unset(name);
    env.Set(SSLCERT_RootFileVariable, PKIFile("root.cer"));
}

// The python3 server on a port of its own for the lifetime of the record.
struct Server {
    testpeers::TempDir dir;
    pid_t pid = -1;
    int port = -1;

    // cert: a certificate of the test PKI ("good", "lost", ...); options as
    // ssl2_server.py takes them.
    bool Start(const std::string &cert, const std::vector<std::string> &options = {}) {
        if (PKIDir().empty()) return false;
        std::vector<std::string> argv = {
            "/usr/bin/python3",
            std::string(OSTREL_SOURCE_DIR) + "/ssl/testing/ssl2_server.py",
            "--port-file",
            dir.File("port"),
            "--log",
            dir.File("log")};
        if (cert.empty()) {
            argv.push_back("--plain");
        } else {
            argv.insert(argv.end(),
                        {"--cert", PKIFile(cert + ".cer"), "--key", PKIFile(cert + ".key")});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        testpeers::Own(dir.path);
        pid = testpeers::Spawn(argv, dir.File("out"));
        for (int i = 0; i < 6000 && port < 0; i++) {
            std::string text = testsupport::ReadFile(dir.File("port"));
            if (!text.empty()) port = atoi(text.c_str());
            else usleep(20000);
        }
        return port > 0 && testpeers::WaitListen("127.0.0.1", port);
    }
    // The server's events, one JSON object a line.
    std::string Log() const { return testsupport::ReadFile(dir.File("log")); }
    std::string Output() const { return testsupport::ReadFile(dir.File("out")); }
    ~Server() { testpeers::Stop(pid); }
};

inline int ConnectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Socket hooks that move the n bytes at once on a blocking socket.
inline void BlockingRead(int *status, int socket, unsigned char *buffer, int n, void *) {
    int got = 0;
    while (got < n) {
        ssize_t r = recv(socket, buffer + got, (size_t)(n - got), 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            *status = SSL_IO_FAILED;
            return;
        }
        if (r == 0) break;
        got += (int)r;
    }
    *status = got;
}

inline void BlockingWrite(int *status, int socket, unsigned char *buffer, int n, void *) {
    int sent = 0;
    while (sent < n) {
        ssize_t r = send(socket, buffer + sent, (size_t)(n - sent), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            *status = SSL_IO_FAILED;
            return;
        }
        sent += (int)r;
    }
    *status = sent;
}

// One engine connection over a blocking socket.
struct Client {
    SslConnection *c = nullptr;
    int fd = -1;
    int steps = 0;

    // Connects and runs the handshake: Done, Failed, or Again when it did not
    // end within a bound.
    SslStatus Handshake(int port, const char *host = "localhost") {
        SSL_SetIOHooks(BlockingRead, BlockingWrite);
        fd = ConnectTo(port);
        c = SSL_New();
        if (fd < 0 || !c) return SslStatus::Failed;
        SSL_SetSocket(c, fd);
        SSL_SetServerName(c, host, (uint16_t)port);
        SslStatus status = SslStatus::Again;
        for (steps = 0; steps < 100 && status == SslStatus::Again; steps++) status = SSL_Step(c);
        return status;
    }
    bool Send(const std::string &data) {
        SslStatus status = SslStatus::Again;
        int total = 0;
        for (int i = 0; i < 100000 && status == SslStatus::Again; i++)
            total = SSL_Send(&status, c, reinterpret_cast<const unsigned char *>(data.data()),
                             (int)data.size());
        return status == SslStatus::Done && total == (int)data.size();
    }
    // Everything up to the end of the stream; *ok false when the connection failed.
    std::string Receive(bool *ok, int chunk = 4096) {
        std::string out;
        std::vector<unsigned char> buffer((size_t)chunk);
        for (;;) {
            SslStatus status = SslStatus::Again;
            int n = SSL_Recv(&status, c, buffer.data(), chunk);
            if (status == SslStatus::Failed) {
                *ok = false;
                return out;
            }
            if (status == SslStatus::Done && n == 0) break;
            out.append(reinterpret_cast<char *>(buffer.data()), (size_t)n);
        }
        *ok = true;
        return out;
    }
    // GET path: the whole answer; *ok as for Receive.
    std::string Get(const std::string &path, bool *ok) {
        if (!Send("GET " + path + " HTTP/1.0\r\n\r\n")) {
            *ok = false;
            return "";
        }
        return Receive(ok);
    }
    ~Client() {
        SSL_Destroy(c);
        if (fd >= 0) close(fd);
    }
};

// The body after the blank line.
inline std::string Body(const std::string &answer) {
    size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}

inline std::string BigBody(size_t n) {
    std::string body(n, '\0');
    for (size_t i = 0; i < n; i++) body[i] = (char)(i % 251);
    return body;
}

}  // namespace ssltest
