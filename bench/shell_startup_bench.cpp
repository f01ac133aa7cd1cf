// Start-up of the whole browser on a private X server, next to dillo and
// netsurf-gtk in the same run, each loading the same page (1 MB and 12 MB of
// HTML, and a 12 MB documentation page with 844 figures whose images all
// fail beside the same page without its IMG tags) from a local web server
// with a fresh home directory:
// - the time (manual) from the program's start until its first document is
//   done: the program has fetched the page and has run or waited for a
//   processor less than 5 % of half a second (a program starved by other
//   load is not done; the row's time is the end of the last 5 ms step
//   before then in which it was busy);
// - window_ms: from the start until its first top-level window is mapped;
// - peak_MB: the program's peak resident memory (VmHWM) at that point;
// - cpu_s: the CPU time (user and system) the program used until then,
//   which a busy machine changes less than the time, and x_cpu_s the
//   private X server's over the same span (it works for that program alone).
// - server_cpu_s: the CPU time the web server used meanwhile.
// Server: the floor the web server sets, the same pages and the figures'
// URLs fetched by a plain client five at a time (the browser's connection
// limit), each answer read to its end; its time and the server's CPU time.
// The web server is python's http.server; the rows ending in Nginx serve the
// documentation pages from nginx instead, a server that costs far less per
// request, so that the browser's own cost of the failing figures shows.
// DocsNginx: those two pages from nginx, ours with and without the figures
// and dillo with them, started in turn; the ratio of ours with the figures
// to ours without them.
// FirstWindow: for ostrel and dillo started in turn on a small page (the one
// that goes first alternating), the time from just before the program is
// forked until its first top-level window is mapped (seen through the root
// window's map events), the processor time the program and the X server
// had run by then (*_cpu_ms_at_map, *_x_cpu_ms_at_map: the server's from
// the launch on, both read as the map event arrives, the benchmark running
// ahead of the programs where it may) and the voluntary context switches
// per second over the seconds after the page is done, with nothing to do. The ratio is the
// median over the rounds of dillo's time over ours in the same round: the
// machine's speed drifts from minute to minute, a round's two starts share
// it.
// With OSTREL_BASELINE naming another build's ostrel, it takes its turn
// too, for a before-and-after in one run.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/program_watch.h"
#include "protocols/testpeers.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"

