// Pages of very many form controls and frames in the whole browser on a
// private X server, next to dillo (forms; it shows no frames) and
// netsurf-gtk (frames) in the same run, each page served by nginx:
// - a SELECT of 100,000 options (a 2.5 MB page) and 20,000 text fields;
// - framesets of 30 x 30 and 60 x 60 frames, each frame a page of its own,
//   and one of 100,000 frames in rows, which the browser cuts.
// Each program starts on a small page; then, as a user would, the page is
// typed into the URL field, left for the small page typed likewise, gone
// back to (ours) and the program is quit from it. Figures, each the median
// of the iterations:
// - show_ms: from the Return that asks for the page until it is done: the
//   title is the page's, the tool bar's Stop button is greyed out (ours;
//   the peers have no such sign) and the program and the X server together
//   have run or waited for a processor less than 5 % of 300 ms (the time is
//   the end of the last 5 ms step in which they were busy before then);
// - leave_ms, back_ms: the same for the small page typed and for Back;
// - quit_ms: from the key that quits (Ctrl+X, Ctrl+Q) until the process
//   has ended;
// - *_cpu_s: the program's CPU time (user and system) over the same span,
//   and *_server_cpu_s the X server's, which works for the one program
//   that runs at a time and which the window count can make grow;
// - Inputs: 30000_show_ms, 30000_show_cpu_s and 30000_show_server_cpu_s,
//   30,000 fields shown the same way (then quit), and fields_ratio
//   (fields_ratio_cpu, fields_ratio_both), the time (the program's CPU
//   time, the program's and the X server's together) of 30,000 fields over
//   that of 20,000 in one iteration, the median over the iterations (the
//   goal: at most 1.5). 30,000 is as many controls as our window makes, so
//   that both sides make every one;
// - Frames: frames_ratio, the time of 3,600 frames over that of 900;
// - *show_fetched: the frames that the program asked the server for while
//   the page was shown (ours fetches only those of the panes it keeps);
//   FewFrames shows a grid of 7 x 6 frames, ours in a window of 1000 x 740
//   (in its usual 700 x 600 it keeps 36 of the 42 panes), so that both
//   fetch the whole grid.
// Every click and key is sent from the benchmark's own X connection
// (XTEST); each clock starts, and each baseline of processor time is
// taken, just before the event that asks for the work is sent.
// BusyGrid, BusyNested and BusyForm are ours alone beside a processor hog
// (a spinning process for each processor, as many more with
// OSTREL_BENCH_HOG=N per processor): the 60 x 60 grid, a frameset of 100
// rows of 1,000 frames each, and the 20,000 fields, each asked for and,
// once its title shows, stopped with the tool bar's Stop (stop_ms: until
// the button is greyed out) and then left for a typed URL (url_ms: from
// its Return until the small page's title shows). The goal: 2 s at most
// for both. The hog is started by the benchmark; a load started beside it
// (stress-ng --cpu) adds to it.
// A phase that takes longer than OSTREL_BENCH_LIMIT_S seconds (default
// 120) stops the program's run: its figure and those after it are the
// limit. With OSTREL_BASELINE naming another build's ostrel, it takes its
// turn too, for a before-and-after in one run; with OSTREL_BENCH_ALONE set,
// the peers take none.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/fake_input.h"
#include "bench/program_watch.h"
#include "protocols/testpeers.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"

