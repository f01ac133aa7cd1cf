// The whole browser under a private X server against the hostile pages'
// server (ui/windows/testdata/hostile_pages.py): what the status line says
// of an address while a page loads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "testing/screentext.h"
#include "ui/windows/served_pages_test_support.h"

namespace {

using browsertest::Program;

class BrowserStatusLine : public browsertest::HostilePagesTest {};

// While a page loads, the status line names its address without the
// password of its user part: not over HTTP while the answer is awaited, nor
// over FTP while the server has not greeted, the password holding an '@'.
TEST_F(BrowserStatusLine, ALoadingAddressShowsNoPassword) {
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    Program browser(home_, Display(), {"-url", "http://u:secretpw@" + host + "/slow?60"});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    EXPECT_TRUE(ScreenShows("Sending request: http://u@" + host + "/slow?60")) << browser.Err();
    Screenshot("status-http-password");
    EXPECT_FALSE(ScreenShows("Sending request: http://u:secretpw", 0));
    EXPECT_FALSE(ScreenShows("secretpw@", 0));
    // Stop: the URL field takes a new address.
    Xdo("mousemove --window " + window_ + " 414 53 click 1");

    // A server that takes the connection and never greets.
    const int ftp = testpeers::FreePort();
    const pid_t silent =
        testpeers::Spawn(testpeers::Socat(ftp, "SYSTEM:sleep 60"), home_.dir.File("ftp.log"));
    ASSERT_TRUE(testpeers::WaitListen("127.0.0.1", ftp));
    const std::string ftpHost = "127.0.0.1:" + std::to_string(ftp);
    Open("ftp://bob:p@ss@" + ftpHost + "/");
    EXPECT_TRUE(ScreenShows("Logging onto ftp server: ftp://bob@" + ftpHost + "/"))
        << browser.Err();
    EXPECT_FALSE(ScreenShows("Logging onto ftp server: ftp://bob:p", 0));
    // The URL field keeps what the user typed, password and all, while they
    // may still edit it; Escape hands it back to the window's address, and
    // then nothing on the screen shows the password.
    Xdo("key Escape");
    EXPECT_TRUE(ScreenShows("Logging onto ftp server: ftp://bob@" + ftpHost + "/"));
    Screenshot("status-ftp-password");
    EXPECT_FALSE(ScreenShows("bob:p@ss", 0));
    testpeers::Stop(silent);
}

// Where the window lies on the screen, and its size (xdotool's words).
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class BrowserStatusLineAt : public BrowserStatusLine {
  protected:
    Geometry Place() {
        Geometry g;
        const std::string said = Xdo("getwindowgeometry --shell " + window_);
        for (const char *line = said.c_str(); line && *line;) {
            sscanf(line, "X=%d", &g.x);
            sscanf(line, "Y=%d", &g.y);
            sscanf(line, "WIDTH=%d", &g.width);
            sscanf(line, "HEIGHT=%d", &g.height);
            line = strchr(line, '\n');
            if (line) ++line;
        }
        return g;
    }
    void Resize(int width, int height) {
        Xdo("windowsize " + window_ + " " + std::to_string(width) + " " + std::to_string(height));
        ASSERT_TRUE(browsertest::WaitFor([&] {
            const Geometry g = Place();
            return g.width == width && g.height == height;
        }));
        Settle();
    }
    // Whether the status line, the window's last rows, shows the text.
    bool StatusShows(const std::string &text) {
        return browsertest::WaitFor([&] {
            const Geometry g = Place();
            return testsupport::ScreenShowsText(Display(), browsertest::kStatusFont, text,
                                                g.y + g.height - 60, g.y + g.height - 1);
        });
    }
    // The rows of the column at x of the window that show the page's
    // background: the document area's height.
    int PageRows(int x) {
        const std::string rgb =
            testsupport::RunCommand("env DISPLAY=" + Display() + " import -window " + window_ +
                                        " -crop 1x2000+" + std::to_string(x) + "+0 -depth 8 rgb:-",
                                    120);
        int rows = 0;
        for (size_t at = 0; at + 2 < rgb.size(); at += 3)
            if (static_cast<unsigned char>(rgb[at]) == 0x30 &&
                static_cast<unsigned char>(rgb[at + 1]) == 0xc0 &&
                static_cast<unsigned char>(rgb[at + 2]) == 0x60)
                ++rows;
        return rows;
    }
};

// A link's address of 2,000 characters under the pointer shows both its
// ends, cut in its middle, in windows 400, 640 and 1024 pixels wide.
TEST_F(BrowserStatusLineAt, BothEndsOfALongAddressShow) {
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    const std::string far =
        "http://" + host + "/" + std::string(2000 - 8 - host.size() - 14, 'a') + "abcdefghijENDX";
    ASSERT_EQ(far.size(), 2000u);
    const std::string page = Page("long.html",
                                  "<html><head><title>Long</title></head><body>"
                                  "<h1><a href=\"" +
                                      far + "\">A link far away</a></h1></body></html>");
    Program browser(home_, Display(), {"-url", page});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Long")) << Name() << browser.Err();
    for (const int width : {400, 640, 1024}) {
        SCOPED_TRACE(width);
        ASSERT_NO_FATAL_FAILURE(Resize(width, 600));
        Xdo("mousemove --window " + window_ + " 60 300");
        Xdo("mousemove --window " + window_ + " 60 150");
        EXPECT_TRUE(StatusShows("Link: http://127")) << browser.Err();
        EXPECT_TRUE(StatusShows("jENDX")) << browser.Err();
        Screenshot("status-long-link-" + std::to_string(width));
    }
}

// In a window 300 pixels wide the tool bar's hints, wider than the status
// line, stay on its one line: moving the pointer along the tool bar never
// moves the page.
TEST_F(BrowserStatusLineAt, ToolBarHintsNeverMoveThePage) {
    const std::string page = Page("green.html",
                                  "<html><head><title>Green</title></head>"
                                  "<body bgcolor=\"#30c060\"></body></html>");
    Program browser(home_, Display(), {"-url", page});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Green")) << Name() << browser.Err();
    ASSERT_NO_FATAL_FAILURE(Resize(300, 500));
    const int column = 150, rows = PageRows(column);
    ASSERT_GT(rows, 100);
    for (int x = 10; x < 300; x += 20) {
        SCOPED_TRACE(x);
        Xdo("mousemove --window " + window_ + " " + std::to_string(x) + " 53");
        Settle();
        EXPECT_EQ(PageRows(column), rows);
    }
    Screenshot("status-hints-300");
}

}  // namespace
