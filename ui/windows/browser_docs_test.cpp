// The whole browser on real documentation pages served over HTTP, their
// pictures arriving late and some failing, in a 1024x768 window: at the top
// and after each of three Page Downs (or to the end), the document area
// holds text; two screens down it equals what a full layout of the same
// document shows (the window resized away and back); every screen equals
// the same screen of a fresh load of the document (the browser started
// again). After a larger text size is chosen in the Preferences dialog,
// every screen equals that of a fresh start at that size.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/corpus.h"
#include "testing/python.h"
#include "testing/xserver.h"

namespace {

using browsertest::BrowserHome;
using browsertest::Program;
using browsertest::WaitFor;

// Serves /usr/share/doc; a picture is answered after a delay, and every
// other one fails: the same ones every time (chosen by the path), so that
// two loads of a page meet the same answers.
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

// The pages: two long chapters with pictures, then a few of the corpus, one
// of them at least with tables when the corpus has such a page (a table's
// columns are measured from its words, which a text size changes).
std::vector<std::string> SamplePages() {
    std::vector<std::string> pages;
    for (const char *path : {"/usr/share/doc/debian-reference-common/docs/ch01.en.html",
                             "/usr/share/doc/python3-doc/html/library/os.html"})
        if (access(path, R_OK) == 0) pages.push_back(path);
    const std::vector<std::string> corpus = testsupport::CorpusPages(128 * 1024);
    const auto hasTable = [](const std::string &path) {
        std::string text = testsupport::ReadFile(path);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text.find("<table") != std::string::npos;
    };
    std::vector<std::string> picked = testsupport::Spread(corpus, 2);
    if (std::none_of(picked.begin(), picked.end(), hasTable)) {
        const auto table = std::find_if(corpus.begin(), corpus.end(), hasTable);
        if (table != corpus.end()) picked.push_back(*table);
    }
    for (const std::string &path : picked)
        if (path.rfind("/usr/share/doc/", 0) == 0) pages.push_back(path);
    return pages;
}

class BrowserDocs : public ::testing::Test {
  protected:
    // At most this many screens of a page are looked at: the top and three
    // Page Downs.
    static constexpr int kScreens = 4;

    // A browser started on a page, its window and the window's size.
    struct Browser {
        std::unique_ptr<Program> program;
        std::string window;
        size_t width = 0, height = 0;
    };

    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        testsupport::WriteFile(dir_.File("serve.py"), kServer);
        testpeers::Own(dir_.path);
        port_ = testpeers::FreePort();
        web_ = testpeers::Spawn({testsupport::kPython3, dir_.File("serve.py"),
                                 std::to_string(port_), dir_.File("state")},
                                dir_.File("server.log"));
        ASSERT_TRUE(testpeers::WaitListen("127.0.0.1", port_));
    }
    void TearDown() override { testpeers::Stop(web_); }

    std::string Xdo(const std::string &arguments) {
        return browsertest::Xdo(server_.name(), arguments);
    }

    // Starts the browser in `home` on the URL in a 1024x768 window and
    // waits for the window; false (with the browser's errors reported) when
    // none came.
    bool Start(Browser *browser, const BrowserHome &home, const std::string &url) {
        if (browser->program) {
            browser->program.reset();
            // The window goes with its program.
            WaitFor([&] { return Xdo("getwindowname " + browser->window).empty(); });
        }
        browser->program = std::make_unique<Program>(
            home, server_.name(),
            std::vector<std::string>{"-xrm", "*defaultWidth: 1024", "-xrm", "*defaultHeight: 768",
                                     "-url", url});
        browser->window = browsertest::BrowserWindow(server_.name());
        EXPECT_FALSE(browser->window.empty()) << browser->program->Err();
        if (browser->window.empty()) return false;
        const std::string geometry = Xdo("getwindowgeometry --shell " + browser->window);
        const size_t wat = geometry.find("WIDTH="), hat = geometry.find("HEIGHT=");
        EXPECT_TRUE(wat != std::string::npos && hat != std::string::npos) << geometry;
        if (wat == std::string::npos || hat == std::string::npos) return false;
        browser->width = std::stoul(geometry.substr(wat + 6));
        browser->height = std::stoul(geometry.substr(hat + 7));
        width_ = browser->width;
        return true;
    }