namespace {

using bench::NowUs;

// The time all the threads of `pid` have run, in nanoseconds.
long long CpuNanoseconds(pid_t pid) { return bench::ReadSchedTime(pid).runNs; }

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The pages, deterministic.
std::string SelectPage(int options) {
    std::string page = "<html><head><title>Options</title></head><body><form><select name=s>";
    for (int i = 0; i < options; i++)
        page += "<option value=v" + std::to_string(i) + ">Option " + std::to_string(i);
    return page + "</select></form><p>After the list.</body></html>\n";
}

std::string InputsPage(int fields) {
    std::string page = "<html><head><title>Fields</title></head><body><form>";
    for (int i = 0; i < fields; i++)
        page += "<input name=f" + std::to_string(i) + " value=" + std::to_string(i) + ">";
    return page + "</form></body></html>\n";
}

// Columns x rows frames, /frame.html?1 to ?N.
std::string FramesPage(int columns, int rows) {
    auto stars = [](int n) {
        std::string list;
        for (int i = 0; i < n; i++) list += i ? ",*" : "*";
        return list;
    };
    std::string page = "<html><head><title>Frames</title></head><frameset cols=\"" +
                       stars(columns) + "\" rows=\"" + stars(rows) + "\">";
    for (int i = 1; i <= columns * rows; i++)
        page += "<frame src=\"frame.html?" + std::to_string(i) + "\">";
    return page + "</frameset></html>\n";
}

// Rows of framesets of columns.
std::string NestedPage(int rows, int columns) {
    auto stars = [](int n) {
        std::string list;
        for (int i = 0; i < n; i++) list += i ? ",*" : "*";
        return list;
    };
    std::string row = "<frameset cols=\"" + stars(columns) + "\">";
    for (int i = 1; i <= columns; i++)
        row += "<frame src=\"frame.html?" + std::to_string(i) + "\">";
    row += "</frameset>";
    std::string page =
        "<html><head><title>Frames</title></head><frameset rows=\"" + stars(rows) + "\">";
    for (int i = 0; i < rows; i++) page += row;
    return page + "</frameset></html>\n";
}

// A window that goes between listing and asking about it is passed over.
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

struct Stage {
    testsupport::XServer x{{"-screen", "0", "1024x768x24"}};
    testpeers::Nginx web;
    Display *display = nullptr;
    std::unique_ptr<bench::FakeInput> input;
    bool ok = false;

    Stage() {
        // Each frame asked for is a line of its own log.
        if (!web.Start("    location /p/ { default_type text/html; }\n"
                       "    location = /p/frame.html { default_type text/html; access_log " +
                       FramesLog() + "; }\n"))
            return;
        const std::string root = web.Root() + "/p";
        mkdir(root.c_str(), 0755);
        testsupport::WriteFile(root + "/small.html",
                               "<html><head><title>Small</title></head><body><p>A small "
                               "page.</body></html>\n");
        testsupport::WriteFile(root + "/frame.html",
                               "<html><head><title>Frame</title></head><body><p>A "
                               "frame.</body></html>\n");
        testsupport::WriteFile(root + "/select.html", SelectPage(100000));
        testsupport::WriteFile(root + "/inputs.html", InputsPage(20000));
        testsupport::WriteFile(root + "/inputs5000.html", InputsPage(5000));
        testsupport::WriteFile(root + "/inputs30000.html", InputsPage(30000));
        testsupport::WriteFile(root + "/frames42.html", FramesPage(7, 6));
        testsupport::WriteFile(root + "/frames900.html", FramesPage(30, 30));
        testsupport::WriteFile(root + "/frames3600.html", FramesPage(60, 60));
        testsupport::WriteFile(root + "/frames100000.html", FramesPage(1, 100000));
        testsupport::WriteFile(root + "/nested.html", NestedPage(100, 1000));
        testpeers::Own(web.dir.path);
        if (x.ok()) display = XOpenDisplay(x.name().c_str());
        XSetErrorHandler(IgnoreXError);
        input = std::make_unique<bench::FakeInput>(display);
        ok = display != nullptr && input->ok();
    }
    ~Stage() {
        if (display) XCloseDisplay(display);
    }
    std::string FramesLog() const { return web.dir.path + "/frames.log"; }
    // The frames the server has been asked for so far.
    long FramesFetched() const {
        const std::string log = testsupport::ReadFile(FramesLog());
        return static_cast<long>(std::count(log.begin(), log.end(), '\n'));
    }
    std::string Url(const std::string &page) const {
        return "http://127.0.0.1:" + std::to_string(web.port) + "/p/" + page;
    }
    // The X server's CPU time so far, in seconds.
    double ServerCpu() const { return x.pid() > 0 ? CpuNanoseconds(x.pid()) / 1e9 : 0; }
    // The mapped top-level window of the program's class, or 0.
    Window ProgramWindow(const char *klass) const {
        Window root, parent, *children = nullptr, found = 0;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; i++) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable ||
                a.width < 100 || a.height < 100)
                continue;
            XClassHint hint = {};
            if (XGetClassHint(display, children[i], &hint)) {
                if (hint.res_class && strcasecmp(hint.res_class, klass) == 0) found = children[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        XFree(children);
        return found;
    }
    std::string Title(Window window) const {
        char *name = nullptr;
        std::string title;
        if (XFetchName(display, window, &name) && name) title = name;
        XFree(name);
        return title;
    }
};

Stage &TheStage() {
    static Stage stage;
    return stage;
}

// How a program is driven.
struct Kind {
    std::string name, program, klass;
    bool ours;
    const char *quitKey;
    // Where a click puts the keys in the URL field, and the keys that then
    // select what it holds.
    int urlX, urlY;
    const char *selectKeys;
};

// The moment an event was sent: the clock, and the processor time so far of
// the program and of the X server.
struct Mark {
    long long us;
    long long cpuNs;
    double serverCpu;
};

struct Run {
    Kind kind;
    Stage &stage;
    pid_t pid = -1;
    Window window = 0;
    testsupport::TempDir home{"ostrel-bigpages"};
    long long limitUs;
    const char *geometry = nullptr;  // ours: -geometry

