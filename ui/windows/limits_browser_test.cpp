// The whole browser within its means: a document takes address space for
// what it holds, so under an address-space limit every frame and every
// window gets its page, and a page larger than the memory left shows what
// came with a message saying why the rest is missing. The limits need the
// plain build: the sanitizers reserve terabytes of address space of their
// own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>

#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "ui/windows/served_pages_test_support.h"

namespace {

using browsertest::Program;
using browsertest::WaitFor;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr long long kGigabyte = 1 << 20;  // in kB

class LimitedBrowser : public browsertest::HostilePagesTest {
  protected:
    void SetUp() override {
        if (kSanitized) GTEST_SKIP() << "address-space limits need the build without sanitizers";
        HostilePagesTest::SetUp();
    }

    // The visible windows of the browser whose name is `name`.
    int WindowsNamed(const std::string &name) {
        std::istringstream ids(Xdo("search --onlyvisible --class Ostrel"));
        int count = 0;
        for (std::string id; std::getline(ids, id);)
            if (!id.empty() && browsertest::WindowName(Display(), id) == name) ++count;
        return count;
    }
    // The runs of black pixels at least 20 tall down the window's middle
    // column.
    int BlackRuns(const std::string &window) {
        const std::string geometry = Xdo("getwindowgeometry " + window);
        const size_t at = geometry.find("Geometry:");
        int width = 0, height = 0;
        if (at == std::string::npos ||
            std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height) != 2)
            return -1;
        std::istringstream column(testsupport::RunCommand(
            "env DISPLAY=" + Display() + " import -window " + window + " -crop 1x" +
                std::to_string(height) + "+" + std::to_string(width / 2) +
                "+0 -depth 8 txt:- | tail -n +2",
            60));
        // A frame's page is tens of pixels tall; a letter of the URL field
        // a few.
        int runs = 0, run = 0;
        for (std::string line; std::getline(column, line);) {
            run = line.find("(0,0,0)") != std::string::npos ? run + 1 : 0;
            if (run == 20) ++runs;
        }
        return runs;
    }

    // Types the URL into the window's URL field and asks for it.
    void Open(const std::string &window, const std::string &url) {
        EXPECT_TRUE(browsertest::OpenUrl(Display(), window, url)) << url;
    }
    // The visible window of the browser named `name`; "" when none is.
    std::string WindowNamed(const std::string &name) {
        std::istringstream ids(Xdo("search --onlyvisible --class Ostrel"));
        for (std::string id; std::getline(ids, id);)
            if (!id.empty() && browsertest::WindowName(Display(), id) == name) return id;
        return "";
    }
    // The page named `title` ran out of memory: the browser goes on, shows
    // a message in a window of its own, and its window then loads a small
    // page.
    void ExpectMessageThenSmallPage(Program &browser, const std::string &title) {
        const std::string small = Page("small.html", "<title>Small</title><p>A small page.");
        std::string main, dialog;
        ASSERT_TRUE(WaitFor([&] {
            if (browser.Wait(0)) return true;
            main.clear();
            dialog.clear();
            std::istringstream ids(Xdo("search --onlyvisible --class Ostrel"));
            for (std::string id; std::getline(ids, id);) {
                const std::string name = id.empty() ? "" : browsertest::WindowName(Display(), id);
                if (!name.empty()) (name == title ? main : dialog) = id;
            }
            return !main.empty() && !dialog.empty();
        })) << "no message";
        ASSERT_EQ(browser.pid > 0, true) << "exit " << browser.status << ": " << browser.Err();
        Screenshot("limit-" + title);
        Open(main, small);
        EXPECT_TRUE(WaitFor([&] { return !WindowNamed("Small").empty() || browser.Wait(0); }));
        EXPECT_FALSE(WindowNamed("Small").empty()) << browser.Err();
        EXPECT_FALSE(browser.Wait(0)) << "exit " << browser.status << ": " << browser.Err();
    }
    // The browser's address space on a plain page, in kB.
    long long PlainPageSize() {
        const std::string plain = Page("plain.html", "<title>Plain</title><p>A page.");
        Program browser(home_, Display(), {"-url", plain});
        if (!WaitFor([&] { return WindowsNamed("Plain") == 1; })) return -1;
        return browser.StatusKb("VmSize");
    }
    // The nanoseconds the browser's threads have run or waited for a
    // processor (one starved by other programs runs little but waits).
    long long BusyNs(const Program &browser) {
        const std::string tasks = testsupport::RunCommand(
            "cat /proc/" + std::to_string(browser.pid) + "/task/*/schedstat 2>/dev/null", 30);
        std::istringstream lines(tasks);
        long long total = 0, run = 0, wait = 0;
        for (std::string line; std::getline(lines, line);)
            if (std::sscanf(line.c_str(), "%lld %lld", &run, &wait) == 2) total += run + wait;
        return total;
    }
    // Waits until the browser has run or waited for a processor at most 3 %
    // of the time for three seconds: whatever its last event set going has
    // ended.
    void WaitQuiet(const Program &browser) {
        long long last = BusyNs(browser);
        auto since = std::chrono::steady_clock::now();
        WaitFor([&] {
            const long long now = BusyNs(browser);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
            if (now - last > 0.03e9 * seconds) {
                last = now;
                since = std::chrono::steady_clock::now();
                return false;
            }
            return seconds >= 3;
        });
    }
    // The browser's resident memory once it stays below `kb` for a moment
    // (it gives memory back between its steps), or as it is when it never
    // does.
    long long ResidentSettledBelow(const Program &browser, long long kb) {
        long long resident = -1;
        int below = 0;
        WaitFor([&] {
            resident = browser.StatusKb("VmRSS");
            below = resident >= 0 && resident < kb ? below + 1 : 0;
            return below >= 10;
        });
        return resident;
    }
};

