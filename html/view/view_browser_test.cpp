// The browser program itself showing HTML pages from a logging server,
// driven with xdotool as a user would: Find marks its hit on a page that
// fits the window and says when the text is not there, and a picture that
// cannot be shown is asked for once however often the page uses it, and
// again on Reload.
#include <gtest/gtest.h>

#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/xserver.h"

namespace {

using browsertest::WaitFor;

// python3's HTTP server over a directory, writing the path of every request
// it is sent to a file, one a line.
struct LoggingServer : testpeers::PythonHttpServer {
    bool Start() {
        return PythonHttpServer::Start(R"PY(
import http.server, sys
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)
    def do_GET(self):
        with open(root + '/requests', 'a') as log:
            log.write(self.path + '\n')
        return super().do_GET()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY");
    }
    // How often the path was asked for.
    int Requests(const std::string &path) const {
        const std::string log = testsupport::ReadFile(dir.path + "/requests");
        int count = 0;
        for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
            count += log.compare(at, end - at, path) == 0;
        return count;
    }
};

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

    LoggingServer pages_;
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

}  // namespace
