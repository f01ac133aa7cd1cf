// Test support: external programs run through the shell with a time limit
// and their output captured, and a test's own code run in a child process.
// Every wait is bounded.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "testing/tempdir.h"

namespace testsupport {
inline int g_inChild = 0;
}

// A child that ends with _exit() keeps its parent's memory; it is not a leak.
extern "C" __attribute__((weak)) int __lsan_is_turned_off() { return testsupport::g_inChild; }

namespace testsupport {

// What becomes of a command's error output.
enum class Errors {
    Drop,     // thrown away
    Merge,    // captured along with the standard output
    Inherit,  // left on the test's own error output
};

// The text as one shell word, in single quotes.
inline std::string ShellQuote(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `command` under sh, stopped after `seconds`; answers what it wrote
// on its standard output. *status, when asked for, gets pclose's status
// (-1 when the command could not be started).
inline std::string RunCommand(const std::string &command, int seconds, Errors errors = Errors::Drop,
                              int *status = nullptr) {
    std::string line = "timeout " + std::to_string(seconds) + " " + command;
    if (errors == Errors::Drop) line += " 2>/dev/null";
    if (errors == Errors::Merge) line += " 2>&1";
    std::string out;
    FILE *pipe = popen(line.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int rc = pclose(pipe);
    if (status) *status = rc;
    return out;
}

// RunCommand with `input` on the command's standard input.
inline std::string RunCommandWithInput(const std::string &command, const std::string &input,
                                       int seconds, Errors errors = Errors::Drop,
                                       int *status = nullptr) {
    TempFile in;
    WriteFile(in.path, input);
    return RunCommand(command + " < " + in.path, seconds, errors, status);
}

struct ChildResult {
    int status = -1;  // exit status, or -1 when killed or timed out
    std::string out;
    std::string err;
};

// Runs body in a child process with its standard output and error captured;
// a child that has not ended after four minutes (a machine busy with other
// work is slow, a hung one never ends) is killed.
inline ChildResult RunChild(const std::function<void()> &body) {
    ChildResult result;
    FILE *outFile = tmpfile();
    FILE *errFile = tmpfile();
    if (outFile == nullptr || errFile == nullptr) {
        if (outFile) fclose(outFile);
        if (errFile) fclose(errFile);
        return result;
    }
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
    for (int i = 0; i < 4800 && !done; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid) done = true;
        else usleep(50 * 1000);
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

}  // namespace testsupport