TEST_F(LimitedBrowser, AWindowOnAPlainPageReservesLittleAddressSpace) {
    const std::string url = Page("plain.html", "<title>Plain</title><h1>Plain</h1><p>A page.");
    Program browser(home_, Display(), {"-url", url});
    ASSERT_TRUE(WaitFor([&] { return WindowsNamed("Plain") == 1; })) << browser.Err();
    const long long peak = browser.StatusKb("VmPeak");
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 2 * kGigabyte) << "VmPeak " << peak << " kB";
}

// Under a gigabyte of address space a frameset of six frames shows a
// document in every frame, and so does every one of seven windows. (Six
// rows leave each pane well above the least a window cuts a frameset to.)
TEST_F(LimitedBrowser, UnderALimitEveryFrameAndEveryWindowShowsItsPage) {
    // Each frame is a black page: a frame left blank stays grey.
    const std::string black = Page("black.html", "<body bgcolor=black text=white>Frame");
    const int frames = 6;
    std::string frameset = "<title>Six</title><frameset rows=\"*,*,*,*,*,*\">";
    for (int i = 0; i < frames; i++)
        frameset += "<frame src=\"" + black + "?" + std::to_string(i) + "\">";
    // The installation's start page: the first window's and every new one's.
    testsupport::WriteFile(home_.Root() + "/index.html", frameset + "</frameset>");
    Program browser(home_, Display(), {}, {}, {}, kGigabyte);
    ASSERT_TRUE(WaitFor([&] { return WindowsNamed("Six") == 1; })) << browser.Err();
    for (int i = 0; i < frames; i++)
        ASSERT_TRUE(WaitFor([&] { return Requests("/black.html?" + std::to_string(i)) > 0; }))
            << i << browser.Err();
    // Every window's view holds six frames one above the other: its
    // middle column, read top to bottom, meets six black runs. New
    // windows open on top of the others, so each is looked at when it is
    // the newest.
    auto newest = [&] {
        std::istringstream ids(Xdo("search --onlyvisible --class Ostrel"));
        std::string id, last;
        while (std::getline(ids, id))
            if (!id.empty()) last = id;
        return last;
    };
    const std::string first = newest();
    for (int i = 1; i <= 7; i++) {
        if (i > 1) {
            // Keys go to the window under the pointer.
            Xdo("mousemove --window " + first + " 300 300 key ctrl+n");
            ASSERT_TRUE(WaitFor([&] { return WindowsNamed("Six") == i; }))
                << "window " << i << browser.Err();
        }
        const std::string window = newest();
        browsertest::SettleWindow(Display(), window);
        EXPECT_EQ(BlackRuns(window), frames) << "frames with a document in window " << i;
    }
    Screenshot("limit-frames");
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A page larger than the memory left shows what came and tells the user
// that the rest could not be taken in; the browser goes on.
TEST_F(LimitedBrowser, APageLargerThanTheMemoryLeftShowsWhatCameAndSaysWhy) {
    const std::string plain = Page("plain.html", "<title>Plain</title><p>A page.");
    long long base = -1;
    {
        Program browser(home_, Display(), {"-url", plain});
        ASSERT_TRUE(WaitFor([&] { return WindowsNamed("Plain") == 1; })) << browser.Err();
        base = browser.StatusKb("VmSize");
    }
    ASSERT_GT(base, 0);
    // About 40 MB of paragraphs: several times what the limit leaves.
    std::string big = "<title>Big</title>\n";
    for (int i = 0; big.size() < (40u << 20); i++)
        big += "<p>Paragraph " + std::to_string(i) + " with <a href=\"#p" + std::to_string(i) +
               "\">a link</a> and <b>bold</b> words.\n";
    const std::string url = Page("big.html", big);
    Program browser(home_, Display(), {"-url", url}, {}, {}, base + 48 * 1024);
    ASSERT_TRUE(WaitFor([&] { return WindowsNamed("Big") == 1; })) << browser.Err();
    // The error dialog is a window of its own.
    std::string dialog;
    ASSERT_TRUE(WaitFor([&] {
        std::istringstream ids(Xdo("search --onlyvisible --class Ostrel"));
        for (std::string id; std::getline(ids, id);)
            if (!id.empty() && browsertest::WindowName(Display(), id) != "Big") dialog = id;
        return !dialog.empty();
    })) << browser.Err();
    Screenshot("limit-big");
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A page that fills the memory ends where it stands with a message, and
// the window goes on to the next page: neither the toolkit nor anything
// else in the browser runs out for good. About 85 MB of short runs of
// text and links, many elements to the byte.
TEST_F(LimitedBrowser, APageThatFillsTheMemoryEndsInAMessageAndTheWindowGoesOn) {
    const long long base = PlainPageSize();
    ASSERT_GT(base, 0);
    const std::string line = "<b>x</b> <i>y</i> <a href=a>z</a>\n";
    std::string big = "<title>Big</title>\n";
    big.reserve(line.size() * 2500000 + big.size());
    for (int i = 0; i < 2500000; i++) big += line;
    const std::string url = Page("big.html", big);
    big.clear();
    big.shrink_to_fit();
    Program browser(home_, Display(), {"-url", url}, {}, {}, base + 570 * 1024);
    ExpectMessageThenSmallPage(browser, "Big");
}

// A page of 3,600 frames, 60 by 60, each a small document of its own, once
// ran out of memory under the same kind of limit. The window now gives
// panes only to as many frames as it has room for: the page shows, cut,
// within the limit, and the window goes on to the next page.
TEST_F(LimitedBrowser, ManyFramesUnderALimitAreCutToTheWindowAndTheWindowGoesOn) {
    const long long base = PlainPageSize();
    ASSERT_GT(base, 0);
    const std::string url = Url("/frames?60x60&quick");
    const std::string small = Page("small.html", "<title>Small</title><p>A small page.");
    Program browser(home_, Display(), {"-url", url}, {}, {}, base + 60 * 1024);
    ASSERT_TRUE(WaitFor([&] { return WindowsNamed("Frames") == 1 || browser.Wait(0); }))
        << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return Requests("/frame?1&quick") > 0 || browser.Wait(0); }));
    EXPECT_EQ(Requests("/frame?3600&quick"), 0);
    Screenshot("limit-Frames");
    Open(WindowNamed("Frames"), small);
    EXPECT_TRUE(WaitFor([&] { return !WindowNamed("Small").empty() || browser.Wait(0); }));
    EXPECT_FALSE(WindowNamed("Small").empty()) << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << "exit " << browser.status << ": " << browser.Err();
}