    Run(const Kind &k, Stage &s) : kind(k), stage(s) {
        const char *limit = getenv("OSTREL_BENCH_LIMIT_S");
        limitUs = (limit && *limit ? atoll(limit) : 120) * 1000000LL;
    }
    ~Run() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    // Now, just before an event is sent.
    Mark Now() const { return {NowUs(), pid > 0 ? CpuNanoseconds(pid) : 0, stage.ServerCpu()}; }
    bool Start() {
        const std::string url = stage.Url("small.html");
        pid = fork();
        if (pid == 0) {
            setenv("HOME", home.path.c_str(), 1);
            setenv("DISPLAY", stage.x.name().c_str(), 1);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (kind.ours) {
                setenv("OSTREL_HOME", (std::string(OSTREL_BINARY_DIR) + "/share").c_str(), 1);
                if (geometry)
                    execl(kind.program.c_str(), kind.program.c_str(), "-geometry", geometry, "-url",
                          url.c_str(), (char *)nullptr);
                execl(kind.program.c_str(), kind.program.c_str(), "-url", url.c_str(),
                      (char *)nullptr);
            } else {
                execlp(kind.program.c_str(), kind.program.c_str(), url.c_str(), (char *)nullptr);
            }
            _exit(127);
        }
        const Mark start = {NowUs(), 0, stage.ServerCpu()};
        while (!(window = stage.ProgramWindow(kind.klass.c_str())) &&
               NowUs() - start.us < 30000000 && waitpid(pid, nullptr, WNOHANG) == 0)
            usleep(20000);
        if (!window) return false;
        return Wait("Small", start) >= 0;
    }
    // Ours names the window by the page's title; the peers add their names.
    bool Titled(const std::string &title) {
        const std::string now = stage.Title(window);
        return kind.ours ? now == title : now.find(title) != std::string::npos;
    }
    // The Stop button of our tool bar is red while anything loads.
    bool Stopping() {
        XImage *image = XGetImage(stage.display, window, 407, 53, 1, 1, AllPlanes, ZPixmap);
        if (!image) return true;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const unsigned red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff;
        return red > 150 && green < 100;
    }
    // Waits until the window's title is `title`, ours has no load left, and
    // the program and the X server have been quiet for 300 ms (neither
    // running nor waiting for a processor); the time from `from` to the end
    // of their last busy 5 ms step, in microseconds, and the program's CPU
    // time since `from` in *cpu; -1 past the limit.
    long long Wait(const std::string &title, const Mark &from, double *cpu = nullptr) {
        constexpr size_t kStepUs = 5000, kQuietSteps = 60;
        // The X server works for the program alone: a program that waits
        // for it is not done.
        bench::QuietWatch watch(pid, stage.x.pid(), kQuietSteps);
        bool shown = false;
        for (int step = 0; NowUs() - from.us < limitUs && waitpid(pid, nullptr, WNOHANG) == 0;
             step++) {
            const bool quiet = watch.Sample();
            if (!shown && step % 4 == 0) shown = Titled(title) && (!kind.ours || !Stopping());
            if (shown && quiet) {
                if (cpu) *cpu = (CpuNanoseconds(pid) - from.cpuNs) / 1e9;
                return std::max(0LL, watch.LastBusyUs() - from.us);
            }
            usleep(kStepUs);
        }
        return -1;
    }
    // Waits, within the limit, until the program and the X server have been
    // quiet for 100 ms.
    void Settle() {
        bench::QuietWatch watch(pid, stage.x.pid(), 20);
        for (const long long start = NowUs(); NowUs() - start < limitUs && !watch.Sample();)
            usleep(5000);
    }
    // Types the URL into the program's URL field and asks for it; the
    // moment just before the Return was sent.
    Mark Open(const std::string &url) {
        stage.input->MoveTo(window, kind.urlX, kind.urlY);
        stage.input->Click();
        stage.input->Keys(kind.selectKeys);
        stage.input->Type(url);
        const Mark at = Now();
        stage.input->Keys("Return");
        return at;
    }
    Mark Back() {
        stage.input->MoveTo(window, 400, 300);
        const Mark at = Now();
        stage.input->Keys("ctrl+b");
        return at;
    }
    // Quits with the program's key; microseconds until it ended, -1 past
    // the limit.
    long long Quit() {
        stage.input->MoveTo(window, 400, 300);
        const long long at = NowUs();
        stage.input->Keys(kind.quitKey);
        while (NowUs() - at < limitUs) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return NowUs() - at;
            }
            usleep(5000);
        }
        return -1;
    }
};