namespace {

using bench::NowUs;

long long NowMs() { return NowUs() / 1000; }

// Text, links, lists and small tables, deterministic for a given size.
std::string MakePage(size_t size) {
    static const char *const kWords[] = {"browser", "window", "document", "network",
                                         "layout",  "table",  "the",      "of",
                                         "and",     "quick",  "brown",    "fox"};
    std::mt19937 rng(1996);
    std::string page =
        "<html><head><title>Start-up bench</title></head><body><h1>Start-up bench</h1>\n";
    for (int i = 0; page.size() < size; i++) {
        page += "<p>";
        for (int w = 0; w < 60; w++) page += std::string(kWords[rng() % 12]) + " ";
        page += "<a href=\"/p" + std::to_string(i) + "\">link " + std::to_string(i) + "</a></p>\n";
        if (i % 20 == 0) {
            page += "<table border=1>";
            for (int r = 0; r < 5; r++) {
                page += "<tr>";
                for (int c = 0; c < 5; c++) page += "<td>" + std::to_string(r * c + i) + "</td>";
                page += "</tr>";
            }
            page += "</table>\n<ul><li>one<li>two<li>three</ul>\n";
        }
    }
    return page + "</body></html>\n";
}

// A long documentation page: sections of paragraphs and preformatted
// examples, with a figure (an IMG whose image fails: its PNG or SVG is not
// on the server) every `figureEvery` paragraphs when that is above 0.
std::string MakeDocsPage(size_t size, int figureEvery) {
    static const char *const kWords[] = {"the",     "configuration", "file", "of",
                                         "package", "system",        "when", "command",
                                         "is",      "options",       "and",  "manual"};
    std::mt19937 rng(2023);
    std::string page = "<html><head><title>Documentation bench</title></head><body>\n";
    for (int i = 0, figures = 0; page.size() < size; i++) {
        if (i % 25 == 0) page += "<h2>Section " + std::to_string(i / 25) + "</h2>\n";
        page += "<p>";
        for (int w = 0; w < 70; w++) page += std::string(kWords[rng() % 12]) + " ";
        page += "<a href=\"#s" + std::to_string(i) + "\">see " + std::to_string(i) + "</a></p>\n";
        if (i % 7 == 3) page += "<pre>$ command --option value\n$ other command</pre>\n";
        if (figureEvery > 0 && i % figureEvery == figureEvery - 1) {
            const std::string name =
                "figures/f" + std::to_string(figures) + (figures % 2 ? ".svg" : ".png");
            page += "<p><img src=\"" + name + "\" alt=\"Figure\"> Figure caption</p>\n";
            figures++;
        }
    }
    return page + "</body></html>\n";
}

// Some 850 figures over 12 MB, as on a long documentation page.
constexpr size_t kDocsSize = 12u << 20;
constexpr int kFigureEvery = 29;

const char *const kPages[] = {"1mb.html", "12mb.html", "docs-figures.html", "docs-nofigures.html"};

// A window that goes between listing and asking about it is passed over.
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

// A web server serving the stage's pages, with a log naming each request.
struct WebServer {
    int port = -1;
    pid_t pid = -1;
    std::string log;
};

// nginx as one unprivileged process (its CPU time is that process's) with
// its files in `dir`, serving `root`; its access log names each request.
WebServer StartNginx(const testpeers::TempDir &dir, const std::string &root) {
    WebServer server;
    server.log = dir.File("access.log");
    server.port = testpeers::StartOnFreePort(
        &server.pid,
        [&](int port) {
            const std::string &d = dir.path;
            mkdir((d + "/t").c_str(), 0755);
            testsupport::WriteFile(d + "/nginx.conf", "pid " + d + "/nginx.pid; error_log " + d +
                                                          "/error.log; events {}\n"
                                                          "http { access_log " +
                                                          server.log + "; client_body_temp_path " +
                                                          d + "/t/b; proxy_temp_path " + d +
                                                          "/t/p; fastcgi_temp_path " + d +
                                                          "/t/f;\n"
                                                          "  uwsgi_temp_path " +
                                                          d + "/t/u; scgi_temp_path " + d +
                                                          "/t/s; default_type text/html;\n"
                                                          "  server { listen 127.0.0.1:" +
                                                          std::to_string(port) + "; root " + root +
                                                          "; } }\n");
            testpeers::Own(d);
            return testpeers::Spawn({"nginx", "-p", d, "-c", d + "/nginx.conf", "-g",
                                     "daemon off; master_process off;"},
                                    d + "/out");
        },
        3000);
    return server;
}

struct Stage {
    testsupport::XServer x{{"-screen", "0", "1280x1024x24"}};
    testpeers::TempDir web;
    testpeers::TempDir nginxDir;
    int port = testpeers::FreePort();
    pid_t server = -1;
    WebServer python, nginx;
    Display *display = nullptr;
    Stage() {
        testsupport::WriteFile(web.File("1mb.html"), MakePage(1 << 20));
        testsupport::WriteFile(web.File("12mb.html"), MakePage(12 << 20));
        testsupport::WriteFile(web.File("small.html"), MakePage(4 << 10));
        testsupport::WriteFile(web.File("docs-figures.html"),
                               MakeDocsPage(kDocsSize, kFigureEvery));
        testsupport::WriteFile(web.File("docs-nofigures.html"), MakeDocsPage(kDocsSize, 0));
        testpeers::Own(web.path);
        server = testpeers::Spawn({"/usr/bin/python3", "-m", "http.server", std::to_string(port),
                                   "--bind", "127.0.0.1", "--directory", web.path},
                                  web.File("server.log"));
        testpeers::WaitListen("127.0.0.1", port);
        python = {port, server, web.File("server.log")};
        nginx = StartNginx(nginxDir, web.path);
        if (x.ok()) display = XOpenDisplay(x.name().c_str());
        XSetErrorHandler(IgnoreXError);
    }
    ~Stage() {
        if (display) XCloseDisplay(display);
        testpeers::Stop(server);
        testpeers::Stop(nginx.pid);
    }
    const WebServer &Server(bool fast) const { return fast ? nginx : python; }
    std::string Log(bool fast = false) const { return testsupport::ReadFile(Server(fast).log); }
    // The page was served after the log had `from` bytes.
    bool Served(const std::string &page, size_t from, bool fast = false) const {
        return Log(fast).find("GET /" + page + " ", from) != std::string::npos;
    }
    // The viewable top-level windows that are not override-redirect.
    std::set<Window> Windows() const {
        std::set<Window> found;
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return found;
        for (unsigned i = 0; i < count; i++) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
                !a.override_redirect && a.width >= 100 && a.height >= 100)
                found.insert(children[i]);
        }
        XFree(children);
        return found;
    }
};

