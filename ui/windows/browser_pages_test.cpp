// The whole browser, built with the sanitizers like every test, under a
// private X server: one window loads a fixed sample of installed pages and
// a hostile server's answers one after another through its URL field, goes
// Back over all of them and Forward again, and exits cleanly with the leak
// checker on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "html/engine/build_test_support.h"
#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/corpus.h"
#include "testing/process.h"
#include "testing/python.h"
#include "testing/xserver.h"

namespace {

using browsertest::BrowserHome;
using browsertest::Program;
using browsertest::WaitFor;

struct Stop {
    std::string url;
    std::string title;  // what the window is named once it shows ("Error" for an error page)
};

// Pages with a title of their own, spread over the corpus; no two in a row
// with the same title, so that each load shows in the window's name.
std::vector<Stop> SamplePages(size_t count) {
    std::vector<Stop> pages;
    for (const std::string &path :
         testsupport::Spread(testsupport::CorpusPages(256 * 1024), count * 3)) {
        auto built = BuildHtml(testsupport::ReadFile(path), 4096, ("file://" + path).c_str());
        const char *title = built->document()->title;
        if (!title || !*title || title == std::string("Error") ||
            (!pages.empty() && pages.back().title == title))
            continue;
        pages.push_back({"file://" + path, title});
        if (pages.size() == count) break;
    }
    return pages;
}

class BrowserPages : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        port_ = testpeers::FreePort();
        hostile_ = testpeers::Spawn(
            {testsupport::kPython3,
             std::string(OSTREL_SOURCE_DIR) + "/protocols/testdata/hostile_server.py",
             std::to_string(port_)},
            home_.dir.File("hostile.log"));
        ASSERT_TRUE(testpeers::WaitListen("127.0.0.1", port_));
    }
    void TearDown() override { testpeers::Stop(hostile_); }

    std::string Xdo(const std::string &arguments) {
        return browsertest::Xdo(server_.name(), arguments);
    }
    std::string Name() { return browsertest::WindowName(server_.name(), window_); }
    // Types the URL into the window's URL field and asks for it.
    void Open(const std::string &url) {
        EXPECT_TRUE(browsertest::OpenUrl(server_.name(), window_, url)) << url;
    }
    // The window is named by the title, a long one cut and ended with "...".
    static bool Names(const std::string &name, const std::string &title) {
        if (name == title) return true;
        const std::string dots = "...";
        if (name.size() <= dots.size() ||
            name.compare(name.size() - dots.size(), dots.size(), dots) != 0)
            return false;
        std::string kept = name.substr(0, name.size() - dots.size());
        while (!kept.empty() && kept.back() == ' ') kept.pop_back();
        return !kept.empty() && title.compare(0, kept.size(), kept) == 0;
    }
    bool Shows(const std::string &title, int ms = browsertest::kPatienceMs) {
        return WaitFor([&] { return Names(Name(), title); }, ms);
    }
    // Waits until the window's picture stays the same for 300 ms: the globe
    // turns every 100 ms while anything loads, so the load that named the
    // window has ended (and put its URL back into the URL field).
    void Settle() { browsertest::SettleWindow(server_.name(), window_); }
    // Does what takes the window from one stop to the next and waits for it
    // to settle; again while the window, settled, still shows the first (a
    // stop the history holds twice needs a second step). A minute is long
    // for a step even on a busy machine, and a step taken twice too soon
    // would go one stop too far. False when the window never shows the
    // second stop.
    bool Step(const std::function<void()> &action, const Stop &from, const Stop &to) {
        for (int attempt = 0; attempt < 3; attempt++) {
            action();
            if (Shows(to.title, 60000) || (Settle(), Names(Name(), to.title))) {
                Settle();
                return true;
            }
            if (!Names(Name(), from.title)) return false;
            retries_++;
        }
        return false;
    }
    void Screenshot(const std::string &name) {
        browsertest::Screenshot(server_.name(), "root", "ui/windows/screenshots", name);
    }

    testsupport::XServer server_{{"-screen", "0", "1024x768x24"}};
    BrowserHome home_;
    int port_ = -1;
    pid_t hostile_ = -1;
    std::string window_;
    int retries_ = 0;
};

TEST_F(BrowserPages, InstalledPagesAndHostileAnswersBackForwardAndACleanExit) {
    std::vector<Stop> pages = SamplePages(8);
    if (pages.size() < 2) GTEST_SKIP() << "too few corpus pages installed";
    // A hostile answer after every page: an error page, or for a body cut
    // short, what came of it (untitled, so named by its URL).
    const std::string hostile = "http://127.0.0.1:" + std::to_string(port_);
    const char *const answers[] = {"/cut/30", "/long-line", "/endless-odd-headers",
                                   "/loop",   "/shorter",   "/to?ftp://127.0.0.1:1/x",
                                   "/cut/50"};
    std::vector<Stop> tour;
    for (size_t i = 0; i < pages.size(); i++) {
        tour.push_back(pages[i]);
        if (i + 1 == pages.size()) break;
        std::string url = hostile + answers[i % 7];
        tour.push_back({url, std::string(answers[i % 7]) == "/shorter" ? url : "Error"});
    }

    // Leaks are reported at exit and make the exit status non-zero.
    const char *options = getenv("ASAN_OPTIONS");
    const std::string saved = options ? options : "";
    setenv("ASAN_OPTIONS", "detect_leaks=1", 1);
    Program browser(home_, server_.name(), {"-url", tour[0].url});
    if (options) setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
    ASSERT_TRUE(WaitFor([&] {
        std::string id = Xdo("search --onlyvisible --class Ostrel");
        window_ = id.substr(0, id.find('\n'));
        return !window_.empty();
    })) << browser.Err();
    ASSERT_TRUE(Shows(tour[0].title)) << Name() << "\n" << browser.Err();
    Settle();
    for (size_t i = 1; i < tour.size(); i++) {
        if (!Step([&] { Open(tour[i].url); }, tour[i - 1], tour[i])) {
            Screenshot("browser-pages-failed");
            FAIL() << tour[i].url << " shows as " << Name() << "\n" << browser.Err();
        }
    }
    Screenshot("browser-pages-last");

    // Back to the first page (Ctrl+B), one step at a time, then Forward (the
    // tool bar's right arrow) to the last.
    for (size_t i = tour.size() - 1; i > 0; i--)
        ASSERT_TRUE(Step([&] { Xdo("key ctrl+b"); }, tour[i], tour[i - 1]))
            << "back to " << tour[i - 1].url << ": " << Name();
    for (size_t i = 1; i < tour.size(); i++)
        ASSERT_TRUE(Step([&] { Xdo("mousemove --window " + window_ + " 62 92 click 1"); },
                         tour[i - 1], tour[i]))
            << "forward to " << tour[i].url << ": " << Name();
    std::printf("%zu stops, %d repeated inputs\n", tour.size(), retries_);

    Xdo("mousemove --window " + window_ + " 300 300");
    Xdo("key ctrl+x");
    ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
    EXPECT_EQ(browser.status, 0) << browser.Err();
    std::string err = browser.Err();
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

}  // namespace