    // The page's URL on the server.
    std::string Url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port_) +
               path.substr(std::string("/usr/share/doc").size());
    }
    // The window's pixels (RGB) with its size.
    std::string Pixels(const std::string &window) {
        return testsupport::RunCommand(
            "env DISPLAY=" + server_.name() + " import -window " + window + " -depth 8 rgb:-", 120);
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
        });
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

    // The screens of the page from the top: the one shown now, then one
    // after each Page Down until the page ends or kScreens are taken, or
    // exactly `count` when that is given (another showing's count, whose
    // every Page Down moved the page: each must move it here too). At the
    // third, when `relayout` is set, the window is resized away and back,
    // and the screen must not change.
    std::vector<std::string> Screens(const Browser &browser, bool relayout = false,
                                     size_t count = 0) {
        Focus(browser);
        std::vector<std::string> screens = {Settled(browser.window)};
        while (screens.size() < (count ? count : (size_t)kScreens)) {
            Xdo("key Next");
            // The page moves once the browser has read the key. At its end
            // it does not: a page whose end is not yet known is taken to
            // have ended when a key leaves it still for 20 s, which a busy
            // machine can stretch into an end too early but never into a
            // failure, since the second showing takes the first's count.
            WaitFor([&] { return DocumentArea(browser.window) != screens.back(); },
                    count ? browsertest::kPatienceMs : 20000);
            std::string next = Settled(browser.window);
            if (next == screens.back()) break;  // the end
            if (relayout && screens.size() == 2) {
                SCOPED_TRACE("screen 2");
                Xdo("windowsize " + browser.window + " 700 500");
                // The small window is laid out: two whole pictures of it agree.
                std::string before, small;
                WaitFor([&] {
                    if (!ServerIdle()) return false;
                    small = Pixels(browser.window);
                    const bool same = small.size() == 3u * 700 * 500 && small == before;
                    before = small;
                    return same;
                });
                Xdo("windowsize " + browser.window + " " + std::to_string(browser.width) + " " +
                    std::to_string(browser.height));
                const std::string relaid = Settled(browser.window);
                EXPECT_TRUE(relaid == next)
                    << "the screen changed after a full layout" << Kept("relaid", next, relaid);
                next = relaid;
            }
            screens.push_back(next);
        }
        return screens;
    }

    // Keeps two document areas that should have been equal as pictures in
    // the build folder; a note naming them and the first row that differs.
    std::string Kept(const std::string &what, const std::string &expected,
                     const std::string &actual) {
        const std::string folder = std::string(OSTREL_BINARY_DIR) + "/ui/windows/screenshots";
        testsupport::RunCommand("mkdir -p " + testsupport::ShellQuote(folder), 10);
        const size_t row = 3 * width_;
        std::string note;
        for (const auto &[name, area] :
             {std::pair<std::string, const std::string &>{"expected", expected},
              std::pair<std::string, const std::string &>{"actual", actual}}) {
            const std::string path =
                folder + "/docs-" + std::to_string(++kept_) + "-" + what + "-" + name + ".ppm";
            testsupport::WriteFile(path, "P6\n" + std::to_string(width_) + " " +
                                             std::to_string(area.size() / row) + "\n255\n" + area);
            note += "\n  " + name + ": " + path;
        }
        size_t first = 0;
        while (first < expected.size() && first < actual.size() && expected[first] == actual[first])
            first++;
        return note + "\n  first difference in document row " + std::to_string(first / row);
    }
    // Compares the screens of two showings of a page, screen by screen.
    void ExpectSameScreens(const std::string &what, const std::vector<std::string> &expected,
                           const std::vector<std::string> &actual) {
        EXPECT_EQ(expected.size(), actual.size()) << what << ": a different number of screens";
        for (size_t i = 0; i < expected.size() && i < actual.size(); i++)
            EXPECT_TRUE(expected[i] == actual[i])
                << what << ": screen " << i << " differs"
                << Kept(what + "-" + std::to_string(i), expected[i], actual[i]);
    }

    // The top-level windows on screen (the browser's, its dialogs, a menu
    // pulled down), one id a line.
    std::string TopWindows() { return Xdo("search --onlyvisible --maxdepth 1 --name ''"); }
    // A top-level window on screen now that was not in `before`; "" when
    // none is.
    std::string NewTopWindow(const std::string &before) {
        const std::string now = TopWindows();
        size_t at = 0;
        for (size_t end; (end = now.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string id = now.substr(at, end - at);
            if (!id.empty() && ("\n" + before).find("\n" + id + "\n") == std::string::npos)
                return id;
        }
        return "";
    }
    // The entries of a pulled-down menu, top first: the innermost windows
    // of its shell `menu`, as screen rectangles {x, y, width, height}.
    std::vector<std::array<int, 4>> MenuEntries(const std::string &menu) {
        const std::string tree = testsupport::RunCommand(
            "env DISPLAY=" + server_.name() + " xwininfo -tree -id " + menu, 120);
        // Each window of the tree is a line "id (name): ()  WxH+x+y  +X+Y",
        // indented by its depth.
        std::vector<std::pair<size_t, std::array<int, 4>>> windows;
        size_t at = 0;
        for (size_t end; (end = tree.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = tree.substr(at, end - at);
            const size_t geometry = line.find("):");
            std::array<int, 4> box{};
            if (geometry == std::string::npos ||
                sscanf(line.c_str() + geometry + 2, " () %dx%d%*d%*d +%d+%d", &box[2], &box[3],
                       &box[0], &box[1]) != 4)
                continue;
            windows.push_back({line.find_first_not_of(' '), box});
        }
        size_t deepest = 0;
        for (const auto &window : windows) deepest = std::max(deepest, window.first);
        std::vector<std::array<int, 4>> entries;
        for (const auto &window : windows)
            if (window.first == deepest) entries.push_back(window.second);
        std::sort(entries.begin(), entries.end(),
                  [](const auto &a, const auto &b) { return a[1] < b[1]; });
        return entries;
    }
    // Waits until two pictures of `window` in a row agree and differ from
    // `before`; the last one ("" when none did within `ms`).
    std::string Steady(const std::string &window, const std::string &before = "",
                       int ms = browsertest::kPatienceMs) {
        std::string last, now;
        const bool steady = WaitFor(
            [&] {
                now = Pixels(window);
                const bool same = !now.empty() && now != before && now == last;
                last = now;
                return same;
            },
            ms);
        return steady ? now : "";
    }
    // Chooses "Large" in the Preferences dialog as a user would: Edit,
    // Preferences, the Fonts page, the size menu, its entry, OK. Each step
    // waits for what the one before brought on screen. The size menu is
    // pressed, the pointer taken onto the entry with the button held, and
    // released there: a click on an option menu leaves it posted only when
    // its release reaches the button before the menu has taken the pointer,
    // and otherwise chooses the entry under the pointer, the current one.
    // A press or key that reaches a menu before it has taken the pointer and
    // keyboard is lost: where that can be seen and the step given again
    // without harm (nothing posted, the page unchanged), it is, at most three
    // times. True once the dialog has gone; a failure says which step it was.
    bool LargerTextSize(const Browser &browser) {
        std::string dialog;
        for (int tries = 0; tries < 3 && dialog.empty(); tries++) {
            if (tries > 0) Xdo("key Escape");  // a menu left posted
            const std::string windows = TopWindows();
            Xdo("mousemove --window " + browser.window + " 72 16 click 1");  // the Edit menu
            if (!WaitFor([&] { return !NewTopWindow(windows).empty(); }, 30000)) continue;
            Xdo("key r");
            WaitFor(
                [&] {
                    dialog = Xdo("search --onlyvisible --name '^Preferences$'");
                    return !dialog.empty();
                },
                tries < 2 ? 30000 : browsertest::kPatienceMs);
        }
        if (dialog.empty()) return Failed("the Preferences dialog did not open");
        dialog = dialog.substr(0, dialog.find('\n'));
        const auto move = [&](int x, int y) {
            Xdo("mousemove --window " + dialog + " " + std::to_string(x) + " " + std::to_string(y));
        };
        // The dialog of a new browser opens on its Display page: once it is
        // drawn, the Fonts page replaces it.
        const std::string display = Steady(dialog);
        if (display.empty()) return Failed("the Preferences dialog was not drawn");
        std::string fonts;
        for (int tries = 0; tries < 3 && fonts.empty(); tries++) {
            move(140, 41);  // Fonts
            Xdo("click 1");
            fonts = Steady(dialog, display, tries < 2 ? 30000 : browsertest::kPatienceMs);
        }
        if (fonts.empty()) return Failed("the Fonts page did not come");
        std::string menu, windows;
        for (int tries = 0; tries < 3 && menu.empty(); tries++) {
            windows = TopWindows();
            move(275, 195);  // the size menu
            Xdo("mousedown 1");
            if (WaitFor([&] { return !(menu = NewTopWindow(windows)).empty(); }, 30000)) break;
            Xdo("mouseup 1");
            // Posted after all by the release: closed again, unchosen.
            if (WaitFor([&] { return !NewTopWindow(windows).empty(); }, 10000)) Xdo("key Escape");
            WaitFor([&] { return NewTopWindow(windows).empty(); });
        }
        if (menu.empty()) return Failed("the size menu did not open");
        const std::vector<std::array<int, 4>> entries = MenuEntries(menu);
        if (entries.size() == 5) {
            const std::array<int, 4> &large = entries[3];
            Xdo("mousemove " + std::to_string(large[0] + large[2] / 2) + " " +
                std::to_string(large[1] + large[3] / 2));
        }
        Xdo("mouseup 1");
        if (entries.size() != 5) return Failed("the size menu: Very Small to Very Large");
        // A release soon after the press counts as a click and leaves the
        // menu posted: then a click on the entry chooses it.
        if (!WaitFor([&] { return NewTopWindow(windows).empty(); }, 10000)) Xdo("click 1");
        if (!WaitFor([&] { return NewTopWindow(windows).empty(); }))
            return Failed("the size menu did not close");
        move(150, 517);  // OK
        Xdo("click 1");
        if (!WaitFor([&] { return Xdo("search --onlyvisible --name '^Preferences$'").empty(); }))
            return Failed("the Preferences dialog did not close");
        return true;
    }
    static bool Failed(const std::string &step) {
        ADD_FAILURE() << step;
        return false;
    }
    // Gives the document view the keyboard: a click in the page's left
    // margin, where no link is.
    void Focus(const Browser &browser) {
        Xdo("mousemove --window " + browser.window + " 14 400 click 1");
    }

    testsupport::XServer server_{{"-screen", "0", "1280x1024x24"}};
    testpeers::TempDir dir_;
    int port_ = -1;
    pid_t web_ = -1;
    size_t width_ = 0;
    int kept_ = 0;
};

TEST_F(BrowserDocs, EveryScreenOfARealPageShowsTextAndEqualsAFullLayoutAndAFreshLoad) {
    const std::vector<std::string> pages = SamplePages();
    if (pages.empty()) GTEST_SKIP() << "no documentation pages installed";
    BrowserHome home;
    for (const std::string &path : pages) {
        SCOPED_TRACE(path);
        Browser browser;
        ASSERT_TRUE(Start(&browser, home, Url(path)));
        const std::vector<std::string> screens = Screens(browser, true);
        for (size_t i = 0; i < screens.size(); i++)
            EXPECT_GT(TextPixels(screens[i]), 2000u) << "screen " << i;

        // A fresh load: the browser started again on the page.
        ASSERT_TRUE(Start(&browser, home, Url(path)));
        ExpectSameScreens("fresh", screens, Screens(browser, false, screens.size()));
    }
}

TEST_F(BrowserDocs, AfterALargerTextSizeEveryScreenEqualsAFreshStartAtThatSize) {
    const std::vector<std::string> pages = SamplePages();
    if (pages.empty()) GTEST_SKIP() << "no documentation pages installed";
    for (const std::string &path : pages) {
        SCOPED_TRACE(path);
        // Each page starts with the default preferences.
        BrowserHome home;
        Browser browser;
        ASSERT_TRUE(Start(&browser, home, Url(path)));
        Focus(browser);
        const std::string top = Settled(browser.window);

        // A larger text size, chosen while the page is shown, against a
        // fresh start at that size (the dialog saved it).
        ASSERT_TRUE(LargerTextSize(browser));
        EXPECT_TRUE(browsertest::WaitForFileHolding(home.Home() + "/prefs", "User_Text_Size=3"))
            << "the larger size was not saved";
        Focus(browser);
        Xdo("key Home");
        const std::vector<std::string> larger = Screens(browser);
        EXPECT_FALSE(larger[0] == top) << "the text size did not change";
        ASSERT_TRUE(Start(&browser, home, Url(path)));
        ExpectSameScreens("larger", larger, Screens(browser, false, larger.size()));
    }
}

}  // namespace