Stage &TheStage() {
    static Stage stage;
    return stage;
}

long CpuTicks(pid_t pid) {
    std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return -1;
    long utime = 0, stime = 0;
    if (sscanf(stat.c_str() + at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime,
               &stime) != 2)
        return -1;
    return utime + stime;
}

// The time all the threads of `pid` have run, in nanoseconds, as the
// scheduler counts it (clock ticks would round a half-second load by 2 %).
long long CpuNanoseconds(pid_t pid) {
    const bench::SchedTime time = bench::ReadSchedTime(pid);
    return time.ok ? time.runNs : -1;
}

// The web server's own process: Spawn starts it under `timeout`.
pid_t ServerProcess(pid_t spawned) {
    const std::string s = std::to_string(spawned);
    const long child =
        atol(testsupport::ReadFile("/proc/" + s + "/task/" + s + "/children").c_str());
    return child > 0 ? pid_t(child) : spawned;
}

long PeakKilobytes(pid_t pid) {
    std::string status = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : atol(status.c_str() + at + 6);
}

// The priority a program is started with when the benchmark runs ahead of
// it (see FirstWindow); INT_MIN: the benchmark's own.
int g_programNice = INT_MIN;

pid_t Launch(const std::string &program, const std::string &url, const std::string &home,
             const std::string &display) {
    pid_t pid = fork();
    if (pid == 0) {
        if (g_programNice != INT_MIN) setpriority(PRIO_PROCESS, 0, g_programNice);
        setenv("HOME", home.c_str(), 1);
        setenv("DISPLAY", display.c_str(), 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (program.find("/ostrel") != std::string::npos)
            execl(program.c_str(), program.c_str(), "-url", url.c_str(), (char *)nullptr);
        else execlp(program.c_str(), program.c_str(), url.c_str(), (char *)nullptr);
        _exit(127);
    }
    return pid;
}

// One load of `page` by `program`, timed as the header says.
struct Load {
    double ms = 0, windowMs = 0, peakMb = 0, cpuSeconds = 0, serverSeconds = 0, xSeconds = 0;
};

// Loads `page` once; nullptr, or the reason it could not be measured.
const char *LoadOnce(Stage &stage, const std::string &program, const std::string &page, bool fast,
                     Load *load) {
    const WebServer &web = stage.Server(fast);
    const std::string url = "http://127.0.0.1:" + std::to_string(web.port) + "/" + page;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    testsupport::TempDir home("ostrel-bench-home");
    const size_t logged = stage.Log(fast).size();
    const std::set<Window> before = stage.Windows();
    const long long start = NowUs();
    const long serverBefore = CpuTicks(ServerProcess(web.pid));
    const bench::ServerClock xClock(stage.x.pid());
    pid_t pid = Launch(program, url, home.path, stage.x.name());
    long long mapped = -1, done = -1;
    bool served = false;
    // Samples every 5 ms: a coarser step would round a half-second load by
    // a tenth. Quiet once the last half second added at most 5 % of a
    // processor run or waited for; done at the end of the last step in which
    // the program was busy (running or waiting for more than a quarter of it).
    constexpr size_t kStepUs = 5000, kQuietSteps = 100;
    bench::QuietWatch watch(pid, 0, kQuietSteps);
    while (NowUs() - start < (mapped < 0 ? 30000000 : 120000000) &&
           waitpid(pid, nullptr, WNOHANG) == 0) {
        if (mapped < 0) {
            for (Window w : stage.Windows())
                if (!before.count(w)) mapped = NowUs() - start;
        }
        const bool quiet = watch.Sample();
        if (mapped >= 0 && !served) served = stage.Served(page, logged, fast);
        if (served && quiet) {
            done = watch.LastBusyUs() - start;
            break;
        }
        usleep(kStepUs);
    }
    const long peak = PeakKilobytes(pid);
    const long long cpuNs = CpuNanoseconds(pid);
    const long serverTicks = CpuTicks(ServerProcess(web.pid)) - serverBefore;
    const double xSeconds = xClock.Seconds();
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; i++) usleep(20000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (mapped < 0) return "no window was mapped";
    if (done < 0) return "the document never finished";
    load->ms = done / 1000.0;
    load->windowMs = mapped / 1000.0;
    load->peakMb = peak / 1024.0;
    load->cpuSeconds = cpuNs > 0 ? cpuNs / 1e9 : 0;
    load->serverSeconds = serverTicks > 0 ? double(serverTicks) / ticksPerSecond : 0;
    load->xSeconds = xSeconds > 0 ? xSeconds : 0;
    return nullptr;
}

// A program given by path must be there; by name, on the PATH.
bool Installed(const std::string &program) {
    return program.find('/') == std::string::npos
               ? system(("command -v " + program + " >/dev/null").c_str()) == 0
               : access(program.c_str(), X_OK) == 0;
}

void Startup(benchmark::State &state, const std::string &program, const std::string &page,
             bool fast = false) {
    Stage &stage = TheStage();
    if (!stage.display) {
        state.SkipWithError("no X server");
        return;
    }
    if (stage.Server(fast).pid <= 0) {
        state.SkipWithError("the web server did not start");
        return;
    }
    if (!Installed(program)) {
        state.SkipWithError((program + " is not installed").c_str());
        return;
    }
    double windowMs = 0, peakMb = 0, cpuSeconds = 0, serverSeconds = 0, xSeconds = 0;
    for (auto _ : state) {
        Load load;
        if (const char *error = LoadOnce(stage, program, page, fast, &load)) {
            state.SkipWithError(error);
            return;
        }
        state.SetIterationTime(load.ms / 1000.0);
        windowMs += load.windowMs;
        cpuSeconds += load.cpuSeconds;
        serverSeconds += load.serverSeconds;
        xSeconds += load.xSeconds;
        peakMb = std::max(peakMb, load.peakMb);
    }
    state.counters["window_ms"] = windowMs / state.iterations();
    state.counters["peak_MB"] = peakMb;
    state.counters["cpu_s"] = cpuSeconds / state.iterations();
    state.counters["server_cpu_s"] = serverSeconds / state.iterations();
    state.counters["x_cpu_s"] = xSeconds / state.iterations();
}

// One GET over a fresh connection, read to the end; false when it fails.
bool Fetch(int port, const std::string &path) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    const std::string request = "GET /" + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    ok = ok && send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    char buffer[65536];
    ssize_t n = 0;
    while (ok && (n = recv(fd, buffer, sizeof buffer, 0)) > 0) {}
    close(fd);
    return ok && n == 0;
}

