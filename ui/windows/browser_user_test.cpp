// The browser program as a user meets it in a first day, under a private X
// server and driven with xdotool: a page that failed is fetched again when
// asked for again, the global history keeps only documents that loaded and
// never View Source's temporary copy (whose window opens clear of the
// first), is written sparingly and keeps every visit at exit, a
// command-line argument with a scheme the browser serves is a URL, and
// -geometry places the first window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/filewrites.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"
#include "ui/windows/viewer_test_support.h"

namespace {

using browsertest::BrowserHome;
using browsertest::Program;
using browsertest::WaitFor;

class BrowserUser : public browsertest::BrowserScreenTest {
  protected:
    bool Shows(const std::string &window, const std::string &title,
               int ms = browsertest::kPatienceMs) {
        return WaitFor([&] { return Name(window) == title; }, ms);
    }
    // Types the URL into the window's URL field and asks for it.
    void Open(const std::string &window, const std::string &url) {
        EXPECT_TRUE(browsertest::OpenUrl(server_.name(), window, url)) << url;
    }
    std::string History() { return testsupport::ReadFile(home_.Home() + "/history.html"); }
    void Screenshot(const std::string &name) {
        browsertest::Screenshot(server_.name(), "root", "ui/windows/screenshots", name);
    }
};

TEST_F(BrowserUser, AFailedPageIsFetchedAgainAndOnlyLoadedDocumentsEnterTheHistory) {
    // Two ways to fail, each mended before the URL is asked for again: a
    // file that is not there yet, and a server that is not listening yet.
    testsupport::TempDir files("ostrel-user");
    testpeers::Own(files.path);
    const std::string later = files.File("later.html");
    const int port = testpeers::FreePort();
    wintest::PageServer pages;
    const std::string served = "http://127.0.0.1:" + std::to_string(port) + "/served.html";

    Program browser(home_, server_.name(), {"-url", "file://" + later});
    const std::string window = browsertest::BrowserWindow(server_.name());
    ASSERT_FALSE(window.empty()) << browser.Err();
    ASSERT_TRUE(Shows(window, "Error")) << Name(window);
    testsupport::WriteFile(later, "<title>Written later</title><p>Here now.\n");
    testpeers::Own(later);
    Open(window, "file://" + later);
    ASSERT_TRUE(Shows(window, "Written later")) << Name(window);

    Open(window, served);
    ASSERT_TRUE(Shows(window, "Error")) << Name(window);
    ASSERT_TRUE(pages.Start(port));
    pages.Page("served.html", "<title>Served at last</title><p>Listening now.\n");
    Open(window, served);
    ASSERT_TRUE(Shows(window, "Served at last")) << Name(window);
    Screenshot("browser-user-fetched-again");
    // A failure that stays one is no visit either.
    Open(window, "file://" + files.File("never.html"));
    ASSERT_TRUE(Shows(window, "Error")) << Name(window);
    Open(window, served);
    ASSERT_TRUE(Shows(window, "Served at last")) << Name(window);

    // View Source opens the page's source in a window of its own, from a
    // temporary file of the browser's, and titles it with the page's address.
    ASSERT_TRUE(browsertest::PickFromMenu(server_.name(),
                                          "mousemove --window " + window + " 72 16 click 1",
                                          "View Source", "v"));  // the Edit menu's item
    std::string source;
    ASSERT_TRUE(WaitFor([&] {
        const std::string ids = Xdo("search --onlyvisible --class Ostrel");
        for (size_t at = 0, end; (end = ids.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string id = ids.substr(at, end - at);
            if (id != window && Name(id) == served) source = id;
        }
        return !source.empty();
    })) << browser.Err();
    Screenshot("browser-user-view-source");
    // Its window opens a step right of and below the first, not over it.
    auto position = [&](const std::string &id, int *x, int *y) {
        const std::string geometry = Xdo("getwindowgeometry " + id);
        const size_t at = geometry.find("Position: ");
        return at != std::string::npos &&
               std::sscanf(geometry.c_str() + at, "Position: %d,%d", x, y) == 2;
    };
    int firstX = 0, firstY = 0, sourceX = 0, sourceY = 0;
    ASSERT_TRUE(position(window, &firstX, &firstY));
    ASSERT_TRUE(position(source, &sourceX, &sourceY));
    EXPECT_EQ(sourceX, firstX + 30);
    EXPECT_EQ(sourceY, firstY + 30);
    // A later visit (in the source window) saves the history after the
    // copy's document has ended.
    const std::string last = files.File("last.html");
    testsupport::WriteFile(last, "<title>The last visit</title><p>Done.\n");
    testpeers::Own(last);
    Open(source, "file://" + last);
    ASSERT_TRUE(Shows(source, "The last visit")) << Name(source);
    ASSERT_TRUE(WaitFor([&] { return History().find(">The last visit<") != std::string::npos; }))
        << History();

    const std::string history = History();
    EXPECT_NE(history.find(">Written later<"), std::string::npos) << history;
    EXPECT_NE(history.find(">Served at last<"), std::string::npos) << history;
    EXPECT_EQ(history.find("never.html"), std::string::npos) << history;
    EXPECT_EQ(history.find(">Error<"), std::string::npos) << history;
    // The temporary copy (six letters and ".txt") is no visit.
    EXPECT_EQ(history.find(".txt"), std::string::npos) << history;
}

// A page that names itself thousands of times while it loads is one visit,
// and the history file is written about once a second at most, not once a
// title; the visits of the last second before a normal exit are all kept.
TEST_F(BrowserUser, TheHistoryIsWrittenSparinglyAndKeepsEveryVisitAtExit) {
    wintest::PageServer pages;
    ASSERT_TRUE(pages.Start());
    std::string big = "<html><head><title>Named 0</title></head><body>\n";
    const int titles = 4000;
    for (int i = 1; i <= titles; ++i)
        big += "<title>Named " + std::to_string(i) + "</title><p>A paragraph of the page, " +
               std::to_string(i) + ".\n";
    const std::string last = "Named " + std::to_string(titles);
    const std::string bigUrl = pages.Page("big.html", big);
    std::vector<std::string> small;
    for (const char *name : {"one", "two", "three"})
        small.push_back(pages.Page(std::string(name) + ".html",
                                   std::string("<title>Page ") + name + "</title><p>Small.\n"));

    testsupport::FileWrites writes(home_.Home() + "/history.html");
    ASSERT_TRUE(writes.ok());
    const long long started = browsertest::NowMilliseconds();
    Program browser(home_, server_.name(), {"-url", bigUrl});
    const std::string window = browsertest::BrowserWindow(server_.name());
    ASSERT_FALSE(window.empty()) << browser.Err();
    ASSERT_TRUE(Shows(window, last)) << Name(window);
    browsertest::SettleWindow(server_.name(), window);
    const long long seconds = (browsertest::NowMilliseconds() - started) / 1000;
    EXPECT_LE(writes.Count(), seconds + 2) << "in " << seconds << " s";
    ASSERT_TRUE(WaitFor([&] { return History().find(">" + last + "<") != std::string::npos; }))
        << History();

    // Three visits in a row, and the exit at once.
    for (size_t i = 0; i < small.size(); ++i) {
        Open(window, small[i]);
        ASSERT_TRUE(Shows(window, "Page " + std::string(i == 0   ? "one"
                                                        : i == 1 ? "two"
                                                                 : "three")))
            << Name(window);
    }
    // The document takes the keys again (the URL field had them), and Exit.
    Xdo("mousemove --window " + window + " 300 300 click 1");
    Xdo("key ctrl+x");
    ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
    EXPECT_EQ(browser.status, 0) << browser.Err();
    const std::string history = History();
    for (const char *title : {">Page one<", ">Page two<", ">Page three<"})
        EXPECT_NE(history.find(title), std::string::npos) << title << "\n" << history;
    size_t bigEntries = 0;
    for (size_t at = history.find(bigUrl); at != std::string::npos;
         at = history.find(bigUrl, at + 1))
        ++bigEntries;
    EXPECT_EQ(bigEntries, 1u) << history;
    EXPECT_NE(history.find(">" + last + "<"), std::string::npos) << history;
}

TEST_F(BrowserUser, ACommandLineArgumentWithAKnownSchemeIsAUrl) {
    Program browser(home_, server_.name(), {"-url", "ostrel:options"});
    const std::string window = browsertest::BrowserWindow(server_.name());
    ASSERT_FALSE(window.empty()) << browser.Err();
    EXPECT_TRUE(Shows(window, "Options")) << Name(window);
}

TEST_F(BrowserUser, GeometryPlacesAndSizesTheFirstWindow) {
    // No window manager runs: the window stands where the option puts it.
    const struct {
        std::string geometry;
        std::string position, size;
    } cases[] = {
        {"520x410+37+53", "37,53", "520x410"},
        {"600x450-10-20", std::to_string(1024 - 10 - 600) + "," + std::to_string(768 - 20 - 450),
         "600x450"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.geometry);
        Program browser(home_, server_.name(), {"-geometry", c.geometry, "-url", "ostrel:options"});
        const std::string window = browsertest::BrowserWindow(server_.name());
        ASSERT_FALSE(window.empty()) << browser.Err();
        ASSERT_TRUE(Shows(window, "Options")) << Name(window);
        const std::string geometry = Xdo("getwindowgeometry " + window);
        EXPECT_NE(geometry.find("Position: " + c.position + " "), std::string::npos) << geometry;
        EXPECT_NE(geometry.find("Geometry: " + c.size + "\n"), std::string::npos) << geometry;
        Xdo("mousemove --window " + window + " 300 300");
        Xdo("key ctrl+x");
        ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
    }
}

}  // namespace