// The figures of one program over the iterations.
struct Figures {
    std::map<std::string, std::vector<double>> values;
    void Add(const std::string &name, double value) { values[name].push_back(value); }
};

// One pass of a program over a page: show, leave, back (ours) and quit.
// False when the program could not be started.
bool Pass(const Kind &kind, Stage &stage, const std::string &page, const std::string &title,
          Figures *figures, const char *geometry = nullptr) {
    Run run(kind, stage);
    run.geometry = geometry;
    if (!run.Start()) return false;
    const double limitMs = run.limitUs / 1000.0;
    auto phase = [&](const char *name, const Mark &at, const std::string &wanted) {
        double cpu = 0;
        const long long took = run.Wait(wanted, at, &cpu);
        figures->Add(std::string(name) + "_ms", took < 0 ? limitMs : took / 1000.0);
        figures->Add(std::string(name) + "_cpu_s", took < 0 ? limitMs / 1000 : cpu);
        figures->Add(std::string(name) + "_server_cpu_s", stage.ServerCpu() - at.serverCpu);
        return took >= 0;
    };
    const long fetched = stage.FramesFetched();
    const bool shown = phase("show", run.Open(stage.Url(page)), title);
    figures->Add("show_fetched", stage.FramesFetched() - fetched);
    if (!shown) return true;
    if (!phase("leave", run.Open(stage.Url("small.html")), "Small")) return true;
    if (kind.ours) {
        if (!phase("back", run.Back(), title)) return true;
    } else if (!phase("again", run.Open(stage.Url(page)), title)) {
        return true;
    }
    const double server = stage.ServerCpu();
    const long long quit = run.Quit();
    figures->Add("quit_ms", quit < 0 ? limitMs : quit / 1000.0);
    figures->Add("quit_server_cpu_s", stage.ServerCpu() - server);
    return true;
}

std::vector<Kind> Programs(const char *peer, const char *peerClass) {
    const Kind ours = {"ostrel", bench::OurProgram(), "Ostrel", true, "ctrl+x", 400,
                       92,       "End shift+Home"};
    std::vector<Kind> kinds = {ours};
    if (const char *baseline = getenv("OSTREL_BASELINE"); baseline && *baseline) {
        kinds.push_back(ours);
        kinds.back().name = "baseline";
        kinds.back().program = baseline;
    }
    const char *alone = getenv("OSTREL_BENCH_ALONE");
    if (peer && !(alone && *alone) &&
        system((std::string("command -v ") + peer + " >/dev/null").c_str()) == 0) {
        const bool dillo = std::string(peer) == "dillo";
        kinds.push_back({peer, peer, peerClass, false, "ctrl+q", dillo ? 400 : 460, dillo ? 33 : 20,
                         dillo ? "ctrl+l" : "ctrl+a"});
    }
    return kinds;
}

