// Test support for the whole browser: a private home and installation root,
// the browser program started as a child process with its error output in a
// file, and the browser's own start-up run inside a test's child process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testing/process.h"
#include "testing/screentext.h"
#include "testing/tempdir.h"

namespace browsertest {

inline std::string ProgramPath() { return std::string(OSTREL_BINARY_DIR) + "/shell/ostrel"; }

inline long long NowMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// The longest a test waits for something the browser does. A machine kept
// busy by other work may take minutes over what takes a second alone: the
// limit is only there to end a test whose browser hangs.
constexpr int kPatienceMs = 240000;

// Polls `done` every 20 ms for at most `ms`.
inline bool WaitFor(const std::function<bool()> &done, int ms = kPatienceMs) {
    const long long end = NowMilliseconds() + ms;
    while (!done()) {
        if (NowMilliseconds() > end) return false;
        usleep(20000);
    }
    return true;
}

// xdotool on the display; what it printed.
inline std::string Xdo(const std::string &display, const std::string &arguments,
                       int seconds = 120) {
    return testsupport::RunCommand("env DISPLAY=" + display + " xdotool " + arguments, seconds);
}

// The browser's mapped window (xdotool's id), waiting for it; "" when none
// came.
inline std::string BrowserWindow(const std::string &display) {
    // A search fails at once when a window it is looking at goes away (the
    // splash screen does at start-up): then it asks again.
    std::string id;
    WaitFor([&] {
        id = Xdo(display, "search --sync --onlyvisible --class Ostrel");
        return !id.empty();
    });
    return id.substr(0, id.find('\n'));
}

// A window's name, without the line end.
inline std::string WindowName(const std::string &display, const std::string &window) {
    std::string name = Xdo(display, "getwindowname " + window);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// Waits until the window's title is `title`; false when it was not within
// `ms`, with the last title in *seen.
inline bool WaitForTitle(const std::string &display, const std::string &window,
                         const std::string &title, std::string *seen = nullptr,
                         int ms = kPatienceMs) {
    std::string name;
    const bool shown = WaitFor([&] { return (name = WindowName(display, window)) == title; }, ms);
    if (seen) *seen = name;
    return shown;
}

// Waits until the file exists.
inline bool WaitForFile(const std::string &path, int ms = kPatienceMs) {
    return WaitFor([&] { return access(path.c_str(), F_OK) == 0; }, ms);
}

// Waits until the file holds `text`.
inline bool WaitForFileHolding(const std::string &path, const std::string &text,
                               int ms = kPatienceMs) {
    return WaitFor([&] { return testsupport::ReadFile(path).find(text) != std::string::npos; }, ms);
}

// Where a click gives the URL field of a browser window of the usual size
// the keys.
constexpr char kUrlField[] = "400 92";

// Clicks the text field at `where` ("x y" in the window) and types `text`
// in place of what it held, until the field holds just that text: a click
// that came before the field was there, or keys read after the keyboard map
// they were typed with had changed, leave something else in it, and then it
// is typed into again. False when the field never held the text.
inline bool TypeIntoField(const std::string &display, const std::string &window,
                          const std::string &where, const std::string &text, int ms = kPatienceMs) {
    // The field's whole text, selected, is the PRIMARY selection.
    return WaitFor(
        [&] {
            Xdo(display, "mousemove --window " + window + " " + where + " click 1");
            Xdo(display, "key End shift+Home");
            Xdo(display, "type --delay 2 " + testsupport::ShellQuote(text));
            Xdo(display, "key End shift+Home");
            return testsupport::PrimarySelection(display) == text;
        },
        ms);
}

// Types `url` into the window's URL field and, once the field holds it,
// presses Return, as a user who looks before pressing would. False (and no
// Return) when the field never held the URL.
inline bool OpenUrl(const std::string &display, const std::string &window, const std::string &url,
                    int ms = kPatienceMs) {
    if (!TypeIntoField(display, window, kUrlField, url, ms)) return false;
    Xdo(display, "key Return");
    return true;
}

// A digest of the window's picture ("root": the whole screen), to tell
// whether it changed.
inline std::string Picture(const std::string &display, const std::string &window) {
    return testsupport::RunCommand(
        "env DISPLAY=" + display + " import -window " + window + " rgb:- | md5sum", 120);
}

// Waits until the window's picture is other than `before` (a Picture).
inline bool WaitForRedraw(const std::string &display, const std::string &window,
                          const std::string &before, int ms = kPatienceMs) {
    return WaitFor([&] { return Picture(display, window) != before; }, ms);
}

// Waits until the window's picture stays the same for 300 ms: the globe
// turns every 100 ms while anything loads, so a window that keeps still has
// ended its loads.
inline void SettleWindow(const std::string &display, const std::string &window) {
    std::string last;
    int same = 0;
    WaitFor([&] {
        std::string now = Picture(display, window);
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 3;
    });
}

// A picture of the window ("root": the whole screen) as `name`.png in
// `folder` under the build tree; the file's path.
inline std::string Screenshot(const std::string &display, const std::string &window,
                              const std::string &folder, const std::string &name) {
    const std::string directory = std::string(OSTREL_BINARY_DIR) + "/" + folder;
    const std::string file = directory + "/" + name + ".png";
    testsupport::RunCommand("mkdir -p " + testsupport::ShellQuote(directory), 10);
    testsupport::RunCommand("env DISPLAY=" + display + " import -window " + window + " " +
                                testsupport::ShellQuote(file),
                            20);
    return file;
}

// A home directory and an installation root of the test's own, and the
// variables that would choose another first document or directory cleared.
struct BrowserHome {
    testsupport::TempDir dir{"ostrel-browser"};
    std::string Home() const { return dir.File("home"); }
    std::string Root() const { return dir.File("root"); }
    // Text fields that do not blink: a window whose URL field has the
    // focus settles like any other (a busy machine takes longer than one
    // blink to take three pictures of it).
    std::string Resources() const { return dir.File("resources"); }
    BrowserHome() {
        mkdir(Home().c_str(), 0700);
        mkdir(Root().c_str(), 0700);
        testsupport::WriteFile(Resources(), "*blinkRate: 0\n");
    }
    // A download folder beside the home, named by the user's preferences
    // (`more` of them after it, "[section] key=value" lines); its path.
    std::string DownloadFolder(const std::string &more = "") const {
        const std::string folder = dir.File("downloads");
        mkdir(folder.c_str(), 0700);
        testsupport::WriteFile(Home() + "/prefs",
                               "[Velmarch;Ostrel] Download_Directory=" + folder + " \n" + more);
        return folder;
    }
    // For this process (a child about to run the browser).
    void Apply(const std::string &display) const {
        setenv("HOME", Home().c_str(), 1);
        setenv("OSTREL_HOME", Root().c_str(), 1);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XENVIRONMENT", Resources().c_str(), 1);
        for (const char *name : {"WWW_HOME", "WWW_PREFS", "KVD_IDLE", "XDEBUG", "http_proxy",
                                 "gopher_proxy", "ftp_proxy", "NNTPSERVER"})
            unsetenv(name);
    }
};

// The browser program, started with `args` and its standard output and
// error in files, within `addressSpaceKb` of address space when that is
// not 0; stopped (SIGTERM, then SIGKILL) when the record goes. `inChild` runs in
// the child just before the program starts.
struct Program {
    pid_t pid = -1;
    std::string out, err;
    int status = -1;  // exit status once ended, -1 while running or killed

    Program(const BrowserHome &home, const std::string &display,
            const std::vector<std::string> &args, const std::vector<std::string> &unset = {},
            const std::vector<std::pair<std::string, std::string>> &set = {},
            long long addressSpaceKb = 0, const std::function<void()> &inChild = {}) {
        out = home.dir.File("program.out");
        err = home.dir.File("program.err");
        pid = fork();
        if (pid == 0) {
            home.Apply(display);
            if (display.empty()) unsetenv("DISPLAY");
            for (const std::string &name : unset) unsetenv(name.c_str());
            for (const auto &variable : set)
                setenv(variable.first.c_str(), variable.second.c_str(), 1);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            if (addressSpaceKb > 0) {
                const struct rlimit limit = {rlim_t(addressSpaceKb) * 1024,
                                             rlim_t(addressSpaceKb) * 1024};
                setrlimit(RLIMIT_AS, &limit);
            }
            std::vector<char *> argv;
            std::string program = ProgramPath();
            argv.push_back(&program[0]);
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            if (inChild) inChild();
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // Waits at most `ms` for the program to end; true when it did.
    bool Wait(int ms) {
        int raw = 0;
        bool ended = WaitFor([&] { return waitpid(pid, &raw, WNOHANG) == pid; }, ms);
        if (ended) {
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            pid = -1;
        }
        return ended;
    }
    std::string Err() const { return testsupport::ReadFile(err); }
    // A field of /proc/PID/status in kB ("VmPeak", "VmSize"); -1 when not there.
    long long StatusKb(const std::string &field) const {
        const std::string status =
            testsupport::ReadFile("/proc/" + std::to_string(pid) + "/status");
        const size_t at = status.find("\n" + field + ":");
        return at == std::string::npos ? -1 : atoll(status.c_str() + at + field.size() + 2);
    }
    std::string Out() const { return testsupport::ReadFile(out); }
    // User and system time so far, in clock ticks.
    long CpuTicks() const {
        std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) return -1;
        // After the name: state is field 3; utime and stime are 14 and 15.
        std::vector<std::string> fields;
        size_t at = close + 2;
        while (at < stat.size()) {
            size_t space = stat.find(' ', at);
            if (space == std::string::npos) space = stat.size();
            fields.push_back(stat.substr(at, space - at));
            at = space + 1;
        }
        if (fields.size() < 13) return -1;
        return atol(fields[11].c_str()) + atol(fields[12].c_str());
    }
    ~Program() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        if (!Wait(5000)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
};

// The browser's argument vector for MAIN_Start in this process.
struct Arguments {
    std::vector<std::string> words;
    std::vector<char *> argv;
    explicit Arguments(std::vector<std::string> list) : words(std::move(list)) {
        words.insert(words.begin(), "ostrel");
        for (std::string &w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
    }
    int argc() const { return (int)words.size(); }
};

}  // namespace browsertest
