// The browser program on framesets too large for its window, driven with
// xdotool as a user would: every list of rows and of columns keeps only the
// panes of a usable size its window has room for, and only their frames
// are asked for; the note saying so has a strip of its own and fits the
// window; widened to show every frame, the window no longer says it cuts
// them; made larger and its first size again, it has the panes of a fresh
// layout; resized again and again beside processor hogs, it answers a typed
// URL and Stop.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "include/rect.h"
#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "testing/screentext.h"
#include "testing/xserver.h"

namespace {

using browsertest::WaitFor;

const int kStopX = 407, kStopY = 53;
// A sanitizer build on a loaded machine takes many times what a user sees.
const int kWaitMs = 10 * 60 * 1000;
const char kLabelFont[] = "-*-helvetica-bold-r-*-*-*-120-*-*-*-*-iso8859-*";
const char kStatusFont[] = "-*-helvetica-medium-r-normal-*-14-*-*-*-*-*-iso8859-1";

// python3's HTTP server, writing the path of every request to a file, one
// a line:
//   /small: a small page titled "Small";
//   /cols?N: a frameset of N columns of frames /frame?1 to /frame?N;
//   /grid?CxR: a frameset of C columns and R rows of frames;
//   /nest?AxBxCxD: framesets of A rows, each of B columns, each of C rows,
//     each of D columns of frames /frame?n;
//   /held...: any of them, its last end tag held back until the file
//     "release" is made.
struct PageServer : testpeers::PythonHttpServer {
    bool Start() {
        return PythonHttpServer::Start(R"PY(
import http.server, os, sys, time
root, port = sys.argv[1], int(sys.argv[2])
def stars(n):
    return ','.join(['*'] * n)
def nest(sizes, rows=True):
    if not sizes:
        return '<frame src="/frame?n">'
    return ('<frameset %s="%s">' % ('rows' if rows else 'cols', stars(sizes[0])) +
            nest(sizes[1:], not rows) * sizes[0] + '</frameset>')
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(root + '/requests', 'a') as log:
            log.write(self.path + '\n')
        path, _, query = self.path.partition('?')
        held = path.startswith('/held')
        path = '/' + path[5:] if held else path
        if path == '/small':
            body = '<title>Small</title><p>A small page.'
        elif path == '/cols':
            n = int(query)
            body = ('<title>Frames</title><frameset cols="%s">' % stars(n) +
                    ''.join('<frame src="/frame?%d">' % i for i in range(1, n + 1)) +
                    '</frameset>')
        elif path == '/grid':
            columns, rows = (int(n) for n in query.split('x'))
            body = ('<title>Frames</title><frameset cols="%s" rows="%s">' %
                    (stars(columns), stars(rows)) +
                    ''.join('<frame src="/frame?%d">' % i for i in range(1, columns * rows + 1)) +
                    '</frameset>')
        elif path == '/nest':
            body = '<title>Frames</title>' + nest([int(n) for n in query.split('x')])
        elif path == '/frame':
            body = '<title>Frame</title><p>Frame %s.' % query
        else:
            self.send_error(404)
            return
        data, rest = body.encode(), b''
        if held:
            data, rest = data[:-len('</frameset>')], data[-len('</frameset>'):]
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        if not held:
            self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        if held:
            for _ in range(6000):
                if os.path.exists(root + '/release'):
                    break
                time.sleep(0.05)
            self.wfile.write(rest)
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
Server(('127.0.0.1', port), Handler).serve_forever()
)PY");
    }
    // The requests whose path begins with `prefix`.
    int Requests(const std::string &prefix) const {
        const std::string log = testsupport::ReadFile(dir.path + "/requests");
        int count = 0;
        for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
            count += log.compare(at, prefix.size(), prefix) == 0;
        return count;
    }
};

// stress-ng keeping every processor busy while it lives.
struct StressNg {
    pid_t pid = -1;
    StressNg() {
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const std::string cpus = std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
            execlp("stress-ng", "stress-ng", "--cpu", cpus.c_str(), "--timeout", "900", "--quiet",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~StressNg() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

class BrowserFrames : public browsertest::SharedScreenTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(display_->ok());
        ASSERT_TRUE(pages_.Start());
    }
    std::string Xdo(const std::string &arguments) {
        return browsertest::Xdo(display_->name(), arguments);
    }
    void Start(browsertest::Program *browser) {
        window_ = browsertest::BrowserWindow(display_->name());
        ASSERT_FALSE(window_.empty()) << browser->Err();
        ASSERT_TRUE(Shows("Small")) << Name() << browser->Err();
    }
    std::string Name() { return browsertest::WindowName(display_->name(), window_); }
    bool Shows(const std::string &name) {
        return WaitFor([&] { return Name() == name; }, kWaitMs);
    }
    bool ScreenShows(const std::string &font, const std::string &text, bool shown = true) {
        return WaitFor(
            [&] { return testsupport::ScreenShowsText(display_->name(), font, text) == shown; },
            kWaitMs);
    }
    // Whether the tool bar's Stop button shows its red sign: a load is under
    // way.
    bool Loading() {
        const std::string pixel =
            testsupport::RunCommand("env DISPLAY=" + display_->name() + " import -window " +
                                        window_ + " -crop 1x1+" + std::to_string(kStopX) + "+" +
                                        std::to_string(kStopY) + " -depth 8 rgb:- | od -An -tu1",
                                    120);
        int red = 0, green = 0, blue = 0;
        return std::sscanf(pixel.c_str(), "%d %d %d", &red, &green, &blue) == 3 && red > 150 &&
               green < 100;
    }
    void Open(const std::string &url) {
        EXPECT_TRUE(browsertest::OpenUrl(display_->name(), window_, url)) << url;
    }
    void Resize(int width, int height) {
        Xdo("windowsize " + window_ + " " + std::to_string(width) + " " + std::to_string(height));
    }
    void Screenshot(const std::string &name) {
        browsertest::Screenshot(display_->name(), "root", "html/view/screenshots", name);
    }

    browsertest::BrowserHome home_;
    PageServer pages_;
    std::string window_;
};

// 30 columns in a window 1000 wide: 9 panes of about a hundred pixels fit,
// and only their frames are asked for. Made 400 x 300, the window keeps 3,
// and the note saying so, in two lines, fits it whole.
TEST_F(BrowserFrames, EachListKeepsTheUsablePanesItsWindowHasRoomForAndTheNoteFits) {
    browsertest::Program browser(home_, display_->name(),
                                 {"-geometry", "1000x800", "-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    Open(pages_.Url("cols?30"));
    ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
    EXPECT_TRUE(ScreenShows(kLabelFont, "shows 9 of its 30 frames.")) << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    EXPECT_EQ(pages_.Requests("/frame?"), 9);
    EXPECT_EQ(pages_.Requests("/frame?9"), 1);
    EXPECT_EQ(pages_.Requests("/frame?10"), 0);
    Screenshot("frames-cut-columns");
    Resize(400, 300);
    EXPECT_TRUE(ScreenShows(kLabelFont, "Frameset cut: the window shows 3 of its 30"))
        << browser.Err();
    EXPECT_TRUE(ScreenShows(kLabelFont, "frames.")) << browser.Err();
    Screenshot("frames-cut-small-window");
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// Widened to give all of 12 columns a usable pane, the window asks for the
// frames it cut and the status line no longer says it cuts them.
TEST_F(BrowserFrames, AWindowWidenedToShowEveryFrameNoLongerSaysItCutsThem) {
    // The window's foot, where the status line is, stays on the test's
    // screen.
    browsertest::Program browser(home_, display_->name(),
                                 {"-geometry", "700x500", "-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    Open(pages_.Url("cols?12"));
    ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
    ASSERT_TRUE(ScreenShows(kStatusFont, "of its 12 frames.")) << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    EXPECT_LT(pages_.Requests("/frame?"), 12);
    Resize(1275, 500);
    EXPECT_TRUE(WaitFor([&] { return pages_.Requests("/frame?") == 12; }, kWaitMs))
        << pages_.Requests("/frame?") << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    EXPECT_TRUE(ScreenShows(kStatusFont, "Frameset cut", false)) << browser.Err();
    EXPECT_TRUE(ScreenShows(kLabelFont, "Frameset cut", false)) << browser.Err();
    Screenshot("frames-widened");
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// The panes of the framesets in a window: the child windows of the
// document area that hold the frames, by their place in the browser's
// window; the frames' windows the layout gave no room (a dimension of one
// pixel, the least a window has) apart.
struct Panes {
    std::vector<RECT> shown;       // left, right, top, bottom in the window
    std::vector<std::string> cut;  // window ids
    bool operator==(const Panes &other) const {
        return shown.size() == other.shown.size() &&
               std::equal(shown.begin(), shown.end(), other.shown.begin(),
                          [](const RECT &a, const RECT &b) { return RECT_Equal(&a, &b); });
    }
};

std::string Describe(const Panes &panes) {
    std::string text = std::to_string(panes.shown.size()) + " panes:";
    for (const RECT &r : panes.shown)
        text += " " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) +
                "+" + std::to_string(r.left) + "+" + std::to_string(r.top);
    return text + "; " + std::to_string(panes.cut.size()) + " cut";
}

// From xwininfo's tree of the browser's window, whose children are indented
// three blanks more than their parent: the window with the most children
// is the document area, and each child with children of its own is a
// frame's.
Panes PanesOf(const std::string &display, const std::string &window) {
    const std::string tree =
        testsupport::RunCommand("env DISPLAY=" + display + " xwininfo -tree -id " + window, 120);
    const std::string top =
        testsupport::RunCommand("env DISPLAY=" + display + " xwininfo -id " + window, 120);
    int topX = 0, topY = 0;
    const size_t ax = top.find("Absolute upper-left X:"), ay = top.find("Absolute upper-left Y:");
    if (ax != std::string::npos) topX = atoi(top.c_str() + ax + 22);
    if (ay != std::string::npos) topY = atoi(top.c_str() + ay + 22);
    struct Line {
        size_t indent;
        std::string id;
        int w, h, x, y;
    };
    std::vector<Line> lines;
    std::istringstream in(tree);
    for (std::string text; std::getline(in, text);) {
        const size_t at = text.find("0x");
        const size_t paren = text.find("):");
        if (at == std::string::npos || paren == std::string::npos ||
            text.find("Window id") != std::string::npos ||
            text.find("window id") != std::string::npos)
            continue;
        Line line{at, text.substr(at, text.find(' ', at) - at), 0, 0, 0, 0};
        int rx = 0, ry = 0;
        if (std::sscanf(text.c_str() + paren + 2, " ()  %dx%d+%d+%d +%d+%d", &line.w, &line.h, &rx,
                        &ry, &line.x, &line.y) == 6)
            lines.push_back(line);
    }
    size_t area = lines.size(), most = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        size_t children = 0;
        for (size_t j = i + 1; j < lines.size() && lines[j].indent > lines[i].indent; j++)
            children += lines[j].indent == lines[i].indent + 3;
        if (children > most) {
            most = children;
            area = i;
        }
    }
    Panes panes;
    for (size_t j = area + 1; j < lines.size() && lines[j].indent > lines[area].indent; j++) {
        const Line &l = lines[j];
        // A frame's window holds its view's widgets; the cut note holds
        // none.
        const bool holds = j + 1 < lines.size() && lines[j + 1].indent > l.indent;
        if (l.indent != lines[area].indent + 3 || !holds) continue;
        if (l.w <= 1 || l.h <= 1) panes.cut.push_back(l.id);
        else
            panes.shown.push_back(RECT{l.x - topX, l.x - topX + l.w, l.y - topY, l.y - topY + l.h});
    }
    std::sort(panes.shown.begin(), panes.shown.end(), [](const RECT &a, const RECT &b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return panes;
}

// Beside stress-ng on every processor, framesets of framesets resized again
// and again, as a window's edge is dragged, whole and while still
// arriving, leave Stop and a typed URL answered.
TEST_F(BrowserFrames, BesideStressNgResizedFramesetsAnswerStopAndATypedUrl) {
    browsertest::Program browser(home_, display_->name(),
                                 {"-geometry", "1000x800", "-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    StressNg hog;
    ASSERT_GT(hog.pid, 0);
    auto drag = [&] {
        for (int i = 1; i <= 5; i++) {
            Resize(1000 + i * 54, 800 + i * 42);
            Resize(1270 - i * 50, 1010 - i * 40);
        }
        Resize(1270, 1010);
    };
    for (const char *page : {"nest?10x10x10x10", "grid?60x60", "nest?2x40"}) {
        SCOPED_TRACE(page);
        Resize(1000, 800);
        Open(pages_.Url(page));
        ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
        drag();
        Open(pages_.Url("small?after"));
        ASSERT_TRUE(Shows("Small")) << Name() << browser.Err();
    }
    // Still arriving: Stop ends its load.
    Resize(1000, 800);
    Open(pages_.Url("heldnest?10x10x10x10"));
    ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
    drag();
    Xdo("mousemove --window " + window_ + " " + std::to_string(kStopX + 7) + " " +
        std::to_string(kStopY) + " click 1");
    EXPECT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
    Screenshot("frames-stopped-after-resizes");
    testsupport::WriteFile(pages_.dir.path + "/release", "");
    Open(pages_.Url("small?last"));
    EXPECT_TRUE(Shows("Small")) << Name() << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A grid of frames and a frameset of framesets, made larger and then
// their first size again, have the panes of a fresh layout at that size,
// none below the least usable size; the frames cut again show nothing, and
// every pane shows its page's text.
TEST_F(BrowserFrames, AFramesetResizedOutAndBackHasTheFreshLayoutsPanes) {
    browsertest::Program browser(home_, display_->name(),
                                 {"-geometry", "1000x800", "-url", pages_.Url("small")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    for (const char *page : {"grid?60x60", "nest?10x10x10x10"}) {
        SCOPED_TRACE(page);
        Resize(1000, 800);
        Open(pages_.Url(page));
        ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
        ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
        const Panes fresh = PanesOf(display_->name(), window_);
        ASSERT_GE(fresh.shown.size(), 80u) << Describe(fresh);
        EXPECT_TRUE(fresh.cut.empty()) << Describe(fresh);
        Resize(1270, 1010);
        ASSERT_TRUE(WaitFor(
            [&] { return PanesOf(display_->name(), window_).shown.size() > fresh.shown.size(); },
            kWaitMs))
            << browser.Err();
        ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
        Resize(1000, 800);
        Panes again;
        // The layout at the first size again; a minute is far more than it
        // takes.
        EXPECT_TRUE(WaitFor(
            [&] {
                again = PanesOf(display_->name(), window_);
                return again == fresh;
            },
            60 * 1000))
            << "fresh: " << Describe(fresh) << "\nagain: " << Describe(again);
        ASSERT_TRUE(WaitFor([&] { return !Loading(); }, kWaitMs)) << browser.Err();
        again = PanesOf(display_->name(), window_);
        for (const RECT &pane : again.shown) {
            EXPECT_GE(pane.right - pane.left, 96) << Describe(again);
            EXPECT_GE(pane.bottom - pane.top, 56) << Describe(again);
        }
        // The frames loaded at the larger size and cut again are not seen.
        EXPECT_FALSE(again.cut.empty());
        for (const std::string &id : again.cut)
            EXPECT_NE(testsupport::RunCommand(
                          "env DISPLAY=" + display_->name() + " xwininfo -id " + id, 120)
                          .find("IsUnMapped"),
                      std::string::npos)
                << id;
        Screenshot(std::string("frames-resized-back-") + (page[0] == 'g' ? "grid" : "nest"));
        // Every pane shows its page's words: black pixels inside it.
        const std::string picture = testsupport::RunCommand(
            "env DISPLAY=" + display_->name() + " import -window " + window_ + " -depth 8 ppm:-",
            120);
        int width = 0, height = 0, maximum = 0, header = 0;
        ASSERT_EQ(std::sscanf(picture.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &header),
                  3);
        const std::string pixels = picture.substr(size_t(header) + 1);
        ASSERT_EQ(pixels.size(), size_t(width) * size_t(height) * 3);
        for (const RECT &pane : again.shown) {
            int dark = 0;
            for (int y = pane.top; y < pane.bottom && y < height; y++)
                for (int x = pane.left; x < pane.right && x < width; x++) {
                    const unsigned char *p =
                        reinterpret_cast<const unsigned char *>(pixels.data()) +
                        (size_t(y) * size_t(width) + size_t(x)) * 3;
                    dark += p[0] + p[1] + p[2] < 60;
                }
            EXPECT_GT(dark, 20) << "no text in the pane at " << pane.left << "," << pane.top;
        }
    }
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

}  // namespace
