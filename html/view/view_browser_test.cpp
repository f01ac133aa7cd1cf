// The browser program itself showing HTML pages from a logging server,
// driven with xdotool as a user would: Find marks its hit on a page that
// fits the window and says when the text is not there, and a picture that
// cannot be shown is asked for once however often the page uses it, and
// again on Reload; a link into another frame shows its fragment there;
// End and Home on a page taller than an X window show its end and its top.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/xserver.h"

namespace {

using browsertest::WaitFor;

class BrowserHtmlView : public browsertest::BrowserScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BrowserScreenTest::SetUp());
        ASSERT_TRUE(pages_.Start());
    }
    // The visible window named `name` exactly, waiting for it; "" when none.
    std::string Dialog(const std::string &name, int ms = browsertest::kPatienceMs) {
        std::string id;
        WaitFor(
            [&] {
                id = Xdo("search --onlyvisible --name '^" + name + "$'");
                return !id.empty();
            },
            ms);
        return id.substr(0, id.find('\n'));
    }
    // Pixels of the screen in the 24-bit colour.
    long CountPixels(unsigned long rgb) {
        const std::string image = testsupport::RunCommand(
            "env DISPLAY=" + server_.name() + " import -window root -depth 8 rgb:-", 120);
        long count = 0;
        for (size_t i = 0; i + 2 < image.size(); i += 3)
            count += static_cast<unsigned char>(image[i]) == ((rgb >> 16) & 0xff) &&
                     static_cast<unsigned char>(image[i + 1]) == ((rgb >> 8) & 0xff) &&
                     static_cast<unsigned char>(image[i + 2]) == (rgb & 0xff);
        return count;
    }
    // The screen's pixels as 24-bit colours, row by row; none when it
    // cannot be read.
    std::vector<uint32_t> ScreenPixels(int *width) {
        std::vector<uint32_t> pixels;
        *width = 0;
        Display *display = XOpenDisplay(server_.name().c_str());
        if (!display) return pixels;
        const int screen = DefaultScreen(display);
        const int w = DisplayWidth(display, screen), h = DisplayHeight(display, screen);
        XImage *image =
            XGetImage(display, DefaultRootWindow(display), 0, 0, w, h, AllPlanes, ZPixmap);
        if (image) {
            pixels.reserve(static_cast<size_t>(w) * h);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xffffff));
            *width = w;
            XDestroyImage(image);
        }
        XCloseDisplay(display);
        return pixels;
    }
    // Where the screen's pixels show the colour: how many, and the middle of
    // their box.
    struct Patch {
        long count = 0;
        int x = 0, y = 0;
    };
    static Patch Spot(const std::vector<uint32_t> &pixels, int width, uint32_t rgb) {
        Patch patch;
        int left = width, top = 1 << 30, right = -1, bottom = -1;
        for (size_t i = 0; i < pixels.size(); i++) {
            if (pixels[i] != rgb) continue;
            const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
            patch.count++;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        patch.x = (left + right) / 2;
        patch.y = (top + bottom) / 2;
        return patch;
    }
    // A picture of one pixel of the colour, as GIF: the page scales it to
    // the size it gives.
    static std::string Pixel(uint32_t rgb) {
        std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
        gif += static_cast<char>((rgb >> 16) & 0xff);
        gif += static_cast<char>((rgb >> 8) & 0xff);
        gif += static_cast<char>(rgb & 0xff);
        gif += std::string("\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 19);
        return gif;
    }
    void Screenshot(const std::string &name) {
        browsertest::Screenshot(server_.name(), "root", "html/view/screenshots", name);
    }
    // Ctrl+F over the window, then the text typed into the Find dialog's
    // field and Return.
    void Find(const std::string &window, const std::string &text) {
        Xdo("mousemove --window " + window + " 500 400");
        Xdo("key ctrl+f");
        const std::string dialog = Dialog("Find");
        ASSERT_FALSE(dialog.empty());
        // The field, right of its label; what the last Find left in it goes.
        ASSERT_TRUE(browsertest::TypeIntoField(server_.name(), dialog, "220 30", text));
        Xdo("key Return");
        EXPECT_TRUE(WaitFor([&] { return Dialog("Find", 0).empty(); }));
    }

    testpeers::LoggingHttpServer pages_;
};

TEST_F(BrowserHtmlView, FindMarksItsHitOnAPageThatFitsAndSaysWhenTheTextIsNotThere) {
    // The word stands low on the page, clear of where the Find dialog
    // covers it: its going repaints nothing there.
    std::string page =
        "<html><head><title>Short page</title></head>"
        "<body bgcolor=\"#ffffff\" text=\"#800000\"><h1>A short page</h1>";
    for (int i = 1; i <= 7; i++) page += "<p>Line " + std::to_string(i) + ".";
    page += "<p>Somewhere in this line stands the needle to find.</body>";
    pages_.Page("find.html", page);
    browsertest::Program browser(home_, server_.name(), {"-url", pages_.Url("find.html")});
    const std::string window = browsertest::BrowserWindow(server_.name());
    ASSERT_FALSE(window.empty()) << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return Name(window) == "Short page"; })) << Name(window);
    browsertest::SettleWindow(server_.name(), window);
    const long plain = CountPixels(0x800000);
    ASSERT_GT(plain, 0);

    // The found word shows highlighted: a box of the text colour.
    Find(window, "needle");
    EXPECT_TRUE(WaitFor([&] { return CountPixels(0x800000) > plain + 150; }))
        << CountPixels(0x800000) << " of the text colour, " << plain << " before";
    Screenshot("find-on-a-short-page");
    EXPECT_TRUE(Dialog("Errors", 0).empty());

    // A text that is not on the page: the error dialog says so.
    Find(window, "haystack");
    EXPECT_FALSE(Dialog("Errors").empty()) << browser.Err();
    Screenshot("find-not-found");
}