void Report(benchmark::State &state, const std::vector<Kind> &kinds,
            const std::vector<Figures> &figures) {
    for (size_t i = 0; i < kinds.size(); i++)
        for (const auto &[name, values] : figures[i].values) {
            std::string key = kinds[i].name + "_" + name;
            std::replace(key.begin(), key.end(), '-', '_');
            state.counters[key] = Median(values);
        }
}

// A larger page only shown, then quit: its show_ms and show_cpu_s.
bool ShowOnce(const Kind &kind, Stage &stage, const std::string &page, const std::string &title,
              Figures *figures) {
    Run run(kind, stage);
    if (!run.Start()) return false;
    double cpu = 0;
    const Mark at = run.Open(stage.Url(page));
    const long long took = run.Wait(title, at, &cpu);
    figures->Add("show_ms", took < 0 ? run.limitUs / 1000.0 : took / 1000.0);
    figures->Add("show_cpu_s", took < 0 ? run.limitUs / 1e6 : cpu);
    figures->Add("show_server_cpu_s", stage.ServerCpu() - at.serverCpu);
    if (took >= 0) run.Quit();
    return true;
}

// A page shown by ours, the baseline and the peer in turn in every
// iteration, the one that goes first alternating, so that the load of the
// machine falls on all alike. With `larger` (a page of twice the controls),
// each also shows that one in each iteration, and `ratioName` is the median
// of the ratios of the two show times (and CPU times) of an iteration.
void Page(benchmark::State &state, const std::string &page, const std::string &title,
          const char *peer, const char *peerClass, const char *larger = nullptr,
          const char *largerName = nullptr, const char *ratioName = nullptr,
          const char *geometry = nullptr) {
    Stage &stage = TheStage();
    if (!stage.ok) {
        state.SkipWithError("no X server, no XTEST or no web server");
        return;
    }
    const std::vector<Kind> kinds = Programs(peer, peerClass);
    std::vector<Figures> figures(kinds.size()), large(kinds.size());
    std::vector<std::vector<double>> ratios(kinds.size()), cpuRatios(kinds.size()),
        bothRatios(kinds.size());
    int round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < kinds.size(); k++) {
            const size_t i = round % 2 ? kinds.size() - 1 - k : k;
            if (!Pass(kinds[i], stage, page, title, &figures[i],
                      kinds[i].ours ? geometry : nullptr) ||
                (larger && !ShowOnce(kinds[i], stage, larger, title, &large[i]))) {
                state.SkipWithError((kinds[i].name + " did not start").c_str());
                return;
            }
            if (larger) {
                auto &small = figures[i].values, &big = large[i].values;
                ratios[i].push_back(big["show_ms"].back() / small["show_ms"].back());
                cpuRatios[i].push_back(big["show_cpu_s"].back() / small["show_cpu_s"].back());
                bothRatios[i].push_back(
                    (big["show_cpu_s"].back() + big["show_server_cpu_s"].back()) /
                    (small["show_cpu_s"].back() + small["show_server_cpu_s"].back()));
            }
        }
        round++;
        state.SetIterationTime(figures[0].values["show_ms"].back() / 1000.0);
    }
    Report(state, kinds, figures);
    if (!larger) return;
    std::vector<Kind> named = kinds;
    for (size_t i = 0; i < kinds.size(); i++) {
        named[i].name += std::string("_") + largerName;
        std::string key = kinds[i].name + "_" + ratioName;
        std::replace(key.begin(), key.end(), '-', '_');
        state.counters[key] = Median(ratios[i]);
        state.counters[key + "_cpu"] = Median(cpuRatios[i]);
        state.counters[key + "_both"] = Median(bothRatios[i]);
    }
    Report(state, named, large);
}

