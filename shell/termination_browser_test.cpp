// The browser program ended from outside as a session or a user ends it:
// SIGTERM (a kill), SIGHUP (a logout), SIGINT and SIGQUIT (Ctrl+C and
// Ctrl+\ in the terminal it was started from) and the X server going away,
// each while a page is still arriving, just after its last visit and while
// a download is under way. The program saves what File > Exit saves
// (global history, disk cache index, cookie jar), leaves no unfinished
// cache file nor the download's partial file behind and exits with status
// 0.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/tempdir.h"

namespace {

using browsertest::BrowserHome;
using browsertest::Program;
using browsertest::WaitFor;

// One page that sets a cookie kept across runs, and one that links a file
// that never finishes arriving, renames itself two thousand times and then
// keeps the connection open, sending a byte now and then: the history
// changes faster than it is written, and the page is still being cached
// when the program is told to end.
const char kServer[] = R"PY(
import http.server, sys, time
root, port = sys.argv[1], int(sys.argv[2])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != '/slow.bin':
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
        if self.path == '/slow.bin':
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Length', '1000000')
            self.end_headers()
            try:
                self.wfile.write(b'x' * 20000)
                self.wfile.flush()
                for _ in range(6000):
                    time.sleep(0.1)
                    self.wfile.write(b'x')
                    self.wfile.flush()
            except OSError:
                pass
            return
        self.end_headers()
        names = '<h1><a href="/slow.bin">Slow file</a></h1>' + ''.join('<title>Name %d</title><p>Paragraph %d.\n' % (i, i) for i in range(2000))
        try:
            self.wfile.write((names + '<title>Last name</title><p>More to come.\n').encode())
            self.wfile.flush()
            for _ in range(6000):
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

// The download's file or its unfinished temporary beside it.
std::vector<std::string> Downloads(const std::string &home) {
    std::vector<std::string> found;
    for (const std::string &name : Names(home))
        if (name.rfind("slow", 0) == 0) found.push_back(name);
    return found;
}

TEST(BrowserTermination, SignalsAndALostDisplaySaveWhatExitSavesAndExitWithStatusZero) {
    testpeers::PythonHttpServer pages;
    ASSERT_TRUE(pages.Start(kServer));
    const struct {
        const char *name;
        int signal;  // 0: the X server goes away
    } endings[] = {
        {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},  {"SIGINT", SIGINT},
        {"SIGQUIT", SIGQUIT}, {"lost display", 0},
    };
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.name);
        browsertest::OwnScreenBrowser session;
        ASSERT_NO_FATAL_FAILURE(session.Start({"-url", pages.Url("one.html")}, "Page one"));
        const std::string &display = session.display, &window = session.window;
        const BrowserHome &home = session.home;
        Program &browser = *session.browser;
        ASSERT_TRUE(browsertest::OpenUrl(display, window, pages.Url("names.html")))
            << browser.Err();
        ASSERT_TRUE(browsertest::WaitForTitle(display, window, "Last name")) << browser.Err();
        // Ctrl+click saves the link into the home; its file never finishes.
        // A click that came before the link was laid out is made again.
        ASSERT_TRUE(WaitFor([&] {
            browsertest::Xdo(display, "mousemove --window " + window +
                                          " 100 170 keydown ctrl click 1 keyup ctrl");
            return WaitFor([&] { return !Downloads(home.Home()).empty(); }, 30000);
        })) << browser.Err();
        ASSERT_FALSE(Downloads(home.Home()).empty()) << "the download is under way";
        ASSERT_TRUE(session.End(ending.signal)) << browser.Err();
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
        EXPECT_EQ(Downloads(home.Home()), std::vector<std::string>{}) << "a partial download";
        // The program said why it ended.
        EXPECT_NE(browser.Err().find(ending.signal ? "saving and exiting"
                                                   : "lost the connection to the X server"),
                  std::string::npos)
            << browser.Err();
    }
}

}  // namespace
