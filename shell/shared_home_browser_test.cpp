// Two browser programs on one home, as a user with two sessions runs them:
// each keeps its cookies and visits in the one cookie jar and the one
// global history, and the one that ends last no longer writes the other's
// away.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"

namespace {

using browsertest::BrowserHome;
using browsertest::Program;

// Every page is titled by its name; a page named "cookie-NAME" sets the
// cookie NAME, kept across runs.
const char kServer[] = R"PY(
import http.server, sys
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        name = self.path.strip('/').split('.')[0]
        body = ('<title>%s</title><p>The page %s.\n' % (name, name)).encode()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        if name.startswith('cookie-'):
            self.send_header('Set-Cookie', '%s=1; expires=Wed, 09 Nov 2061 23:12:40 GMT; path=/'
                             % name[len('cookie-'):])
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY";

// One browser on a screen of its own; its home may be another's.
struct Session {
    testsupport::XServer screen{{"-screen", "0", "1024x768x24"}};
    BrowserHome files;  // its installation root and its output
    std::unique_ptr<Program> browser;
    std::string window;

    void Start(const std::string &home, const std::string &url, const std::string &title) {
        ASSERT_TRUE(screen.ok());
        browser = std::make_unique<Program>(
            files, screen.name(), std::vector<std::string>{"-url", url}, std::vector<std::string>{},
            std::vector<std::pair<std::string, std::string>>{{"HOME", home}});
        window = browsertest::BrowserWindow(screen.name());
        ASSERT_FALSE(window.empty()) << browser->Err();
        ASSERT_TRUE(browsertest::WaitForTitle(screen.name(), window, title)) << browser->Err();
    }
    void Visit(const std::string &url, const std::string &title) {
        ASSERT_TRUE(browsertest::OpenUrl(screen.name(), window, url)) << browser->Err();
        ASSERT_TRUE(browsertest::WaitForTitle(screen.name(), window, title)) << browser->Err();
    }
    // Ends it as a logout does; true once it has ended with status 0.
    bool End() {
        kill(browser->pid, SIGTERM);
        return browser->Wait(browsertest::kPatienceMs) && browser->status == 0;
    }
};

TEST(BrowserSharedHome, TwoBrowsersOnOneHomeKeepEachOthersCookiesAndVisits) {
    testpeers::PythonHttpServer pages;
    ASSERT_TRUE(pages.Start(kServer));
    BrowserHome shared;
    const std::string home = shared.Home();
    Session a, b;
    ASSERT_NO_FATAL_FAILURE(a.Start(home, pages.Url("cookie-fromA.html"), "cookie-fromA"));
    ASSERT_NO_FATAL_FAILURE(b.Start(home, pages.Url("cookie-fromB.html"), "cookie-fromB"));
    for (const char *page : {"a-two", "a-three", "a-four"})
        ASSERT_NO_FATAL_FAILURE(a.Visit(pages.Url(std::string(page) + ".html"), page));
    ASSERT_NO_FATAL_FAILURE(b.Visit(pages.Url("b-two.html"), "b-two"));

    ASSERT_TRUE(b.End()) << b.browser->Err();
    ASSERT_TRUE(a.End()) << a.browser->Err();

    const std::string jar = testsupport::ReadFile(home + "/cookie.jar");
    EXPECT_NE(jar.find("fromA=1;"), std::string::npos) << jar;
    EXPECT_NE(jar.find("fromB=1;"), std::string::npos) << jar;
    const std::string history = testsupport::ReadFile(home + "/history.html");
    for (const char *title :
         {"cookie-fromA", "a-two", "a-three", "a-four", "cookie-fromB", "b-two"})
        EXPECT_NE(history.find(std::string(">") + title + "</a>"), std::string::npos)
            << title << "\n"
            << history;
    // Neither browser had to save without the lock.
    EXPECT_EQ(a.browser->Err().find("without its lock"), std::string::npos) << a.browser->Err();
    EXPECT_EQ(b.browser->Err().find("without its lock"), std::string::npos) << b.browser->Err();
}

}  // namespace