void Select(benchmark::State &state) { Page(state, "select.html", "Options", "dillo", "Dillo"); }
void Inputs(benchmark::State &state) {
    Page(state, "inputs.html", "Fields", "dillo", "Dillo", "inputs30000.html", "30000",
         "fields_ratio");
}
void FewFrames(benchmark::State &state) {
    Page(state, "frames42.html", "Frames", "netsurf-gtk", "Netsurf-gtk", nullptr, nullptr, nullptr,
         "1000x740");
}
void CutFrameset(benchmark::State &state) {
    Page(state, "frames100000.html", "Frames", "netsurf-gtk", "Netsurf-gtk");
}

// 900 and 3,600 frames in turn; frames_ratio is the median of the ratios of
// the two show times of each iteration (the goal: at most 4.5).
void Frames(benchmark::State &state) {
    Stage &stage = TheStage();
    if (!stage.ok) {
        state.SkipWithError("no X server, no XTEST or no web server");
        return;
    }
    const std::vector<Kind> kinds = Programs("netsurf-gtk", "Netsurf-gtk");
    std::vector<Figures> small(kinds.size()), large(kinds.size());
    std::vector<std::vector<double>> ratios(kinds.size());
    for (auto _ : state) {
        for (size_t i = 0; i < kinds.size(); i++) {
            if (!Pass(kinds[i], stage, "frames900.html", "Frames", &small[i]) ||
                !Pass(kinds[i], stage, "frames3600.html", "Frames", &large[i])) {
                state.SkipWithError((kinds[i].name + " did not start").c_str());
                return;
            }
            ratios[i].push_back(large[i].values["show_ms"].back() /
                                small[i].values["show_ms"].back());
        }
        state.SetIterationTime(large[0].values["show_ms"].back() / 1000.0);
    }
    std::vector<Kind> named900 = kinds, named3600 = kinds;
    for (size_t i = 0; i < kinds.size(); i++) {
        named900[i].name += "_900";
        named3600[i].name += "_3600";
        std::string key = kinds[i].name + "_frames_ratio";
        std::replace(key.begin(), key.end(), '-', '_');
        state.counters[key] = Median(ratios[i]);
    }
    Report(state, named900, small);
    Report(state, named3600, large);
}

// Ours alone (and the baseline) on 5,000, 20,000 and 30,000 fields and on
// 900 and 3,600 frames, each shown once per iteration in a program of its
// own: the cost per control and per frame, as processor time of the
// program (cpu_us_per) and wall time (wall_us_per), and the ratio of the
// largest page's cost per item to the smallest's (the goal: at most 1.2).
void Scale(benchmark::State &state) {
    Stage &stage = TheStage();
    if (!stage.ok) {
        state.SkipWithError("no X server, no XTEST or no web server");
        return;
    }
    struct Load {
        const char *name, *page, *title;
        int items;
    };
    const Load loads[] = {{"fields5000", "inputs5000.html", "Fields", 5000},
                          {"fields20000", "inputs.html", "Fields", 20000},
                          {"fields30000", "inputs30000.html", "Fields", 30000},
                          {"frames900", "frames900.html", "Frames", 900},
                          {"frames3600", "frames3600.html", "Frames", 3600}};
    const std::vector<Kind> kinds = Programs(nullptr, nullptr);
    std::vector<Figures> figures(kinds.size());
    for (auto _ : state) {
        double total = 0;
        for (size_t i = 0; i < kinds.size(); i++)
            for (const Load &load : loads) {
                Run run(kinds[i], stage);
                if (!run.Start()) {
                    state.SkipWithError((kinds[i].name + " did not start").c_str());
                    return;
                }
                double cpu = 0;
                const long long took = run.Wait(load.title, run.Open(stage.Url(load.page)), &cpu);
                const double us = took < 0 ? run.limitUs : took;
                if (took < 0) cpu = run.limitUs / 1e6;
                figures[i].Add(std::string(load.name) + "_cpu_us_per", cpu * 1e6 / load.items);
                figures[i].Add(std::string(load.name) + "_wall_us_per", us / load.items);
                if (i == 0) total += us / 1e6;
                run.Quit();
            }
        state.SetIterationTime(total);
    }
    Report(state, kinds, figures);
    for (size_t i = 0; i < kinds.size(); i++) {
        auto &v = figures[i].values;
        auto ratio = [&](const char *large, const char *small, const char *what) {
            const double s = Median(v[std::string(small) + "_" + what]);
            return s > 0 ? Median(v[std::string(large) + "_" + what]) / s : -1;
        };
        state.counters[kinds[i].name + "_fields_cpu_ratio"] =
            ratio("fields30000", "fields5000", "cpu_us_per");
        state.counters[kinds[i].name + "_fields_wall_ratio"] =
            ratio("fields30000", "fields5000", "wall_us_per");
        state.counters[kinds[i].name + "_frames_cpu_ratio"] =
            ratio("frames3600", "frames900", "cpu_us_per");
        state.counters[kinds[i].name + "_frames_wall_ratio"] =
            ratio("frames3600", "frames900", "wall_us_per");
    }
}