// A page far taller than an X window can be: End and then Home, the
// keys a reader uses, show its end and then its top again as they were.
TEST_F(BrowserHtmlView, EndThenHomeOnAVeryLongPageShowsItsTopAgain) {
    std::string page =
        "<html><head><title>Long page</title></head>"
        "<body bgcolor=\"#ffffff\" text=\"#800000\"><h1>The top</h1>";
    for (int i = 1; i <= 3000; i++) page += "<p>Paragraph " + std::to_string(i) + ".";
    pages_.Page("long.html", page + "</body></html>");
    browsertest::Program browser(home_, server_.name(), {"-url", pages_.Url("long.html")});
    const std::string window = browsertest::BrowserWindow(server_.name());
    ASSERT_FALSE(window.empty()) << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return Name(window) == "Long page"; })) << Name(window);
    // A click on the page, away from any text, gives it the keys.
    Xdo("mousemove --window " + window + " 600 400 click 1");
    browsertest::SettleWindow(server_.name(), window);
    const std::string top = browsertest::Picture(server_.name(), window);
    const long ink = CountPixels(0x800000);
    ASSERT_GT(ink, 0);
    Xdo("key End");
    ASSERT_TRUE(browsertest::WaitForRedraw(server_.name(), window, top));
    browsertest::SettleWindow(server_.name(), window);
    Xdo("key Home");
    EXPECT_TRUE(WaitFor([&] { return browsertest::Picture(server_.name(), window) == top; }))
        << CountPixels(0x800000) << " pixels of text shown, " << ink << " at first";
    Screenshot("end-then-home");
}

TEST_F(BrowserHtmlView, APictureThatCannotBeShownIsAskedForOnceAndAgainOnReload) {
    int made = -1;
    testsupport::RunCommand(
        "convert -size 40x30 xc:#ff0000 " + testsupport::ShellQuote(pages_.dir.path + "/red.png"),
        30, testsupport::Errors::Drop, &made);
    ASSERT_EQ(made, 0);
    std::string page =
        "<html><head><title>Six pictures</title></head><body bgcolor=\"#ffffff\">"
        "<h1>Pictures</h1>\n";
    for (int i = 1; i <= 6; i++)
        page += "<p>Use " + std::to_string(i) + ": <img src=\"red.png\" alt=\"red " +
                std::to_string(i) + "\"> and <img src=\"gone.gif\" alt=\"gone\">\n";
    pages_.Page("six.html", page);

    browsertest::Program browser(home_, server_.name(), {"-url", pages_.Url("six.html")});
    const std::string window = browsertest::BrowserWindow(server_.name());
    ASSERT_FALSE(window.empty()) << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return Name(window) == "Six pictures"; })) << Name(window);
    browsertest::SettleWindow(server_.name(), window);
    Screenshot("six-failing-pictures");
    // A picture no viewer shows, and one the server does not have.
    EXPECT_EQ(pages_.Requests("/red.png"), 1);
    EXPECT_EQ(pages_.Requests("/gone.gif"), 1);

    Xdo("mousemove --window " + window + " 500 400");
    Xdo("key ctrl+r");
    ASSERT_TRUE(WaitFor([&] { return pages_.Requests("/six.html") == 2; })) << browser.Err();
    browsertest::SettleWindow(server_.name(), window);
    EXPECT_EQ(pages_.Requests("/red.png"), 2);
    EXPECT_EQ(pages_.Requests("/gone.gif"), 2);
}