void Serve(benchmark::State &state, bool fast) {
    Stage &stage = TheStage();
    const WebServer &web = stage.Server(fast);
    if (web.pid <= 0) {
        state.SkipWithError("the web server did not start");
        return;
    }
    const std::string page = kPages[state.range(0)];
    std::vector<std::string> paths = {page};
    if (page == "docs-figures.html") {
        const std::string html = testsupport::ReadFile(stage.web.File(page));
        for (size_t at = 0; (at = html.find("<img src=\"", at)) != std::string::npos;) {
            at += 10;
            paths.push_back(html.substr(at, html.find('"', at) - at));
        }
    }
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    double serverSeconds = 0;
    for (auto _ : state) {
        const long serverBefore = CpuTicks(ServerProcess(web.pid));
        const long long start = NowMs();
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        std::vector<std::thread> clients;
        for (int i = 0; i < 5; i++)
            clients.emplace_back([&] {
                for (size_t k; (k = next++) < paths.size();)
                    if (!Fetch(web.port, paths[k])) failed = true;
            });
        for (std::thread &client : clients) client.join();
        state.SetIterationTime((NowMs() - start) / 1000.0);
        serverSeconds += double(CpuTicks(ServerProcess(web.pid)) - serverBefore) / ticksPerSecond;
        if (failed) {
            state.SkipWithError("a fetch failed");
            return;
        }
    }
    state.counters["requests"] = double(paths.size());
    state.counters["server_cpu_s"] = serverSeconds / state.iterations();
}

