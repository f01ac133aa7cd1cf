// The browser program under a private X server with input it cannot use: a
// HOME it cannot use (far longer than any of its file names can hold,
// empty, a file), a "-url" longer than a URL may be, and redirects to URLs
// whose host or port cannot be read. It starts and says why instead of
// ending, writes nothing anywhere in place of the home, and connects to
// nothing but what a URL plainly names.
#include <gtest/gtest.h>
#include <signal.h>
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
            self.send_header("Set-Cookie",
                             "kept=yes; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

// kRedirector run from a folder of its own, with the Locations given.
struct Redirector {
    testsupport::TempDir folder{"ostrel-redirector"};
    const int port = testpeers::FreePort();
    pid_t pid = -1;

    bool Start(const std::vector<std::string> &targets = {}) {
        chmod(folder.path.c_str(), 0777);
        const std::string script = folder.File("server.py");
        testsupport::WriteFile(script, kRedirector);
        chmod(script.c_str(), 0644);
        std::vector<std::string> argv = {testsupport::kPython3, script, std::to_string(port),
                                         Log()};
        argv.insert(argv.end(), targets.begin(), targets.end());
        pid = testpeers::Spawn(argv, folder.File("peer.out"));
        return testpeers::WaitListen("127.0.0.1", port);
    }
    // Its requests, "GET path" a line.
    std::string Log() const { return folder.File("requests.log"); }
    std::string Url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    void Stop() {
        testpeers::Stop(pid);
        pid = -1;
    }
    ~Redirector() { Stop(); }
};

class UnusableInputBrowser : public browsertest::BrowserWindowScreenTest {
  protected:
    UnusableInputBrowser() : BrowserWindowScreenTest("shell/screenshots") {}
    std::string Window() { return browsertest::BrowserWindow(Display()); }
};

// Every file in the folder and below, "name\tsize\tmodified" a line.
std::string Listing(const std::string &folder) {
    return testsupport::RunCommand("find " + testsupport::ShellQuote(folder) +
                                       " -mindepth 1 -printf '%P\\t%s\\t%T@\\n' | sort",
                                   20);
}

// A HOME that cannot be used: 4,000 characters (a real folder, 16 levels
// deep; it once wrote past the cookie handler's buffer), empty, or a file.
// The window maps with the built-in home page and a message that says why,
// and a page that sets a cookie and is cached leaves nothing behind: not
// under that home, not in the folder the browser was started from (whose
// cookie jar stays as it was), not in the installation, and the private
// folder that held this run's files goes at exit.
TEST_F(UnusableInputBrowser, AnUnusableHomeGivesAMessageAndWritesNowhereElse) {
    std::string longHome = home_.dir.File("h");
    mkdir(longHome.c_str(), 0700);
    while (longHome.size() < 4000) {
        longHome += "/" + std::string(std::min<size_t>(250, 4000 - longHome.size() - 1), 'd');
        ASSERT_EQ(mkdir(longHome.c_str(), 0700), 0) << longHome.size();
    }
    ASSERT_EQ(longHome.size(), 4000u);
    const std::string homeFile = home_.dir.File("home-file");
    testsupport::WriteFile(homeFile, "not a folder\n");
    const std::string start = home_.dir.File("start"), temp = home_.dir.File("tmp");
    mkdir(start.c_str(), 0700);
    mkdir(temp.c_str(), 0700);
    testsupport::WriteFile(start + "/cookie.jar",
                           "old=jar; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/; "
                           "domain=127.0.0.1\n");
    testsupport::WriteFile(home_.Root() + "/marker", "installation\n");

    Redirector peer;
    ASSERT_TRUE(peer.Start());
    const std::string page = peer.Url("/page.html");

    const struct {
        std::string home, said;
    } cases[] = {
        {longHome, "The home directory named by HOME is 4000 characters long"},
        {"", "HOME is empty"},
        {homeFile, "cannot be used (Not a directory)"},
    };
    const std::string startBefore = Listing(start), rootBefore = Listing(home_.Root());
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        ASSERT_EQ(chdir(start.c_str()), 0);
        {
            Program browser(home_, Display(), {"-url", page}, {},
                            {{"HOME", c.home}, {"TMPDIR", temp}});
            ASSERT_EQ(chdir(saved), 0);
            const std::string window = Window();
            ASSERT_FALSE(window.empty()) << browser.Err();
            EXPECT_TRUE(browsertest::WaitForTitle(Display(), window, "Reached")) << browser.Err();
            EXPECT_TRUE(ScreenShows(c.said)) << browser.Err();
            if (c.home.empty()) Screenshot("home-empty");
            // While it runs, the page it cached is in the private folder.
            EXPECT_NE(Listing(temp).find("/cache/vo"), std::string::npos) << Listing(temp);
            EXPECT_FALSE(browser.Wait(0)) << "the browser ended: " << browser.Err();
            kill(browser.pid, SIGTERM);
            ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
            EXPECT_EQ(browser.status, 0) << browser.Err();
        }
        EXPECT_EQ(Listing(start), startBefore);
        EXPECT_EQ(Listing(home_.Root()), rootBefore);
        EXPECT_EQ(Listing(temp), "");
    }
    peer.Stop();
    EXPECT_EQ(testsupport::ReadFile(homeFile), "not a folder\n");
    EXPECT_EQ(testsupport::RunCommand(
                  "find " + testsupport::ShellQuote(longHome) + " -mindepth 1 -type f", 20),
              "");
}

