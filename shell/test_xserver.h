// Test support: a private X server (Xvfb) on a free display number, started
// and stopped by the test itself, and child processes whose output and exit
// status a test can check. Every wait is bounded.
#ifndef OSTREL_SHELL_TEST_XSERVER_H
#define OSTREL_SHELL_TEST_XSERVER_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace testx {
inline int g_inChild = 0;
}

// A child that ends with exit() keeps its parent's memory; it is not a leak.
extern "C" __attribute__((weak)) int __lsan_is_turned_off() { return testx::g_inChild; }

// The X libraries keep per-display and per-toolkit caches they never free.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() {
    return "leak:libXt.so\nleak:libX11.so\nleak:libXm.so\nleak:libXpm.so\nleak:libxcb.so\n";
}

namespace testx {

class XServer {
public:
    // args: the screen and its options, e.g. {"-screen", "0", "800x600x8", "-cc", "0"}.
    explicit XServer(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The server goes with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            std::vector<const char *> argv = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp"};
            for (const std::string &a : args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execvp("Xvfb", const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        struct pollfd p = {fds[0], POLLIN, 0};
        for (int waited = 0; waited < 100 && number.find('\n') == std::string::npos; waited++) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[32];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, (size_t)n);
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
        if (!number.empty()) name_ = ":" + number;
    }
    ~XServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; i++) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            usleep(100 * 1000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string &name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Output of a shell command (bounded by `timeout`).
inline std::string Run(const std::string &command) {
    std::string out;
    FILE *pipe = popen(("timeout 20 " + command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

struct ChildResult {
    int status = -1;  // exit status, or -1 when killed or timed out
    std::string out;
    std::string err;
};

// Runs body in a child process with its standard output and error captured.
inline ChildResult RunChild(const std::function<void()> &body) {
    ChildResult result;
    FILE *outFile = tmpfile();
    FILE *errFile = tmpfile();
    if (outFile == nullptr || errFile == nullptr) return result;
    int outFd = fileno(outFile), errFd = fileno(errFile);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        g_inChild = 1;
        dup2(outFd, 1);
        dup2(errFd, 2);
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(0);
    }
    int status = 0;
    bool done = false;
    for (int i = 0; i < 200 && !done; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            done = true;
        else
            usleep(50 * 1000);
    }
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (done && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    auto slurp = [](int fd) {
        std::string text;
        lseek(fd, 0, SEEK_SET);
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
        return text;
    };
    result.out = slurp(outFd);
    result.err = slurp(errFd);
    fclose(outFile);
    fclose(errFile);
    return result;
}

}  // namespace testx

#endif
