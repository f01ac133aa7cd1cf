// The whole browser on real documentation pages served over HTTP, their
// pictures arriving late and some failing, in a 1024x768 window: at the top
// and after each of three Page Downs (or to the end), the document area
// holds text, and two screens down it equals what a full layout of the same
// document shows (the window resized away and back).
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "shell/startup_test_support.h"
#include "testing/corpus.h"
#include "testing/python.h"
#include "testing/xserver.h"

namespace {

using browsertest::BrowserHome;
using browsertest::Program;
using browsertest::WaitFor;

// Serves /usr/share/doc; a picture is answered after a delay, and every
// other one fails.
const char kServer[] = R"PY(
import http.server, os, sys, threading, time, zlib
port, state = int(sys.argv[1]), sys.argv[2]
lock, busy = threading.Lock(), [0]
def note(change):
    # The answers under way and when the count last changed, for the test
    # to wait until the browser has nothing left to fetch.
    with lock:
        busy[0] += change
        with open(state + '.new', 'w') as f:
            f.write('%d %f\n' % (busy[0], time.monotonic()))
        os.replace(state + '.new', state)
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory='/usr/share/doc', **kwargs)
    def do_GET(self):
        note(1)
        try:
            path = self.path.split('?')[0].lower()
            if path.endswith(('.png', '.gif', '.jpg', '.jpeg', '.svg')):
                time.sleep(0.3)
                if zlib.crc32(path.encode()) % 2:
                    self.send_error(404)
                    return
            return super().do_GET()
        finally:
            note(-1)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY";

// The pages: two long chapters with pictures, then a few of the corpus.
std::vector<std::string> SamplePages() {
    std::vector<std::string> pages;
    for (const char *path : {"/usr/share/doc/debian-reference-common/docs/ch01.en.html",
                             "/usr/share/doc/python3-doc/html/library/os.html"})
        if (access(path, R_OK) == 0) pages.push_back(path);
    for (const std::string &path : testsupport::Spread(testsupport::CorpusPages(128 * 1024), 2))
        if (path.rfind("/usr/share/doc/", 0) == 0) pages.push_back(path);
    return pages;
}

class BrowserDocs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        testsupport::WriteFile(dir_.File("serve.py"), kServer);
        testpeers::Own(dir_.path);
        port_ = testpeers::FreePort();
        web_ = testpeers::Spawn({testsupport::kPython3, dir_.File("serve.py"), std::to_string(port_), dir_.File("state")},
                                dir_.File("server.log"));
        ASSERT_TRUE(testpeers::WaitListen("127.0.0.1", port_));
    }
    void TearDown() override { testpeers::Stop(web_); }

    std::string Xdo(const std::string &arguments) { return browsertest::Xdo(server_.name(), arguments); }
    // The window's pixels (RGB) with its size.
    std::string Pixels(const std::string &window) {
        return testsupport::RunCommand(
            "env DISPLAY=" + server_.name() + " import -window " + window + " -depth 8 rgb:-", 20);
    }
    // The rows of the document area (below the URL bar, above the
    // horizontal scroll bar and status line).
    std::string DocumentArea(const std::string &window) {
        std::string rgb = Pixels(window);
        const size_t row = 3 * width_;
        if (rgb.size() < row * 690) return "";
        return rgb.substr(row * 125, row * (690 - 125));
    }
    // True when the server has answered everything it was asked and has
    // been idle for half a second.
    bool ServerIdle() {
        const std::string state = testsupport::ReadFile(dir_.File("state"));
        int busy = 1;
        double changed = 0;
        if (sscanf(state.c_str(), "%d %lf", &busy, &changed) != 2) return false;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return busy == 0 && now.tv_sec + now.tv_nsec / 1e9 - changed >= 0.5;
    }
    // Waits until the browser has fetched all it asked for and two pictures
    // in a row agree; the last one.
    std::string Settled(const std::string &window) {
        std::string last, now;
        WaitFor([&] {
            if (!ServerIdle()) return false;
            now = DocumentArea(window);
            if (now == last && !now.empty()) return true;
            last = now;
            return false;
        }, 120000);
        return now;
    }
    // Text-coloured (dark) pixels.
    static size_t TextPixels(const std::string &area) {
        size_t dark = 0;
        for (size_t i = 0; i + 2 < area.size(); i += 3)
            dark += (unsigned char)area[i] < 80 && (unsigned char)area[i + 1] < 80 &&
                    (unsigned char)area[i + 2] < 140;
        return dark;
    }

    testsupport::XServer server_{{"-screen", "0", "1280x1024x24"}};
    testpeers::TempDir dir_;
    BrowserHome home_;
    int port_ = -1;
    pid_t web_ = -1;
    size_t width_ = 0;
};

TEST_F(BrowserDocs, EveryScreenOfARealPageShowsTextAndEqualsAFullLayout) {
    const std::vector<std::string> pages = SamplePages();
    if (pages.empty()) GTEST_SKIP() << "no documentation pages installed";
    for (const std::string &path : pages) {
        SCOPED_TRACE(path);
        const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path.substr(std::string("/usr/share/doc").size());
        Program browser(home_, server_.name(),
                        {"-xrm", "*defaultWidth: 1024", "-xrm", "*defaultHeight: 768", "-url", url});
        const std::string window = browsertest::BrowserWindow(server_.name());
        ASSERT_FALSE(window.empty()) << browser.Err();
        const std::string geometry = Xdo("getwindowgeometry --shell " + window);
        const size_t at = geometry.find("WIDTH=");
        ASSERT_NE(at, std::string::npos) << geometry;
        width_ = std::stoul(geometry.substr(at + 6));
        const size_t hat = geometry.find("HEIGHT=");
        const std::string height = geometry.substr(hat + 7, geometry.find('\n', hat) - hat - 7);

        std::string screen = Settled(window);
        Xdo("mousemove --window " + window + " 500 400 click 1");
        for (int page = 0; page < 4; page++) {
            SCOPED_TRACE("screen " + std::to_string(page));
            if (page > 0) {
                Xdo("key Next");
                std::string next = Settled(window);
                if (next == screen) break;  // the end
                screen = next;
            }
            EXPECT_GT(TextPixels(screen), 2000u);
            if (page == 2) {
                // A full layout: the window resized away and back.
                Xdo("windowsize " + window + " 700 500");
                // The small window is laid out: two whole pictures of it agree.
                std::string before, small;
                WaitFor([&] {
                    if (!ServerIdle()) return false;
                    small = Pixels(window);
                    const bool same = small.size() == 3u * 700 * 500 && small == before;
                    before = small;
                    return same;
                }, 60000);
                Xdo("windowsize " + window + " " + std::to_string(width_) + " " + height);
                const std::string relaid = Settled(window);
                EXPECT_TRUE(relaid == screen) << "the screen changed after a full layout";
                screen = relaid;
            }
        }
    }
}

}  // namespace