void Server(benchmark::State &state) { Serve(state, false); }
void ServerNginx(benchmark::State &state) { Serve(state, true); }

// The pages the process has faulted in without reading a disk: on a
// virtual machine each costs several microseconds of the start.
long MinorFaults(pid_t pid) {
    std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');
    unsigned long faults = 0;
    if (at == std::string::npos ||
        sscanf(stat.c_str() + at + 2, "%*c %*d %*d %*d %*d %*d %*u %lu", &faults) != 1)
        return -1;
    return long(faults);
}

long VoluntarySwitches(pid_t pid) {
    std::string status = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("\nvoluntary_ctxt_switches:");
    return at == std::string::npos ? -1 : atol(status.c_str() + at + 25);
}

// What the program and the X server had run when a map was seen.
struct AtMap {
    long long cpuNs = -1;
    long faults = -1;
    double xSeconds = -1;
};

// Microseconds from the launch until a new top-level window of at least
// 100 x 100 is mapped, from the root's map events; -1 after 30 s. The
// clocks are read as each map event arrives, before the round trip that
// asks the window's size: a server slow to answer would count the
// program's work after its map.
long long WaitFirstMap(Stage &stage, const std::set<Window> &before, long long startUs, pid_t pid,
                       const bench::ServerClock &xClock, AtMap *atMap) {
    Display *d = stage.display;
    auto nowUs = [] {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
    };
    while (nowUs() - startUs < 30000000 && waitpid(pid, nullptr, WNOHANG) == 0) {
        while (XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type != MapNotify || event.xmap.override_redirect ||
                before.count(event.xmap.window))
                continue;
            const long long at = nowUs() - startUs;
            const AtMap seen = {CpuNanoseconds(pid), MinorFaults(pid), xClock.Seconds()};
            XWindowAttributes a;
            if (XGetWindowAttributes(d, event.xmap.window, &a) && a.width >= 100 &&
                a.height >= 100) {
                *atMap = seen;
                return at;
            }
        }
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 5);
    }
    return -1;
}