// A link in one frame that names a place in the document of another shows
// that place, whether the other frame already shows the document or shows
// another one. Each picture is a patch of its own colour: the marks of the
// right page's top and of its fragment, one of the other page, and the two
// links of the left frame.
TEST_F(BrowserHtmlView, ALinkIntoAFrameShowsItsFragmentThere) {
    const uint32_t kTop = 0xc03030, kEnd = 0x20c040, kOther = 0x8040c0;
    const uint32_t kToEnd = 0xff8000, kToOther = 0x0080ff;
    for (const auto &[name, colour] : {std::pair<const char *, uint32_t>{"top", kTop},
                                       {"end", kEnd},
                                       {"other", kOther},
                                       {"to-end", kToEnd},
                                       {"to-other", kToOther}})
        pages_.Page(std::string(name) + ".gif", Pixel(colour));
    pages_.Page("frames.html",
                "<html><head><title>Frames</title></head><frameset cols=\"250,*\">"
                "<frame src=\"left.html\" name=\"left\"><frame src=\"right.html\" "
                "name=\"right\"></frameset></html>");
    pages_.Page("left.html",
                "<html><body><a href=\"right.html#end\" target=\"right\"><img "
                "src=\"to-end.gif\" width=160 height=40 border=0></a><p><a href=\"other.html\" "
                "target=\"right\"><img src=\"to-other.gif\" width=160 height=40 "
                "border=0></a></body></html>");
    // The fragment stands far below the frame's height.
    std::string right = "<html><body><img src=\"top.gif\" width=200 height=40>";
    for (int i = 1; i <= 80; i++) right += "<p>Line " + std::to_string(i) + " of the right page.";
    right += "<p><a name=\"end\"><img src=\"end.gif\" width=200 height=40></a><p>The end.";
    pages_.Page("right.html", right + "</body></html>");
    pages_.Page("other.html",
                "<html><body><img src=\"other.gif\" width=200 height=40><p>Another "
                "page.</body></html>");

    browsertest::Program browser(home_, server_.name(), {"-url", pages_.Url("frames.html")});
    const std::string window = browsertest::BrowserWindow(server_.name());
    ASSERT_FALSE(window.empty()) << browser.Err();
    const long whole = 200 * 40, link = 160 * 40;
    // Waits until each colour shows on as many pixels as asked.
    auto shows = [&](std::initializer_list<std::pair<uint32_t, long>> wanted) {
        return WaitFor([&] {
            int width = 0;
            const std::vector<uint32_t> pixels = ScreenPixels(&width);
            for (const auto &[colour, count] : wanted)
                if (Spot(pixels, width, colour).count != count) return false;
            return true;
        });
    };
    auto click = [&](uint32_t colour) {
        int width = 0;
        const std::vector<uint32_t> pixels = ScreenPixels(&width);
        const Patch patch = Spot(pixels, width, colour);
        Xdo("mousemove " + std::to_string(patch.x) + " " + std::to_string(patch.y) + " click 1");
    };
    // The right page shows its top, and both links are there.
    ASSERT_TRUE(shows({{kTop, whole}, {kEnd, 0}, {kToEnd, link}, {kToOther, link}}))
        << browser.Err();

    // The frame already shows the document: it scrolls to the place.
    click(kToEnd);
    EXPECT_TRUE(shows({{kEnd, whole}, {kTop, 0}})) << browser.Err();

    // The frame shows another document: the one linked to comes at the place.
    click(kToOther);
    ASSERT_TRUE(shows({{kOther, whole}, {kEnd, 0}})) << browser.Err();
    click(kToEnd);
    EXPECT_TRUE(shows({{kEnd, whole}, {kTop, 0}, {kOther, 0}})) << browser.Err();
    Screenshot("frame-link-fragment");
}

}  // namespace
