// The browser program ended from outside as a session ends it: SIGTERM (a
// kill), SIGHUP (a logout) and the X server going away, each while a page
// is still arriving and just after its last visit. The program saves what
// File > Exit saves (global history, disk cache index, cookie jar), leaves
// no unfinished cache file behind and exits with status 0.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"

namespace {

using browsertest::BrowserHome;
using browsertest::Program;
using browsertest::WaitFor;

// One page that sets a cookie kept across runs, and one that renames
// itself two thousand times and then keeps the connection open, sending a
// byte now and then: the history changes faster than it is written, and the
// page is still being cached when the program is told to end.
const char kServer[] = R"PY(
import http.server, sys, time
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        if self.path == '/one.html':
            body = b'<title>Page one</title><p>The first page.\n'
            self.send_header('Set-Cookie',
                             'visit=one; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.end_headers()
        names = ''.join('<title>Name %d</title><p>Paragraph %d.\n' % (i, i) for i in range(2000))
        try:
            self.wfile.write((names + '<title>Last name</title><p>More to come.\n').encode())
            self.wfile.flush()
            for _ in range(600):
                time.sleep(0.1)
                self.wfile.write(b'. ')
                self.wfile.flush()
        except OSError:
            pass
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
)PY";

std::vector<std::string> Names(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

TEST(BrowserTermination, SignalsAndALostDisplaySaveWhatExitSavesAndExitWithStatusZero) {
    testpeers::PythonHttpServer pages;
    ASSERT_TRUE(pages.Start(kServer));
    enum Ending { TERM, HUP, LOST_DISPLAY };
    for (Ending ending : {TERM, HUP, LOST_DISPLAY}) {
        SCOPED_TRACE(ending == TERM ? "SIGTERM" : ending == HUP ? "SIGHUP" : "lost display");
        auto server = std::make_unique<testsupport::XServer>(
            std::vector<std::string>{"-screen", "0", "1024x768x24"});
        ASSERT_TRUE(server->ok());
        const std::string display = server->name();
        BrowserHome home;
        Program browser(home, display, {"-url", pages.Url("one.html")});
        const std::string window = browsertest::BrowserWindow(display);
        ASSERT_FALSE(window.empty()) << browser.Err();
        auto shows = [&](const std::string &title) {
            return browsertest::WaitForTitle(display, window, title);
        };
        ASSERT_TRUE(shows("Page one")) << browser.Err();
        ASSERT_TRUE(browsertest::OpenUrl(display, window, pages.Url("names.html")))
            << browser.Err();
        ASSERT_TRUE(shows("Last name")) << browser.Err();

        if (ending == TERM) kill(browser.pid, SIGTERM);
        if (ending == HUP) kill(browser.pid, SIGHUP);
        if (ending == LOST_DISPLAY) server.reset();
        ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
        EXPECT_EQ(browser.status, 0) << browser.Err();

        const std::string history = testsupport::ReadFile(home.Home() + "/history.html");
        EXPECT_NE(history.find(">Page one<"), std::string::npos) << history;
        EXPECT_NE(history.find(">Last name<"), std::string::npos) << history;
        EXPECT_NE(testsupport::ReadFile(home.Home() + "/cookie.jar").find("visit=one;"),
                  std::string::npos);
        // Every cache file is one the index names: the finished page's is
        // kept, the unfinished one's is gone.
        const std::string cache = home.Home() + "/cache";
        const std::string index = testsupport::ReadFile(cache + "/main.ndx");
        EXPECT_NE(index.find(pages.Url("one.html")), std::string::npos) << index;
        int files = 0;
        for (const std::string &name : Names(cache)) {
            if (name.rfind("vo", 0) != 0) continue;
            ++files;
            EXPECT_NE(index.find(cache + "/" + name), std::string::npos) << name << "\n" << index;
        }
        EXPECT_EQ(files, 1) << index;
        // The program said why it ended.
        EXPECT_NE(browser.Err().find(ending == LOST_DISPLAY ? "lost the connection to the X server"
                                                            : "saving and exiting"),
                  std::string::npos)
            << browser.Err();
    }
}

}  // namespace