// The installation's default history and hotlist, copied into a new home
// at the first start, were read without bound: a history that was a link
// to /dev/zero filled the disk and the window never came, and a pipe held
// the start for good. Now each is skipped with a message, and the window
// maps at once.
TEST_F(UnusableInputBrowser, AnInstallationFileThatIsNoRegularFileIsNotCopied) {
    const std::string help = home_.Root() + "/help";
    mkdir(help.c_str(), 0700);
    ASSERT_EQ(mkfifo((help + "/history.html").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (help + "/hotlist.html").c_str()), 0);
    {
        Program browser(home_, Display(), {});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(ScreenShows("Not copied from the installation (it is not a regular file)"))
            << browser.Err();
        Screenshot("default-file-not-regular");
        for (const char *name : {"history.html", "hotlist.html"})
            EXPECT_NE(browser.Err().find("(it is not a regular file): " + help + "/" + name),
                      std::string::npos)
                << browser.Err();
    }
    EXPECT_EQ(testsupport::RunCommand("find " + testsupport::ShellQuote(home_.Home()) +
                                          " -size +100k -o -name 'hotlist*'",
                                      20),
              "");
}

// A "-url" longer than a URL may be (1,023 characters) was cut and the cut
// URL, another resource, loaded. Now it is refused as the URL field refuses
// it, with the same message, and nothing is asked of the server for it:
// the window, whole, shows the home page instead.
TEST_F(UnusableInputBrowser, AFirstURLLongerThanAURLMayBeIsRefusedWithTheURLFieldsMessage) {
    Redirector peer;
    ASSERT_TRUE(peer.Start());
    testsupport::WriteFile(home_.Home() + "/prefs",
                           "[Velmarch;Ostrel] Home_URL=" + peer.Url("/home") + " \n");
    const std::string base = peer.Url("/");
    for (const size_t length : {size_t(1024), size_t(5000)}) {
        SCOPED_TRACE(length);
        const std::string url = base + std::string(length - base.size(), 'a');
        Program browser(home_, Display(), {"-url", url});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(ScreenShows("URL is longer than 1023 bytes")) << browser.Err();
        EXPECT_TRUE(browsertest::WaitForTitle(Display(), window, "Reached")) << browser.Err();
        if (length == 1024) Screenshot("first-url-too-long");
        EXPECT_FALSE(browser.Wait(0)) << "the browser ended: " << browser.Err();
    }
    // One character less is a URL: it is loaded whole.
    {
        const std::string url = base + std::string(1023 - base.size(), 'b');
        Program browser(home_, Display(), {"-url", url});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(browsertest::WaitForTitle(Display(), window, "Reached")) << browser.Err();
    }
    peer.Stop();
    const std::string log = testsupport::ReadFile(peer.Log());
    EXPECT_EQ(log, "GET /home\nGET /home\nGET /" + std::string(1023 - base.size(), 'b') + "\n");
}

// Redirects to URLs whose host the system's resolver would read as
// 127.0.0.1 ("2130706433", "127.1", "0x7f.1") and to a port outside
// 1-65535: each ends in the error page that says the host or port cannot be
// read, and nothing reaches the server that the lenient reading named.
TEST_F(UnusableInputBrowser, ARedirectToAnUnreadableHostOrPortShowsWhyAndConnectsNowhere) {
    Redirector peer;
    const int port = peer.port;
    const std::string p = std::to_string(port);
    const std::vector<std::string> targets = {
        "http://2130706433:" + p + "/leak",
        "http://127.1:" + p + "/leak",
        "http://0x7f.1:" + p + "/leak",
        "http://127.0.0.1:" + std::to_string(port + 65536) + "/leak",
        "ftp://2130706433:" + p + "/leak",
        "gopher://127.1:" + p + "/1/leak",
    };
    ASSERT_TRUE(peer.Start(targets)) << testsupport::ReadFile(peer.folder.File("peer.out"));
    for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        const std::string from = peer.Url("/to/" + std::to_string(i));
        Program browser(home_, Display(), {"-url", from});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(browsertest::WaitForTitle(Display(), window, "Error")) << Name(window);
        const std::string text = browsertest::DocumentText(Display(), window);
        EXPECT_NE(text.find("The URL's host or port cannot be read"), std::string::npos) << text;
        if (i == 0) Screenshot("unreadable-redirect");
    }
    peer.Stop();
    const std::string log = testsupport::ReadFile(peer.Log());
    EXPECT_NE(log.find("GET /to/0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("leak"), std::string::npos) << log;
}

}  // namespace
