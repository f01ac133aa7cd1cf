// The progress stack of a window: levels, ranges inside their parents,
// forward-only advances, the bar as drawn on the screen, the status line's
// override text, the stop button and the turning globe.
#include "testing/said.h"
#include "ui/windows/window_test_support.h"

#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "ui/windows/progress.h"

namespace wintest {
namespace {

class ProgressTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        window_ = Open();
        ASSERT_NE(window_, nullptr);
    }
    WaitEntry *Top() { return WIN_UI(window_)->waitTop; }
    // The columns of the bar that show the bar's colour: one past the
    // rightmost, 0 for an empty bar.
    int BarEnd() {
        XSync(Session::Get().display, False);
        Widget area = Find(window_, "waitArea");
        Dimension width = 0, height = 0;
        XtVaGetValues(area, XmNwidth, &width, XmNheight, &height, nullptr);
        XImage *image = XGetImage(Session::Get().display, XtWindow(area), 0, 0, width, height,
                                  AllPlanes, ZPixmap);
        if (!image) return -1;
        int end = 0;
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                if (XGetPixel(image, x, y) == WIN_UI(window_)->barForeground) end = x + 1;
        XDestroyImage(image);
        return end;
    }
    // The status line once the event loop has turned: a load's texts are
    // shown there, not as each step tells them.
    std::string Shown(Widget status) {
        Session &s = Session::Get();
        while (XtAppPending(s.app) || STATUS_RefreshPending()) XtAppProcessEvent(s.app, XtIMAll);
        return Text(status);
    }
    Plan *window_ = nullptr;
};

TEST_F(ProgressTest, LevelsComeFromTheParent) {
    WAIT_Push(window_, -1, Said("first"));
    EXPECT_EQ(WAIT_GetLevel(window_), 1);
    WAIT_Pop(window_);
    WAIT_Push(window_, 3, Said("loading"));
    WAIT_Push(window_, 1, nullptr);
    EXPECT_EQ(WAIT_GetLevel(window_), 3);
    EXPECT_STREQ(Top()->text, "loading");
    WAIT_Push(window_, -1, Said("image"));
    EXPECT_EQ(WAIT_GetLevel(window_), 3);
    WAIT_Pop(window_);
    WAIT_Pop(window_);
    WAIT_Pop(window_);
    EXPECT_EQ(WAIT_GetLevel(window_), 0);
    WAIT_Pop(window_);  // nothing left: nothing happens
    EXPECT_EQ(Top(), nullptr);
}

TEST_F(ProgressTest, RangesAreKeptInBoundsAndInsideTheParent) {
    struct Case {
        int start, end, scale;
        int wantStart, wantEnd, wantScale;
    } cases[] = {
        {-5, 50, 0, 0, 50, 1},
        {120, 150, 7, 99, 100, 7},
        {60, 40, 2, 60, 100, 2},
        {10, 101, 3, 10, 100, 3},
    };
    WAIT_Push(window_, 2, ShownText());
    for (const Case &c : cases) {
        WAIT_SetRange(window_, c.start, c.end, c.scale);
        EXPECT_EQ(Top()->start, c.wantStart) << c.start;
        EXPECT_EQ(Top()->end, c.wantEnd) << c.start;
        EXPECT_EQ(Top()->scale, c.wantScale) << c.start;
        EXPECT_EQ(Top()->current, 0);
    }
    // A child's start is the parent's percentage at that many units.
    WAIT_SetRange(window_, 20, 80, 10);
    WAIT_Push(window_, 2, Said("child"));
    EXPECT_EQ(Top()->start, 20);  // pushed at the parent's start
    WAIT_SetRange(window_, 5, 90, 1);
    EXPECT_EQ(Top()->start, 50);  // 5 x 60 / 10 + 20
    EXPECT_EQ(Top()->end, 90);
}

TEST_F(ProgressTest, TheBarOnlyGrowsAndCountsBeyondThirtyTwoBits) {
    WAIT_Push(window_, 2, ShownText());
    WAIT_SetRange(window_, 0, 100, 2000000000);
    EXPECT_EQ(BarEnd(), 0);
    // 1.5e9 units of 2e9: 75 percent (the product needs more than 32 bits).
    WAIT_Advance(window_, 1500000000);
    EXPECT_EQ(Top()->current, 1500000000);
    EXPECT_EQ(WAIT_MapProgress(Top(), Top()->current), 75);
    EXPECT_EQ(BarEnd(), 75);
    // Fewer units change nothing.
    WAIT_Advance(window_, 200000000);
    EXPECT_EQ(Top()->current, 1500000000);
    EXPECT_EQ(BarEnd(), 75);
    // Drawing lower clears from one pixel right of the new fill.
    WAIT_DrawProgress(window_, 30);
    EXPECT_EQ(BarEnd(), 31);
    WAIT_DrawProgress(window_, 0);
    EXPECT_EQ(BarEnd(), 0);
    WAIT_DrawProgress(window_, 250);
    EXPECT_EQ(BarEnd(), 98);  // the last two columns are a gap of the stipple
    WAIT_Pop(window_);
    EXPECT_EQ(BarEnd(), 0);
}

