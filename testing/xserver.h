// Test support: a private X server (Xvfb) on a free display number, started
// and stopped by the test itself. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

// The X libraries keep per-display and per-toolkit caches they never free.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() {
    return "leak:libXt.so\nleak:libX11.so\nleak:libXm.so\nleak:libXpm.so\nleak:libxcb.so\n";
}

namespace testsupport {

class XServer {
  public:
    // args: the screen and its options, e.g. {"-screen", "0", "800x600x8", "-cc", "0"}.
    // The display number is one of our own, well above those a desktop or
    // another program on the machine may be watching; when another server
    // holds the number, that try fails and another is taken.
    explicit XServer(std::vector<std::string> args) {
        unsigned pick = std::random_device{}();
        for (int attempt = 0; attempt < 8 && name_.empty(); attempt++) {
            const int number =
                200 + static_cast<int>((pick + 7919u * static_cast<unsigned>(attempt)) % 800u);
            if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) continue;
            Start(number, args);
        }
    }
    ~XServer() { Stop(); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool ok() const { return !name_.empty(); }
    // The display name, ":N"; empty when the server did not start.
    const std::string &name() const { return name_; }
    // The server's process, for what it costs; -1 when it did not start.
    pid_t pid() const { return pid_; }

  private:
    // Starts Xvfb on :number and waits (at most two minutes: a busy machine
    // is slow to start it) until it says it is ready; a server that ends or
    // stays silent is stopped and forgotten.
    void Start(int number, const std::vector<std::string> &args) {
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
            const std::string display = ":" + std::to_string(number), fd = std::to_string(fds[1]);
            // Without -noreset the server resets when its last client
            // leaves and drops a client still setting up its connection: a
            // program started just as the one before it ended would find
            // no display.
            std::vector<const char *> argv = {
                "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                // A key held longer than the repeat delay, as a test's typed
                // key is while a busy machine keeps its release waiting,
                // would repeat.
                "-r"};
            for (const std::string &a : args) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execvp("Xvfb", const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        std::string said;
        struct pollfd p = {fds[0], POLLIN, 0};
        for (int waited = 0; waited < 1200 && said.find('\n') == std::string::npos; waited++) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[32];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            said.append(buffer, (size_t)n);
        }
        close(fds[0]);
        while (!said.empty() && !std::isdigit(static_cast<unsigned char>(said.back())))
            said.pop_back();
        if (!said.empty()) {
            name_ = ":" + said;
            return;
        }
        Stop();
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; i++) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            usleep(100 * 1000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace testsupport