void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; i++) usleep(20000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// What one start of a program did until its first window was mapped.
struct FirstStart {
    double windowMs = 0;           // from just before the fork
    double cpuMs = -1;             // processor time the program had run by then
    double xCpuMs = -1;            // the X server's over the same span
    double faults = -1;            // minor page faults by then
    double wakeupsPerSecond = -1;  // once the page is done, with nothing to do
};

// One start of `program` on a small page; false when no window was mapped.
bool StartOnce(Stage &stage, const std::string &program, FirstStart *start) {
    const std::string url = "http://127.0.0.1:" + std::to_string(stage.port) + "/small.html";
    const int idleSeconds = 3;
    testsupport::TempDir home("ostrel-bench-home");
    const std::set<Window> before = stage.Windows();
    XSync(stage.display, True);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long startUs = (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
    const bench::ServerClock xClock(stage.x.pid());
    pid_t pid = Launch(program, url, home.path, stage.x.name());
    AtMap atMap;
    const long long mapped = WaitFirstMap(stage, before, startUs, pid, xClock, &atMap);
    if (mapped < 0) {
        Stop(pid);
        return false;
    }
    start->windowMs = mapped / 1000.0;
    start->cpuMs = atMap.cpuNs >= 0 ? atMap.cpuNs / 1e6 : -1;
    start->xCpuMs = atMap.xSeconds >= 0 ? atMap.xSeconds * 1000 : -1;
    start->faults = double(atMap.faults);
    // Quiet: ten samples 50 ms apart adding at most 5 % of a processor run
    // or waited for.
    bench::QuietWatch watch(pid, 0, 10);
    for (long long until = NowMs() + 20000; NowMs() < until && !watch.Sample();) usleep(50000);
    const long from = VoluntarySwitches(pid);
    sleep(idleSeconds);
    const long to = VoluntarySwitches(pid);
    start->wakeupsPerSecond = from >= 0 && to >= from ? double(to - from) / idleSeconds : -1;
    Stop(pid);
    XSync(stage.display, True);
    return true;
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Ostrel, dillo (and the OSTREL_BASELINE build when given) started in
// turn in every iteration, so that the load of the machine falls on all
// alike; the counters are the medians of each.
void FirstWindow(benchmark::State &state) {
    Stage &stage = TheStage();
    if (!stage.display) {
        state.SkipWithError("no X server");
        return;
    }
    std::vector<std::pair<std::string, std::string>> programs = {{"ostrel", bench::OurProgram()}};
    if (const char *baseline = getenv("OSTREL_BASELINE"); baseline && *baseline)
        programs.emplace_back("baseline", baseline);
    if (system("command -v dillo >/dev/null") == 0) programs.emplace_back("dillo", "dillo");
    // The clocks are read when the map event comes, not when a processor is
    // next free: where allowed, the benchmark runs ahead of the programs it
    // watches (and of other load), which start at its usual priority.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    const bool ahead = errno == 0 && setpriority(PRIO_PROCESS, 0, nice - 10) == 0;
    if (ahead) g_programNice = nice;
    XSelectInput(stage.display, DefaultRootWindow(stage.display), SubstructureNotifyMask);
    std::vector<std::vector<double>> windows(programs.size()), wakeups(programs.size()),
        cpu(programs.size()), xCpu(programs.size()), faults(programs.size());
    int round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < programs.size(); k++) {
            const size_t i = round % 2 ? programs.size() - 1 - k : k;
            FirstStart start;
            if (!StartOnce(stage, programs[i].second, &start)) {
                state.SkipWithError((programs[i].first + " mapped no window").c_str());
                if (ahead) setpriority(PRIO_PROCESS, 0, nice);
                g_programNice = INT_MIN;
                return;
            }
            windows[i].push_back(start.windowMs);
            if (start.wakeupsPerSecond >= 0) wakeups[i].push_back(start.wakeupsPerSecond);
            if (start.cpuMs >= 0) cpu[i].push_back(start.cpuMs);
            if (start.xCpuMs >= 0) xCpu[i].push_back(start.xCpuMs);
            if (start.faults >= 0) faults[i].push_back(start.faults);
        }
        round++;
        state.SetIterationTime(windows[0].back() / 1000.0);
    }
    XSelectInput(stage.display, DefaultRootWindow(stage.display), NoEventMask);
    if (ahead) setpriority(PRIO_PROCESS, 0, nice);
    g_programNice = INT_MIN;
    for (size_t i = 0; i < programs.size(); i++) {
        state.counters[programs[i].first + "_window_ms"] = Median(windows[i]);
        state.counters[programs[i].first + "_idle_wakeups_per_s"] = Median(wakeups[i]);
        state.counters[programs[i].first + "_cpu_ms_at_map"] = Median(cpu[i]);
        state.counters[programs[i].first + "_x_cpu_ms_at_map"] = Median(xCpu[i]);
        state.counters[programs[i].first + "_faults_at_map"] = Median(faults[i]);
        std::vector<double> ratios;
        for (size_t r = 0; r < windows[i].size() && r < windows[0].size(); r++)
            if (windows[0][r] > 0) ratios.push_back(windows[i][r] / windows[0][r]);
        state.counters[programs[i].first + "_over_ostrel"] = Median(ratios);
    }
}

BENCHMARK(FirstWindow)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

void Ostrel(benchmark::State &state) {
    Startup(state, bench::OurProgram(), kPages[state.range(0)]);
}
void Dillo(benchmark::State &state) { Startup(state, "dillo", kPages[state.range(0)]); }
void Netsurf(benchmark::State &state) { Startup(state, "netsurf-gtk", kPages[state.range(0)]); }
void OstrelNginx(benchmark::State &state) {
    Startup(state, bench::OurProgram(), kPages[state.range(0)], true);
}
void DilloNginx(benchmark::State &state) { Startup(state, "dillo", kPages[state.range(0)], true); }

// The documentation page from nginx with its failing figures and without
// its IMG tags: ostrel on both (and the OSTREL_BASELINE build when given)
// and dillo on the page with the figures, started in turn in every
// iteration so that the load of the machine falls on all alike. The
// counters are the medians of each, and *_ratio (*_cpu_ratio) is the time
// (CPU time) with the figures over that without them in one iteration, the
// median over the iterations (the goal: at most 4/3, and below dillo's);
// *_x_cpu_s the X server's CPU time over each load.
void DocsNginx(benchmark::State &state) {
    Stage &stage = TheStage();
    if (!stage.display || stage.nginx.pid <= 0) {
        state.SkipWithError(!stage.display ? "no X server" : "nginx did not start");
        return;
    }
    struct Run {
        std::string name, program, page;
        std::vector<double> ms, cpu, x;
    };
    std::vector<std::pair<std::string, std::string>> programs = {{"ostrel", bench::OurProgram()}};
    if (const char *baseline = getenv("OSTREL_BASELINE"); baseline && *baseline)
        programs.emplace_back("baseline", baseline);
    std::vector<Run> runs;
    for (const auto &[name, program] : programs) {
        runs.push_back({name + "_figures", program, kPages[2], {}, {}, {}});
        runs.push_back({name + "_none", program, kPages[3], {}, {}, {}});
    }
    if (Installed("dillo")) runs.push_back({"dillo_figures", "dillo", kPages[2], {}, {}, {}});
    for (auto _ : state) {
        for (Run &run : runs) {
            Load load;
            if (const char *error = LoadOnce(stage, run.program, run.page, true, &load)) {
                state.SkipWithError((run.name + ": " + error).c_str());
                return;
            }
            run.ms.push_back(load.ms);
            run.cpu.push_back(load.cpuSeconds);
            run.x.push_back(load.xSeconds);
        }
        state.SetIterationTime(runs[0].ms.back() / 1000.0);
    }
    for (const Run &run : runs) {
        state.counters[run.name + "_ms"] = Median(run.ms);
        state.counters[run.name + "_cpu_s"] = Median(run.cpu);
        state.counters[run.name + "_x_cpu_s"] = Median(run.x);
    }
    // The two loads of one iteration ran one after the other: the median of
    // their ratios is steadier than the ratio of the medians when the load
    // of the machine changes between iterations.
    for (size_t i = 0; i < programs.size(); i++) {
        std::vector<double> ratios, cpuRatios;
        for (size_t k = 0; k < runs[2 * i].ms.size(); k++) {
            ratios.push_back(runs[2 * i].ms[k] / runs[2 * i + 1].ms[k]);
            cpuRatios.push_back(runs[2 * i].cpu[k] / runs[2 * i + 1].cpu[k]);
        }
        state.counters[programs[i].first + "_ratio"] = Median(ratios);
        state.counters[programs[i].first + "_cpu_ratio"] = Median(cpuRatios);
    }
}

BENCHMARK(Ostrel)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);
BENCHMARK(Dillo)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);
BENCHMARK(Server)->Arg(2)->Arg(3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(OstrelNginx)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DilloNginx)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ServerNginx)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DocsNginx)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(Netsurf)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