TEST_F(ProgressTest, TheSameBarAndTextAreNotDrawnAgainYetAnExposureAndTheLastTextShow) {
    WAIT_Push(window_, 3, Said("Connecting"));
    WAIT_DrawProgress(window_, 75);
    EXPECT_EQ(BarEnd(), 75);
    // The same bar again, as each image's push and pop ask for it.
    WAIT_DrawProgress(window_, 75);
    EXPECT_EQ(BarEnd(), 75);
    // An exposure clears the bar: it is drawn whole again.
    Widget area = Find(window_, "waitArea");
    XClearArea(Session::Get().display, XtWindow(area), 0, 0, 0, 0, True);
    EXPECT_TRUE(Pump([&] { return BarEnd() == 75; }));
    // The line follows the text shown at each turn of the event loop, at
    // most once a frame (the steps told within one are shown once, the
    // last of them), the same text told again included, and ends with the
    // last one.
    Widget status = Find(window_, "hotText");
    for (int image = 0; image < 3; image++) {
        WAIT_Push(window_, 3, Said("Connecting"));
        EXPECT_EQ(Shown(status), "Connecting");
        WAIT_SetText(window_, -1, Said("Opening connection"));
        WAIT_SetText(window_, -1, Said("Receiving data"));
        WAIT_SetText(window_, -1, Said("Receiving data"));
        EXPECT_EQ(Text(status), "Connecting");
        EXPECT_EQ(Shown(status), "Receiving data");
        WAIT_Pop(window_);
        EXPECT_EQ(Shown(status), "Connecting");
    }
    WAIT_SetText(window_, -1, Said("Done"));
    EXPECT_EQ(Shown(status), "Done");
    WAIT_Pop(window_);
    EXPECT_EQ(Shown(status), "");
    EXPECT_EQ(BarEnd(), 0);
}

TEST_F(ProgressTest, OverrideTextCutAndClearedByBusyEntries) {
    Widget status = Find(window_, "hotText");
    // Longer than the override holds: both its ends are kept.
    const std::string longText = std::string(150, 'x') + std::string(150, 'z');
    STATUS_SetText(window_, ShownText::Words(longText.c_str()));
    EXPECT_EQ(STATUS_CurrentText(window_), std::string(126, 'x') + "..." + std::string(126, 'z'));
    // One word wider than the line shows cut in its middle.
    const std::string shown = Shown(status);
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    EXPECT_NE(shown.find("x...z"), std::string::npos) << shown;
    STATUS_SetText(window_, Said("Open a new window"));
    WAIT_Push(window_, 2, Said("Reading"));
    EXPECT_EQ(Shown(status), "Open a new window");  // help stays over a level-2 entry
    WAIT_SetText(window_, -1, Said("Reading more"));
    EXPECT_EQ(Shown(status), "Open a new window");
    WAIT_SetText(window_, 3, Said("Contacting host"));
    EXPECT_EQ(Shown(status), "Contacting host");  // a busy entry shows through
    STATUS_SetText(window_, Said("Reload current document"));
    EXPECT_EQ(Shown(status), "Reload current document");
    WAIT_SetText(window_, -1, Said("Transferring data"));
    EXPECT_EQ(Shown(status), "Transferring data");
    STATUS_SetText(window_, ShownText());
    WAIT_Pop(window_);
    EXPECT_EQ(Shown(status), "");
}