// Small documents share their mappings: a page of three thousand inline
// frames, each with a document of its own, stays far from the system's
// count of mappings a process may have.
TEST_F(LimitedBrowser, SmallDocumentsDoNotTakeAMappingEach) {
    const std::string ok = Page("ok.html", "<title>OK</title>ok");
    std::string page = "<title>Inline</title>";
    for (int i = 0; i < 3000; i++) page += "<iframe src=\"" + ok + "?" + std::to_string(i) + "\">";
    Program browser(home_, Display(), {"-url", Page("inline.html", page)});
    ASSERT_TRUE(WaitFor([&] { return WindowsNamed("Inline") == 1; })) << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return Requests("/ok.html?2999") > 0; }));
    auto mappings = [&] {
        const std::string maps =
            testsupport::ReadFile("/proc/" + std::to_string(browser.pid) + "/maps");
        return std::count(maps.begin(), maps.end(), '\n');
    };
    // Its document comes a moment after its request.
    WaitFor([&] { return mappings() > 3000; }, 5000);
    EXPECT_LT(mappings(), 1500);
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// After a page of 3,600 frames and after a large page, once the
// window's document cache has let them go (five small pages later), the
// browser is back within 20 MB of its size on the first small page, on an
// idle machine as while other programs take every processor (the X
// events of the frames' windows then come thousands at once). A page of
// 20,000 fields, one of 900 frames and a SELECT of 100,000 options leave
// the heap in pieces too small each to have it trimmed, once they are
// gone: the browser is back within 8 MB of its size.
TEST_F(LimitedBrowser, LeavingALargePageGivesItsMemoryBack) {
    std::string big = "<title>Large</title>\n";
    for (int i = 0; big.size() < (30u << 20); i++)
        big += "<b>x</b> <i>y</i> <a href=a" + std::to_string(i) + ">z</a>\n";
    const std::string large = Page("large.html", big);
    big = "<title>Fields</title><form>";
    for (int i = 0; i < 20000; i++)
        big += "<input name=f" + std::to_string(i) + " value=field-" + std::to_string(i) + ">";
    const std::string fields = Page("fields.html", big + "</form>");
    std::string stars = "*";
    for (int i = 1; i < 30; i++) stars += ",*";
    big = "<title>Grid</title><frameset cols=\"" + stars + "\" rows=\"" + stars + "\">";
    for (int i = 1; i <= 900; i++) big += "<frame src=cell.html?" + std::to_string(i) + ">";
    const std::string grid = Page("grid.html", big + "</frameset>");
    Page("cell.html", "<title>Cell</title><p>A frame.");
    big = "<title>Options</title><form><select name=s>";
    for (int i = 0; i < 100000; i++)
        big += "<option value=v" + std::to_string(i) + ">Choice " + std::to_string(i);
    const std::string options = Page("options.html", big + "</select></form>");
    big.clear();
    big.shrink_to_fit();
    for (int i = 0; i < 5; i++)
        Page("small" + std::to_string(i) + ".html",
             "<title>Small " + std::to_string(i) + "</title><p>A small page.");
    const std::string first = Page("first.html", "<title>First</title><p>A small page.");
    Program browser(home_, Display(), {"-url", first});
    ASSERT_TRUE(WaitFor([&] { return WindowsNamed("First") == 1; })) << browser.Err();
    const std::string window = WindowNamed("First");
    browsertest::SettleWindow(Display(), window);
    const long long before = browser.StatusKb("VmRSS");
    ASSERT_GT(before, 0);
    const std::string prefix = Url("/");
    // Each page is left once it is whole.
    struct Page {
        std::string url;
        std::string title;
        std::string last;
        int allowed;
    };
    for (const Page &page :
         {Page{prefix + "frames?60x60&quick", "Frames", "/frame?1&quick", 20},
          Page{large, "Large", "/large.html", 20}, Page{fields, "Fields", "/fields.html", 8},
          Page{grid, "Grid", "/cell.html?1", 8}, Page{options, "Options", "/options.html", 8}}) {
        const std::string &url = page.url, &title = page.title, &last = page.last;
        const int allowed = page.allowed;
        Open(window, url);
        ASSERT_TRUE(WaitFor([&] { return WindowsNamed(title) == 1; })) << title;
        ASSERT_TRUE(WaitFor([&] { return Requests(last) > 0; })) << last;
        browsertest::SettleWindow(Display(), window);
        const long long shown = browser.StatusKb("VmRSS");
        for (int i = 0; i < 5; i++) {
            // The page's widgets may still be in the making: the URL field
            // takes the typing once they are.
            const std::string small = "Small " + std::to_string(i);
            ASSERT_TRUE(WaitFor(
                [&] {
                    Open(window, prefix + "small" + std::to_string(i) + ".html");
                    return WaitFor([&] { return WindowsNamed(small) == 1; }, 30000);
                },
                browsertest::kPatienceMs))
                << title << ": " << small;
        }
        const long long after = ResidentSettledBelow(browser, before + allowed * 1024);
        EXPECT_LT(after, before + allowed * 1024) << title << ": " << before << " kB before, "
                                                  << shown << " kB shown, " << after << " kB after";
    }
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A page cut because memory ran short, an answer that never ends or an
// 85 MB page, holds what the memory had room for: once the user leaves it,
// by Back and by a new page, the browser is back near its size on the
// first page (the same bound as for any large page; it held hundreds of
// megabytes when it was kept for Back).
TEST_F(LimitedBrowser, LeavingAPageCutForLowMemoryGivesItsMemoryBack) {
    const std::string line = "<b>x</b> <i>y</i> <a href=a>z</a>\n";
    std::string big = "<title>Big</title>\n";
    big.reserve(line.size() * 2500000 + big.size());
    for (int i = 0; i < 2500000; i++) big += line;
    const std::string large = Page("big.html", big);
    big.clear();
    big.shrink_to_fit();
    const std::string first = Page("first.html", "<title>First</title><p>A small page.");
    const std::string after = Page("after.html", "<title>After</title><p>A new page.");
    const int allowed = 20;  // MB above the first page's size
    for (const std::string &url : {Url("/endless.html?elements"), large}) {
        SCOPED_TRACE(url);
        // The document bound far away: the memory runs short first, under
        // a limit that leaves room again once the page has stopped.
        Program browser(home_, Display(), {"-url", first}, {},
                        {{"OSTREL_DOCUMENT_LIMIT", std::to_string(8LL << 30)}}, 800 * 1024);
        ASSERT_TRUE(WaitFor([&] { return WindowsNamed("First") == 1; })) << browser.Err();
        const std::string window = WindowNamed("First");
        browsertest::SettleWindow(Display(), window);
        const long long before = browser.StatusKb("VmRSS");
        ASSERT_GT(before, 0);
        Open(window, url);
        // The message that memory ran short is a window of its own.
        auto visible = [&] {
            const std::string ids = Xdo("search --onlyvisible --class Ostrel");
            return std::count(ids.begin(), ids.end(), '\n');
        };
        ASSERT_TRUE(WaitFor([&] { return browser.Wait(0) || visible() >= 2; })) << browser.Err();
        ASSERT_FALSE(browser.Wait(0)) << "exit " << browser.status << ": " << browser.Err();
        // Back once the cut page has settled, memory to be had again.
        WaitQuiet(browser);
        const long long shown = browser.StatusKb("VmRSS");
        // Back, then a new page.
        Xdo("mousemove --window " + window + " 26 92 click 1");
        ASSERT_TRUE(WaitFor([&] { return WindowsNamed("First") == 1; })) << browser.Err();
        const long long back = ResidentSettledBelow(browser, before + allowed * 1024);
        EXPECT_LT(back, before + allowed * 1024)
            << before << " kB before, " << shown << " kB shown, " << back << " kB after Back";
        Open(window, after);
        ASSERT_TRUE(WaitFor([&] { return WindowsNamed("After") == 1; })) << browser.Err();
        const long long left = ResidentSettledBelow(browser, before + allowed * 1024);
        EXPECT_LT(left, before + allowed * 1024)
            << before << " kB before, " << shown << " kB shown, " << left << " kB on a new page";
        EXPECT_FALSE(browser.Wait(0)) << browser.Err();
    }
}

}  // namespace
