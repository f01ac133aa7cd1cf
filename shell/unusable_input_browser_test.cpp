// The browser program under a private X server with input it cannot use: a
// HOME far longer than any of its file names can hold, and redirects to
// URLs whose host or port cannot be read. It starts and says why instead of
// ending, and connects to nothing but what a URL plainly names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "testing/python.h"
#include "testing/screentext.h"
#include "testing/xserver.h"

namespace {

using browsertest::Program;
using browsertest::WaitFor;

// A loopback server that logs "GET path" for every request and answers
// /to/N with a redirect to the N-th Location of its command line.
const char kRedirector[] = R"(
import http.server, sys
port, log, targets = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log, "a") as f:
            f.write("GET %s\n" % self.path)
        if self.path.startswith("/to/"):
            self.send_response(302)
            self.send_header("Location", targets[int(self.path[4:])])
            self.end_headers()
        else:
            body = b"<title>Reached</title>reached"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

class UnusableInputBrowser : public browsertest::SharedScreenTest {
  protected:
    void SetUp() override { ASSERT_TRUE(display_->ok()); }
    std::string Window() { return browsertest::BrowserWindow(display_->name()); }
    std::string Name(const std::string &window) {
        return browsertest::WindowName(display_->name(), window);
    }
    // Whether the screen shows the text in the messages' font.
    bool ScreenShows(const std::string &text, int ms = browsertest::kPatienceMs) {
        return WaitFor(
            [&] {
                return testsupport::ScreenShowsText(
                    display_->name(), "-*-helvetica-medium-r-normal-*-14-*-*-*-*-*-iso8859-1",
                    text);
            },
            ms);
    }
    void Screenshot(const std::string &name) {
        browsertest::Screenshot(display_->name(), "root", "shell/screenshots", name);
    }
    browsertest::BrowserHome home_;
};

// A HOME of 4,000 characters (a real folder, 16 levels deep) wrote past the
// cookie handler's buffer at start-up. Now the window maps, a message says
// the home cannot be used, the built-in home page shows, and nothing is
// written under that home.
TEST_F(UnusableInputBrowser, AHomeTooLongToUseGivesAMessageAndTheDefaults) {
    std::string longHome = home_.dir.File("h");
    mkdir(longHome.c_str(), 0700);
    while (longHome.size() < 4000) {
        longHome += "/" + std::string(std::min<size_t>(250, 4000 - longHome.size() - 1), 'd');
        ASSERT_EQ(mkdir(longHome.c_str(), 0700), 0) << longHome.size();
    }
    ASSERT_EQ(longHome.size(), 4000u);
    {
        Program browser(home_, display_->name(), {}, {}, {{"HOME", longHome}});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(ScreenShows("The home directory named by HOME is 4000 characters long"))
            << browser.Err();
        Screenshot("home-too-long");
        EXPECT_FALSE(browser.Wait(500)) << "the browser ended: " << browser.Err();
    }
    EXPECT_EQ(testsupport::RunCommand(
                  "find " + testsupport::ShellQuote(longHome) + " -mindepth 1 -type f", 20),
              "");
}

// Redirects to URLs whose host the system's resolver would read as
// 127.0.0.1 ("2130706433", "127.1", "0x7f.1") and to a port outside
// 1-65535: each ends in the error page that says the host or port cannot be
// read, and nothing reaches the server that the lenient reading named.
TEST_F(UnusableInputBrowser, ARedirectToAnUnreadableHostOrPortShowsWhyAndConnectsNowhere) {
    testsupport::TempDir folder{"ostrel-redirect"};
    chmod(folder.path.c_str(), 0777);
    const std::string script = folder.File("redirector.py");
    testsupport::WriteFile(script, kRedirector);
    chmod(script.c_str(), 0644);
    const int port = testpeers::FreePort();
    const std::string p = std::to_string(port);
    const std::vector<std::string> targets = {
        "http://2130706433:" + p + "/leak",
        "http://127.1:" + p + "/leak",
        "http://0x7f.1:" + p + "/leak",
        "http://127.0.0.1:" + std::to_string(port + 65536) + "/leak",
        "ftp://2130706433:" + p + "/leak",
        "gopher://127.1:" + p + "/1/leak",
    };
    std::vector<std::string> argv = {testsupport::kPython3, script, p, folder.File("requests.log")};
    argv.insert(argv.end(), targets.begin(), targets.end());
    const pid_t peer = testpeers::Spawn(argv, folder.File("peer.out"));
    ASSERT_TRUE(testpeers::WaitListen("127.0.0.1", port))
        << testsupport::ReadFile(folder.File("peer.out"));
    for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        const std::string from = "http://127.0.0.1:" + p + "/to/" + std::to_string(i);
        Program browser(home_, display_->name(), {"-url", from});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(WaitFor([&] { return Name(window) == "Error"; })) << Name(window);
        const std::string text = browsertest::DocumentText(display_->name(), window);
        EXPECT_NE(text.find("The URL's host or port cannot be read"), std::string::npos) << text;
        if (i == 0) Screenshot("unreadable-redirect");
    }
    testpeers::Stop(peer);
    const std::string log = testsupport::ReadFile(folder.File("requests.log"));
    EXPECT_NE(log.find("GET /to/0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("leak"), std::string::npos) << log;
}

}  // namespace