// The status line's lines, each character 10 pixels wide: a message wraps
// at blanks (a word wider than the line broken within) up to the lines the
// window has room for; a pointer's text stays on one line, cut in its
// middle.
TEST(StatusLines, MessagesWrapAndPointerTextsAreCutInTheirMiddle) {
    struct Case {
        std::string text;
        int width, maxLines;
        std::vector<std::string> lines;
    } cases[] = {
        {"", 100, 5, {""}},
        {"Fits", 40, 5, {"Fits"}},
        {"Not followed: the document may not open",
         150,
         5,
         {"Not followed:", "the document", "may not open"}},
        {"Saved  to   /aaaaaaaaaaaaaaaaaaaa",
         100,
         9,
         {"Saved to", "/aaaaaaaaa", "aaaaaaaaaa", "a"}},
        {"one two three four five six", 100, 2, {"one two", "three f..."}},
        {"one two three four", 100, 0, {"one two..."}},
        // The label stays whole while both ends of the address show after it.
        {"Link: http://example.org/a/b/c/d/e/f.html", 200, 5, {"Link: http:/....html"}},
        {"Receiving data: http://h/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaENDX",
         300,
         5,
         {"Receiving data: http:/...aENDX"}},
        {"Receiving data: http://h/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaENDX",
         150,
         5,
         {"Receiv...aaENDX"}},
        {"http://example.org/a/b/c/d/e/f.html", 100, 5, {"http...tml"}},
        {"Link: (Image map)", 100, 5, {"Link:", "(Image", "map)"}},
        {"Link: http://example.org/", 5, 5, {"..."}},
        {"Two words", 5, 9, {"T", "w", "o", "w", "o", "r", "d", "s"}},
    };
    const auto measure = [](const std::string &line) { return 10 * static_cast<int>(line.size()); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        EXPECT_EQ(STATUS_Lines(c.text, c.width, c.maxLines, measure), c.lines);
    }
    // The longest text kept, in a line one character wide: every
    // character is shown.
    const std::string longest(255, 'w');
    const std::string spaced = longest.substr(0, 100) + " " + longest.substr(100);
    EXPECT_EQ(STATUS_Lines(spaced, 10, 300, measure).size(), 255u);
    // A progress text of any length, as a server's long address, costs
    // the lines the window has room for.
    int measured = 0;
    const auto counted = [&](const std::string &line) {
        ++measured;
        return measure(line);
    };
    const std::string huge = "Contacting http://" + std::string(1 << 20, 'h') + " now";
    const std::vector<std::string> lines = STATUS_Lines(huge, 300, 3, counted);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], std::string(27, 'h') + "...");
    EXPECT_LT(measured, 200);
}

// In a narrow window a long text takes the lines it needs from the
// document area, the window keeping its size, and a short one gives them
// back a moment later.
TEST_F(ProgressTest, ALongTextTakesLinesFromTheDocumentAreaAndGivesThemBack) {
    Widget shell = WIN_GetShell(window_), status = Find(window_, "hotText");
    Widget bar = Find(window_, "statusForm"), document = Find(window_, "hTMLform");
    XtVaSetValues(shell, XmNwidth, 400, nullptr);
    auto height = [](Widget widget) {
        Dimension value = 0;
        XtVaGetValues(widget, XmNheight, &value, nullptr);
        return static_cast<int>(value);
    };
    ASSERT_TRUE(Pump([&] {
        Dimension width = 0;
        XtVaGetValues(shell, XmNwidth, &width, nullptr);
        return width == 400;
    }));
    Settle();
    const int window = height(shell), one = height(bar), both = one + height(document);
    const std::string said =
        "The page was cut at 256 MB: the rest of it was not read, and the window shows what "
        "came before.";
    STATUS_SetText(window_, ShownText::Words(said.c_str()));
    const std::string lines = Shown(status);
    EXPECT_NE(lines.find('\n'), std::string::npos) << lines;
    EXPECT_EQ(lines.substr(lines.rfind('\n') + 1), "came before.");
    EXPECT_GT(height(bar), one);
    EXPECT_EQ(height(bar) + height(document), both);
    EXPECT_EQ(height(shell), window);
    STATUS_SetText(window_, Said("Short"));
    EXPECT_EQ(Shown(status), "Short");
    EXPECT_GT(height(bar), one);  // not at once
    EXPECT_TRUE(Pump([&] { return height(bar) == one; }));
    EXPECT_EQ(height(document), both - one);
    EXPECT_EQ(height(shell), window);
}

TEST_F(ProgressTest, TheGlobeTurnsAndTheStopButtonWorksWhileTheStackHoldsEntries) {
    Widget stop = Find(window_, "tb_stop");
    WAIT_Push(window_, 3, Said("loading"));
    EXPECT_TRUE(Sensitive(stop));
    EXPECT_NE(WIN_UI(window_)->globeTimer, 0u);
    const int16_t before = WIN_UI(window_)->globeFrame;
    Pump([&] { return WIN_UI(window_)->globeFrame != before; }, 3000);
    EXPECT_NE(WIN_UI(window_)->globeFrame, before);
    Screenshot("globe-turning");
    WAIT_Pop(window_);
    EXPECT_FALSE(Sensitive(stop));
    EXPECT_EQ(WIN_UI(window_)->globeTimer, 0u);
    EXPECT_EQ(WIN_UI(window_)->globeFrame, 0);
}

}  // namespace
}  // namespace wintest