// Processes that keep every processor busy while they live.
struct Hog {
    std::vector<pid_t> pids;
    Hog() {
        const char *more = getenv("OSTREL_BENCH_HOG");
        const long per = more && *more ? std::max(1, atoi(more)) : 1;
        const long count = sysconf(_SC_NPROCESSORS_ONLN) * per;
        for (long i = 0; i < count; i++) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (volatile unsigned long n = 0;; n++) {}
            }
            if (pid > 0) pids.push_back(pid);
        }
    }
    ~Hog() {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
};

// Ours on the page beside the hog: Stop once the page's title shows, then
// (afresh) a typed URL once it shows again.
void Busy(benchmark::State &state, const std::string &page) {
    Stage &stage = TheStage();
    if (!stage.ok) {
        state.SkipWithError("no X server, no XTEST or no web server");
        return;
    }
    const Kind ours = Programs(nullptr, nullptr)[0];
    Figures figures;
    Hog hog;
    for (auto _ : state) {
        Run run(ours, stage);
        // As large as the screen allows: the more frames, the more work.
        run.geometry = "1000x740";
        if (!run.Start()) {
            state.SkipWithError("ostrel did not start");
            return;
        }
        const Mark asked = run.Open(stage.Url(page));
        while (!run.Titled("Frames") && !run.Titled("Fields") && NowUs() - asked.us < run.limitUs)
            usleep(5000);
        // Stop while the page still loads, then a URL typed (the URL field
        // takes one once the window's loads have ended).
        stage.input->MoveTo(run.window, 414, 53);
        long long at = NowUs(), took = -1;
        stage.input->Click();
        while (took < 0 && NowUs() - at < run.limitUs) {
            if (!run.Stopping()) took = NowUs() - at;
            else usleep(5000);
        }
        figures.Add("stop_ms", took < 0 ? run.limitUs / 1000.0 : took / 1000.0);
        // As a user sees the page stop before typing: the program puts the
        // stopped page's address back into the URL field as it finishes, and
        // keys sent before then would be typed into that.
        run.Settle();
        at = run.Open(stage.Url("small.html")).us;
        took = -1;
        while (took < 0 && NowUs() - at < run.limitUs) {
            if (run.Titled("Small")) took = NowUs() - at;
            else usleep(5000);
        }
        figures.Add("url_ms", took < 0 ? run.limitUs / 1000.0 : took / 1000.0);
        state.SetIterationTime(
            std::max(figures.values["stop_ms"].back(), figures.values["url_ms"].back()) / 1000.0);
    }
    Report(state, {ours}, {figures});
}

void BusyGrid(benchmark::State &state) { Busy(state, "frames3600.html"); }
void BusyNested(benchmark::State &state) { Busy(state, "nested.html"); }
void BusyForm(benchmark::State &state) { Busy(state, "inputs.html"); }

BENCHMARK(Select)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Inputs)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(FewFrames)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Frames)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Scale)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(CutFrameset)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BusyGrid)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BusyNested)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BusyForm)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
