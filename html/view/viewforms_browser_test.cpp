// The browser program itself with a form's image input below the first
// screen, driven with xdotool as a user would: Page Down shows the picture
// in the page, it moves when the page scrolls, and a click in it sends the
// click's position to a logging server, also after Back and Forward.
#include <gtest/gtest.h>

#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/xserver.h"

namespace {

using browsertest::WaitFor;

// python3's HTTP server over a directory; the form's target answers a small
// page and logs each query it was sent, one a line.
struct FormServer : testpeers::PythonHttpServer {
    bool Start() {
        return PythonHttpServer::Start(R"PY(
import http.server, sys
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)
    def do_GET(self):
        if not self.path.startswith('/s3'):
            return super().do_GET()
        with open(root + '/queries', 'a') as log:
            log.write(self.path + '\n')
        body = b'<title>Submitted</title><p>Thank you.\n'
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY");
    }
    std::string Queries() const { return testsupport::ReadFile(dir.path + "/queries"); }
};

// Where the pure blue pixels of the screen are: their count and the top
// left corner of their bounding box.
struct Blue {
    long count = 0;
    int left = -1;
    int top = -1;
};

class BrowserImageInput : public browsertest::BrowserScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BrowserScreenTest::SetUp());
        ASSERT_TRUE(pages_.Start());
    }

    Blue FindBlue() {
        const std::string rgb = testsupport::RunCommand(
            "env DISPLAY=" + server_.name() + " import -window root -depth 8 rgb:-", 120);
        Blue blue;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            if (rgb[i] != 0 || rgb[i + 1] != 0 || rgb[i + 2] != '\xff') continue;
            const int x = static_cast<int>(i / 3 % kScreenWidth),
                      y = static_cast<int>(i / 3 / kScreenWidth);
            if (blue.count++ == 0 || x < blue.left) blue.left = x;
            if (blue.top < 0) blue.top = y;
        }
        return blue;
    }
    // Pages down until the whole picture is on the screen, looking at the
    // screen once it has been drawn after each key.
    bool PageDownToPicture(Blue *found) {
        for (int i = 0; i < 12; i++) {
            browsertest::SettleWindow(server_.name(), "root");
            if ((*found = FindBlue()).count == kPicture) return true;
            const std::string before = browsertest::Picture(server_.name(), "root");
            Xdo("key Next");
            browsertest::WaitForRedraw(server_.name(), "root", before);
        }
        return false;
    }
    // Clicks 10 right and 20 down from the picture's corner: the page it
    // sends for comes, and its query is logged.
    void ClickAndExpectQuery(const Blue &at, const std::string &window, size_t count) {
        Xdo("mousemove " + std::to_string(at.left + 10) + " " + std::to_string(at.top + 20));
        Xdo("click 1");
        EXPECT_TRUE(WaitFor([&] { return Name(window) == "Submitted"; })) << Name(window);
        std::string expected;
        for (size_t i = 0; i < count; i++) expected += "/s3?map.x=10&map.y=20\n";
        EXPECT_TRUE(WaitFor([&] { return pages_.Queries() == expected; })) << pages_.Queries();
    }

    static constexpr int kScreenWidth = 1024;
    static constexpr long kPicture = 100 * 60;
    FormServer pages_;
};

TEST_F(BrowserImageInput, APictureBelowTheFirstScreenShowsMovesAndSubmitsItsClick) {
    int made = -1;
    testsupport::RunCommand(
        "convert -size 100x60 xc:#0000ff " + testsupport::ShellQuote(pages_.dir.path + "/blue.gif"),
        30, testsupport::Errors::Drop, &made);
    ASSERT_EQ(made, 0);
    std::string page = "<html><head><title>Image input</title></head><body bgcolor=\"#ffffff\">";
    for (int i = 1; i <= 60; i++)
        page += "<p>Paragraph " + std::to_string(i) + " above the form.\n";
    page += "<form action=\"/s3\"><input type=image name=map src=\"blue.gif\"></form>";
    for (int i = 1; i <= 40; i++)
        page += "<p>Paragraph " + std::to_string(i) + " below the form.\n";
    testsupport::WriteFile(pages_.dir.path + "/form.html", page);
    testpeers::Own(pages_.dir.path);

    browsertest::Program browser(home_, server_.name(), {"-url", pages_.Url("form.html")});
    const std::string window = browsertest::BrowserWindow(server_.name());
    ASSERT_FALSE(window.empty()) << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return Name(window) == "Image input"; })) << Name(window);
    EXPECT_EQ(FindBlue().count, 0);

    // A click on the text gives the page the keys.
    Xdo("mousemove --window " + window + " 400 400 click 1");
    Blue first;
    ASSERT_TRUE(PageDownToPicture(&first)) << FindBlue().count << " blue pixels\n" << browser.Err();
    browsertest::Screenshot(server_.name(), "root", "html/view/screenshots", "image-input-paged");

    // A line up moves the picture down with the text, leaving nothing behind.
    Blue moved;
    Xdo("key Up");
    EXPECT_TRUE(WaitFor([&] {
        moved = FindBlue();
        return moved.count == kPicture && moved.top > first.top;
    })) << moved.count
        << " at " << moved.top;
    EXPECT_EQ(moved.left, first.left);
    ClickAndExpectQuery(moved, window, 1);

    // Back shows the form again, its picture in the page and working.
    Xdo("key ctrl+b");
    ASSERT_TRUE(WaitFor([&] { return Name(window) == "Image input"; })) << Name(window);
    Blue back;
    ASSERT_TRUE(PageDownToPicture(&back)) << FindBlue().count << " blue pixels";
    ClickAndExpectQuery(back, window, 2);

    // Forward after Back, then Back once more.
    Xdo("key ctrl+b");
    ASSERT_TRUE(WaitFor([&] { return Name(window) == "Image input"; })) << Name(window);
    // The tool bar's Forward arrow, right of Back below the buttons.
    Xdo("mousemove --window " + window + " 62 92 click 1");
    ASSERT_TRUE(WaitFor([&] { return Name(window) == "Submitted"; })) << Name(window);
    Xdo("key ctrl+b");
    ASSERT_TRUE(WaitFor([&] { return Name(window) == "Image input"; })) << Name(window);
    Blue again;
    ASSERT_TRUE(PageDownToPicture(&again)) << FindBlue().count << " blue pixels";
    browsertest::Screenshot(server_.name(), "root", "html/view/screenshots",
                            "image-input-after-back");
    ClickAndExpectQuery(again, window, 3);
}

}  // namespace
