// The whole browser under a private X server: a document brought by client
// pull (a META refresh, a Refresh header on a page or on a picture) takes
// the place of the one that pulled it in the window's history, so that a
// page that keeps loading itself again does not trap the user: after Stop,
// Back goes to the page before it, and a page that moves on once by itself
// is left behind by Back and found again by Forward.
#include <gtest/gtest.h>

#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "testing/xserver.h"

namespace {

using browsertest::Program;
using browsertest::WaitFor;

// Where the window's controls are: the tool bar's Stop button and the two
// arrows at the URL field's left.
const char kStopButton[] = "414 53";
const char kBackArrow[] = "26 92";
const char kForwardArrow[] = "58 92";

// Files of the served folder; a file NAME.refresh beside one holds the
// Refresh header it is sent with. Every request's path is printed.
const char kServer[] = R"PY(
import http.server, os, sys
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)
    def do_GET(self):
        print('GET ' + self.path, flush=True)
        super().do_GET()
    def end_headers(self):
        refresh = os.path.join(root, self.path.lstrip('/') + '.refresh')
        if os.path.isfile(refresh):
            self.send_header('Refresh', open(refresh).read().strip())
        super().end_headers()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY";

class BrowserPullHistory : public browsertest::BrowserScreenTest {
  protected:
    void SetUp() override {
        BrowserScreenTest::SetUp();
        ASSERT_TRUE(pages_.Start(kServer));
    }
    std::string Page(const std::string &name, const std::string &text) {
        return pages_.Page(name, text);
    }
    int Requests(const std::string &name) {
        const std::string log = testsupport::ReadFile(pages_.dir.path + "/log");
        const std::string line = "GET /" + name + "\n";
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    }
    bool Shows(const std::string &title) {
        return browsertest::WaitForTitle(server_.name(), window_, title);
    }
    void Click(const char *where) {
        Xdo("mousemove --window " + window_ + " " + where + " click 1");
    }
    // Waits for the window's loads to end. The document takes the keys
    // first: the URL field's blinking cursor would never let it keep still.
    void Settle() {
        Click("300 400");
        browsertest::SettleWindow(server_.name(), window_);
    }
    void Open(const std::string &url) {
        EXPECT_TRUE(browsertest::OpenUrl(server_.name(), window_, url)) << url;
    }

    testpeers::PythonHttpServer pages_;
    std::string window_;
};

TEST_F(BrowserPullHistory, BackLeavesAPageThatPulledItselfOrAnotherIn) {
    const std::string first = Page("a.html", "<title>Page A</title><p>Where it starts.\n");
    Page("meta.html",
         "<title>Meta</title><meta http-equiv=\"refresh\" content=\"0; URL=meta.html\">"
         "<p>This page loads itself again.\n");
    Page("header.html", "<title>Header</title><p>This page loads itself again.\n");
    Page("header.html.refresh", "0; URL=header.html");
    testsupport::RunCommand(
        "convert -size 8x8 xc:blue " + testsupport::ShellQuote(pages_.dir.path + "/picture.gif"),
        60);
    testpeers::Own(pages_.dir.path + "/picture.gif");
    Page("picture.gif.refresh", "0; URL=picture.gif");
    Page("once.html",
         "<title>Once</title><meta http-equiv=\"refresh\" content=\"0; URL=c.html\">"
         "<p>On to C.\n");
    Page("c.html", "<title>Page C</title><p>Where the refresh went.\n");

    Program browser(home_, server_.name(), {"-url", first});
    window_ = browsertest::BrowserWindow(server_.name());
    ASSERT_FALSE(window_.empty()) << browser.Err();
    ASSERT_TRUE(Shows("Page A")) << browser.Err();

    for (const char *loop : {"meta.html", "header.html", "picture.gif"}) {
        SCOPED_TRACE(loop);
        Open(pages_.Url(loop));
        ASSERT_TRUE(WaitFor([&] { return Requests(loop) >= 3; })) << browser.Err();
        Click(kStopButton);
        Settle();
        Click(kBackArrow);
        EXPECT_TRUE(Shows("Page A")) << Name(window_);
        Settle();
    }

    Open(pages_.Url("once.html"));
    ASSERT_TRUE(Shows("Page C")) << browser.Err();
    Settle();
    Click(kBackArrow);
    EXPECT_TRUE(Shows("Page A")) << Name(window_);
    Settle();
    Click(kForwardArrow);
    EXPECT_TRUE(Shows("Page C")) << Name(window_);
    EXPECT_EQ(Requests("once.html"), 1);
}

}  // namespace
