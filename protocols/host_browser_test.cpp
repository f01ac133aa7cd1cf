// The browser program under a private X server with two loopback servers,
// 127.0.0.2 and 127.0.0.3, and URLs whose host hides a NUL before a name
// with cookies ("127.0.0.2%00.www.example.org"). However such a URL is
// reached (typed, a link, a Location header, a client pull, a picture), it
// is refused as an invalid URL: nothing connects, so no cookie of the name
// goes to the address and the address sets none for the name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "protocols/ftppeers.h"
#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "testing/python.h"
#include "testing/xserver.h"

namespace {

using browsertest::Program;

// A server on one loopback address that logs "address path cookie
// authorization" for every request. /to/WAY/N reaches the N-th target of its command line by
// a link (WAY "link"), a Location header ("redirect"), a client pull
// ("refresh") or a picture ("picture"), in a page titled "WAY N"; /ready/N
// is a page titled "Ready N"; /set sets a cookie for all of example.org.
const char kServer[] = R"(
import http.server, sys
address, port, log, targets = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log, "a") as f:
            f.write("%s %s %s %s\n" % (address, self.path, self.headers.get("Cookie", "-"),
                                        self.headers.get("Authorization", "-")))
        parts = self.path.split("/")
        headers, body = [], ""
        if self.path.startswith("/to/"):
            way, target = parts[2], targets[int(parts[3])]
            title = "<title>%s %s</title>" % (way, parts[3])
            if way == "redirect":
                self.send_response(302)
                self.send_header("Location", target)
                self.end_headers()
                return
            if way == "link":
                body = title + '<h1><a href="%s">Follow this link to the other page</a></h1>' % target
            elif way == "refresh":
                body = '<head>%s<meta http-equiv="refresh" content="0; url=%s"></head>' % (title, target)
            else:
                body = title + '<p>A picture: <img src="%s" width="40" height="40" alt="x">' % target
        elif self.path.startswith("/ready/"):
            body = "<title>Ready %s</title>ready" % parts[2]
        else:
            if self.path.startswith("/set"):
                headers.append(("Set-Cookie", "wide=1; domain=.example.org; path=/"))
            body = "<title>Reached</title>reached"
        data = body.encode()
        self.send_response(200)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
http.server.HTTPServer((address, port), Handler).serve_forever()
)";

class HostBrowser : public browsertest::SharedScreenTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(display_->ok());
        chmod(folder_.path.c_str(), 0777);
        testsupport::WriteFile(folder_.File("server.py"), kServer);
        chmod(folder_.File("server.py").c_str(), 0644);
        port2_ = testpeers::FreePort("127.0.0.2");
        port3_ = testpeers::FreePort("127.0.0.3");
    }
    void TearDown() override {
        for (pid_t pid : peers_) testpeers::Stop(pid);
    }
    // Starts the servers with the targets their pages lead to.
    void Serve(const std::vector<std::string> &targets) {
        for (const auto &[address, port] : {std::pair<std::string, int>{"127.0.0.2", port2_},
                                            std::pair<std::string, int>{"127.0.0.3", port3_}}) {
            std::vector<std::string> argv = {testsupport::kPython3, folder_.File("server.py"),
                                             address, std::to_string(port), Log()};
            argv.insert(argv.end(), targets.begin(), targets.end());
            peers_.push_back(testpeers::Spawn(argv, folder_.File("peer-" + address + ".out")));
            ASSERT_TRUE(testpeers::WaitListen(address.c_str(), port))
                << testsupport::ReadFile(folder_.File("peer-" + address + ".out"));
        }
    }
    std::string Log() const { return folder_.File("requests.log"); }
    std::string Page(const std::string &path) const {
        return "http://127.0.0.3:" + std::to_string(port3_) + path;
    }
    std::string Xdo(const std::string &arguments) {
        return browsertest::Xdo(display_->name(), arguments);
    }
    std::string Name(const std::string &window) {
        return browsertest::WindowName(display_->name(), window);
    }
    bool Shows(const std::string &window, const std::string &title) {
        return browsertest::WaitForTitle(display_->name(), window, title);
    }
    // Types the URL into the window's URL field and, once it holds it,
    // asks for it.
    void Open(const std::string &window, const std::string &url) {
        EXPECT_TRUE(browsertest::OpenUrl(display_->name(), window, url)) << url;
    }
    // Reaches the target N one way (its pages all come from 127.0.0.3):
    // typed, or from a page by a link, a redirect, a client pull or a
    // picture. True when the refusal shows: the invalid-URL page, or for a
    // picture its page with nothing left loading.
    bool Reach(const std::string &window, const std::string &way, int n,
               const std::string &target) {
        static int step = 0;
        const std::string ready = std::to_string(++step);
        Open(window, Page("/ready/" + ready));
        if (!Shows(window, "Ready " + ready)) return false;
        if (way == "typed") {
            Open(window, target);
        } else if (way == "redirect") {
            Open(window, Page("/to/redirect/" + std::to_string(n)));
        } else {
            Open(window, Page("/to/" + way + "/" + std::to_string(n)));
            if (!Shows(window, way + " " + std::to_string(n))) return false;
            if (way == "link") Xdo("mousemove --window " + window + " 150 150 click 1");
        }
        if (way == "picture") {
            browsertest::SettleWindow(display_->name(), window);
            return Name(window) == "picture " + std::to_string(n);
        }
        if (!Shows(window, "Error")) return false;
        const std::string text = browsertest::DocumentText(display_->name(), window);
        return text.find("Error: Invalid URL") != std::string::npos &&
               text.find("The URL's host or port cannot be read") != std::string::npos;
    }
    // Ends the browser as a logout would, so that it writes its lists and
    // its cache index, and names every file of its home and of its output
    // that holds the text; the documents the cache keeps ("vo*.tmp") hold
    // what the pages said.
    std::string FilesHoldingAfterExit(const std::string &text) {
        kill(browser_->pid, SIGTERM);
        EXPECT_TRUE(browser_->Wait(browsertest::kPatienceMs));
        std::string names;
        for (const auto &file : std::filesystem::recursive_directory_iterator(home_.dir.path)) {
            const std::string name = file.path().filename();
            if (name.rfind("vo", 0) == 0 && file.path().extension() == ".tmp") continue;
            if (file.is_regular_file() &&
                testsupport::ReadFile(file.path()).find(text) != std::string::npos)
                names += file.path().string() + "\n";
        }
        return names;
    }
    // The URL field's whole text, selected. The page then takes the focus
    // back: a blinking cursor in the field would keep the window from ever
    // settling. A busy machine may take the keys before the click: then it selects
    // again.
    std::string UrlField(const std::string &window) {
        std::string text;
        browsertest::WaitFor([&] {
            Xdo("mousemove --window " + window + " " + browsertest::kUrlField + " click 1");
            Xdo("key End shift+Home");
            text = testsupport::PrimarySelection(display_->name(), 5000);
            return !text.empty();
        });
        Xdo("mousemove --window " + window + " 600 500 click 1");
        return text;
    }
    void Screenshot(const std::string &name) {
        browsertest::Screenshot(display_->name(), "root", "protocols/screenshots", name);
    }
    // Starts the browser on the first ready page and waits until it shows.
    void StartReady() {
        browser_ = std::make_unique<Program>(home_, display_->name(),
                                             std::vector<std::string>{"-url", Page("/ready/0")});
        window_ = browsertest::BrowserWindow(display_->name());
        ASSERT_FALSE(window_.empty()) << browser_->Err();
        ASSERT_TRUE(Shows(window_, "Ready 0")) << Name(window_) << browser_->Err();
    }

    testsupport::TempDir folder_{"ostrel-host"};
    browsertest::BrowserHome home_;
    std::vector<pid_t> peers_;
    int port2_ = 0, port3_ = 0;
    std::unique_ptr<Program> browser_;
    std::string window_;
};

const char *const kWays[] = {"typed", "link", "redirect", "refresh", "picture"};
const int kWayCount = int(sizeof kWays / sizeof kWays[0]);

// A cookie of www.example.org in the jar; a URL naming 127.0.0.2 and then,
// after a NUL, www.example.org (one for each way, so that no cache answers
// for another). The address never hears of the cookie.
TEST_F(HostBrowser, ANulInTheHostCarriesNoCookieOfTheNameAfterIt) {
    std::vector<std::string> steal;
    for (const char *way : kWays)
        steal.push_back("http://127.0.0.2%00.www.example.org:" + std::to_string(port2_) +
                        "/steal/" + way);
    Serve(steal);
    testsupport::WriteFile(home_.Home() + "/cookie.jar",
                           "hostonly=secret; expires=Thu, 31-Dec-2037 23:59:59 GMT; path=/; "
                           "domain=www.example.org\n");
    ASSERT_NO_FATAL_FAILURE(StartReady());
    for (int n = 0; n < kWayCount; n++) {
        SCOPED_TRACE(kWays[n]);
        EXPECT_TRUE(Reach(window_, kWays[n], n, steal[n])) << Name(window_) << browser_->Err();
        if (std::string(kWays[n]) == "link") Screenshot("nul-host-link");
    }
    const std::string log = testsupport::ReadFile(Log());
    EXPECT_NE(log.find("127.0.0.3 /to/picture/4 -"), std::string::npos) << log;
    EXPECT_EQ(log.find("127.0.0.2"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

// The other way round: an address set a cookie for all of example.org, and
// another address behind www.example.org got it. Neither URL is loaded.
TEST_F(HostBrowser, ANulInTheHostSetsNoCookieForTheNameAfterIt) {
    // Targets 2n and 2n + 1: where the n-th way sets the cookie, and where
    // it would be sent.
    std::vector<std::string> targets;
    for (const char *way : kWays) {
        targets.push_back("http://127.0.0.2%00.example.org:" + std::to_string(port2_) + "/set/" +
                          way);
        targets.push_back("http://127.0.0.3%00.www.example.org:" + std::to_string(port3_) +
                          "/check/" + way);
    }
    Serve(targets);
    ASSERT_NO_FATAL_FAILURE(StartReady());
    for (int n = 0; n < kWayCount; n++) {
        SCOPED_TRACE(kWays[n]);
        EXPECT_TRUE(Reach(window_, kWays[n], 2 * n, targets[2 * n]))
            << Name(window_) << browser_->Err();
        EXPECT_TRUE(Reach(window_, kWays[n], 2 * n + 1, targets[2 * n + 1]))
            << Name(window_) << browser_->Err();
    }
    const std::string log = testsupport::ReadFile(Log());
    EXPECT_NE(log.find("127.0.0.3 /to/picture/9 -"), std::string::npos) << log;
    EXPECT_EQ(log.find("/set"), std::string::npos) << log;
    EXPECT_EQ(log.find("/check"), std::string::npos) << log;
    EXPECT_EQ(log.find("wide=1"), std::string::npos) << log;
}

// Every spelling of a host reaches the host it names, or is refused as an
// invalid URL: a final dot on an address, a query right after the port, and
// no "//" before the host (which nothing else would read as a host).
TEST_F(HostBrowser, EverySpellingOfAHostIsReadOneWay) {
    Serve({});
    ASSERT_NO_FATAL_FAILURE(StartReady());
    const std::string port2 = std::to_string(port2_), port3 = std::to_string(port3_);
    Open(window_, "http://127.0.0.3.:" + port3 + "?x=1");
    EXPECT_TRUE(Shows(window_, "Reached")) << Name(window_) << browser_->Err();
    for (const std::string &typed :
         {"http:/127.0.0.2:" + port2 + "/x", "http:127.0.0.2:" + port2 + "/y"}) {
        SCOPED_TRACE(typed);
        EXPECT_TRUE(Reach(window_, "typed", 0, typed)) << Name(window_) << browser_->Err();
    }
    const std::string log = testsupport::ReadFile(Log());
    EXPECT_NE(log.find("127.0.0.3 /?x=1 -"), std::string::npos) << log;
    EXPECT_EQ(log.find("127.0.0.2"), std::string::npos) << log;
}

// A password in an ftp: URL logs in, and is shown nowhere: not in the
// window's title, the URL field or the View Source window's title, and not
// in the history file.
TEST_F(HostBrowser, APasswordInTheUrlIsNeverShownOrStored) {
    ftppeers::PyFtpd ftpd;
    testsupport::WriteFile(ftpd.Alice() + "/a.html", "<p>Only alice reads this page.");
    ASSERT_TRUE(ftpd.Start());
    const std::string url = ftpd.Url("/a.html", "alice:secret@");
    const std::string shown = ftpd.Url("/a.html", "alice@");
    Serve({});
    ASSERT_NO_FATAL_FAILURE(StartReady());
    Open(window_, url);
    ASSERT_TRUE(Shows(window_, shown)) << Name(window_) << browser_->Err();
    EXPECT_NE(browsertest::DocumentText(display_->name(), window_).find("Only alice reads"),
              std::string::npos);
    EXPECT_EQ(UrlField(window_), shown);
    browsertest::SettleWindow(display_->name(), window_);
    ASSERT_TRUE(browsertest::PickFromMenu(
        display_->name(), "mousemove --window " + window_ + " 72 16 click 1", "View Source", "v"));
    std::string names;
    EXPECT_TRUE(browsertest::WaitFor([&] {
        names.clear();
        const std::string ids = Xdo("search --onlyvisible --class Ostrel");
        for (size_t at = 0, end; (end = ids.find('\n', at)) != std::string::npos; at = end + 1)
            names += Name(ids.substr(at, end - at)) + "\n";
        return names.find(shown + "\n") != std::string::npos &&
               names.find(shown + "\n") != names.rfind(shown + "\n");
    })) << names;
    EXPECT_EQ(names.find("secret"), std::string::npos) << names;
    Screenshot("password-view-source");
    // The history file is written within a second of the visit.
    std::string history;
    EXPECT_TRUE(browsertest::WaitFor([&] {
        for (const auto &file : std::filesystem::recursive_directory_iterator(home_.dir.path))
            if (file.path().filename() == "history.html") history = file.path();
        return !history.empty() && testsupport::ReadFile(history).find(shown) != std::string::npos;
    })) << history;
    EXPECT_EQ(testsupport::ReadFile(history).find("secret"), std::string::npos);
    // Nor in the cache index, or anything else the run left.
    EXPECT_EQ(FilesHoldingAfterExit("secret"), "");
}

// An http: URL with a user part loads the page from the host after its
// last '@', however it comes (the command line, typed, a link): the server
// hears neither the user nor the password, and the URL is shown without its
// password, as the link under the pointer is.
TEST_F(HostBrowser, AUserPartLoadsFromTheHostAfterItAndIsShownWithoutItsPassword) {
    const std::string port3 = std::to_string(port3_);
    auto url = [&](const std::string &user, int n) {
        return "http://" + user + "127.0.0.3:" + port3 + "/ready/pw" + std::to_string(n);
    };
    Serve({url("alice:se@cret@", 2)});
    browser_ = std::make_unique<Program>(
        home_, display_->name(), std::vector<std::string>{"-url", url("alice:se@cret@", 0)});
    window_ = browsertest::BrowserWindow(display_->name());
    ASSERT_FALSE(window_.empty()) << browser_->Err();
    // Each way, with the user part it gives.
    const struct {
        const char *way;
        const char *user;
        int n;
    } ways[] = {{"-url", "alice:se@cret@", 0}, {"typed", "alice@", 1}, {"link", "", 2}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        const std::string shown = url("alice@", way.n);
        if (std::string(way.way) == "typed") {
            Open(window_, url(way.user, way.n));
        } else if (std::string(way.way) == "link") {
            Open(window_, Page("/to/link/0"));
            ASSERT_TRUE(Shows(window_, "link 0")) << Name(window_);
            Xdo("mousemove --window " + window_ + " 150 150");
            EXPECT_TRUE(browsertest::WaitFor([&] {
                return testsupport::ScreenShowsText(display_->name(), browsertest::kStatusFont,
                                                    "Link: " + shown);
            })) << "the status line names the link";
            EXPECT_FALSE(
                testsupport::ScreenShowsText(display_->name(), browsertest::kStatusFont, "cret"));
            Screenshot("user-part-link-status");
            Xdo("click 1");
        }
        ASSERT_TRUE(Shows(window_, "Ready pw" + std::to_string(way.n)))
            << Name(window_) << browser_->Err();
        EXPECT_EQ(UrlField(window_), shown);
        if (way.n == 0) Screenshot("user-part-loaded");
    }
    const std::string log = testsupport::ReadFile(Log());
    for (int n = 0; n < 3; n++)
        EXPECT_NE(log.find("127.0.0.3 /ready/pw" + std::to_string(n) + " - -\n"), std::string::npos)
            << log;
    EXPECT_EQ(log.find("alice"), std::string::npos) << log;
    EXPECT_EQ(FilesHoldingAfterExit("cret"), "");
}

// An ftp: password holding '@' logs in whole; the listing page and its
// links name the user alone, and a link followed logs in again.
TEST_F(HostBrowser, AnFtpPasswordHoldingAnAtLogsInAndNoLinkHoldsIt) {
    ftppeers::PyFtpd ftpd;
    testsupport::WriteFile(ftpd.Bob() + "/b.html", "<title>For bob</title><p>Only bob reads this.");
    ASSERT_TRUE(ftpd.Start());
    Serve({});
    ASSERT_NO_FATAL_FAILURE(StartReady());
    Open(window_, ftpd.Url("/", "bob:p@ss@"));
    ASSERT_TRUE(Shows(window_, "Ftp to 127.0.0.1")) << Name(window_) << browser_->Err();
    EXPECT_EQ(UrlField(window_), ftpd.Url("/", "bob@"));
    const std::string link = ftpd.Url("/b.html", "bob@");
    // The one link of the listing is the first cell of its table.
    EXPECT_TRUE(browsertest::WaitFor([&] {
        for (int y = 290; y <= 340; y += 5) {
            Xdo("mousemove --window " + window_ + " 45 " + std::to_string(y));
            if (testsupport::ScreenShowsText(display_->name(), browsertest::kStatusFont,
                                             "Link: " + link))
                return true;
        }
        return false;
    })) << "the status line names the link";
    EXPECT_FALSE(testsupport::ScreenShowsText(display_->name(), browsertest::kStatusFont, "ss@"));
    Screenshot("ftp-at-password-listing");
    Xdo("click 1");
    ASSERT_TRUE(Shows(window_, "For bob")) << Name(window_) << browser_->Err();
    EXPECT_EQ(UrlField(window_), link);
    EXPECT_EQ(FilesHoldingAfterExit("p@ss"), "");
}

// A URL longer than 1023 bytes, from a Location header or typed, is refused
// with "URL is longer than 1023 bytes", never cut: cut at 1023 bytes the
// first one names 127.0.0.2 (its host, after the last '@', is 127.0.0.3),
// and a cut query reached the server as a request of its own.
TEST_F(HostBrowser, AUrlLongerThan1023BytesIsRefusedNeverCut) {
    const std::string at2 = "@127.0.0.2:" + std::to_string(port2_);
    auto longUrl = [&](const std::string &path) {
        std::string url = "http://" + std::string(1023 - 7 - at2.size(), 'u') + at2 +
                          "@127.0.0.3:" + std::to_string(port3_) + path + "?";
        return url + std::string(1100 - url.size(), 'q');
    };
    const std::vector<std::string> targets = {longUrl("/redirected"),
                                              Page("/long?" + std::string(5040, 'q'))};
    ASSERT_EQ(targets[0].size(), 1100u);
    ASSERT_EQ(targets[0].substr(0, 1023).substr(1023 - at2.size()), at2);
    Serve(targets);
    ASSERT_NO_FATAL_FAILURE(StartReady());
    for (size_t n = 0; n < targets.size(); n++) {
        SCOPED_TRACE(n);
        Open(window_, Page("/to/redirect/" + std::to_string(n)));
        ASSERT_TRUE(Shows(window_, "Error")) << Name(window_) << browser_->Err();
        const std::string text = browsertest::DocumentText(display_->name(), window_);
        EXPECT_NE(text.find("URL is longer than 1023 bytes"), std::string::npos) << text;
        if (n == 0) Screenshot("long-location");
    }
    // Typed: the field keeps one byte more than a URL may have, which the
    // load refuses.
    Xdo("mousemove --window " + window_ + " " + browsertest::kUrlField + " click 1");
    Xdo("key End shift+Home");
    Xdo("type --delay 2 " + testsupport::ShellQuote(longUrl("/typed")));
    Xdo("key Return");
    EXPECT_TRUE(browsertest::WaitFor([&] {
        return testsupport::ScreenShowsText(display_->name(), browsertest::kStatusFont,
                                            "URL is longer than 1023 bytes");
    })) << browser_->Err();
    Screenshot("long-typed-url");
    const std::string log = testsupport::ReadFile(Log());
    EXPECT_NE(log.find("127.0.0.3 /to/redirect/1 -"), std::string::npos) << log;
    EXPECT_EQ(log.find("127.0.0.2"), std::string::npos) << log;
    for (const char *path : {"/redirected", "/typed", "/long"})
        EXPECT_EQ(log.find(path), std::string::npos) << path << "\n" << log;
}

// A listener that logs every connection and what it hears first; it greets
// as an FTP server would, so that a login would show.
const char kConnectionLogger[] = R"(
import socket, sys
address, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind((address, port))
server.listen(5)
while True:
    connection, _ = server.accept()
    with open(log, "a") as f:
        f.write("connected\n")
    try:
        connection.settimeout(5)
        connection.sendall(b"220 ready\r\n")
        heard = connection.recv(4096)
        with open(log, "a") as f:
            f.write(heard.decode("latin-1"))
    except OSError:
        pass
    connection.close()
)";

// A local page's picture "..//127.0.0.2:P/x", its ".." climbing to the
// root, once came out as "file://127.0.0.2:P/x": a host the reference never
// named, which the file handler hands to FTP (a login with the default
// password). It stays a local path: nothing connects to 127.0.0.2, while
// the page's other picture, from 127.0.0.3, is fetched.
TEST_F(HostBrowser, ALocalPagesPictureReachesNoHostItDidNotName) {
    Serve({});
    const int port = testpeers::FreePort("127.0.0.2");
    testsupport::WriteFile(folder_.File("logger.py"), kConnectionLogger);
    const std::string heard = folder_.File("heard.log");
    peers_.push_back(testpeers::Spawn({testsupport::kPython3, folder_.File("logger.py"),
                                       "127.0.0.2", std::to_string(port), heard},
                                      folder_.File("logger.out")));
    ASSERT_TRUE(testpeers::WaitListen("127.0.0.2", port))
        << testsupport::ReadFile(folder_.File("logger.out"));
    // The one connection it has logged is the probe's that found it listening.
    const std::string probe = "connected\n";
    ASSERT_TRUE(browsertest::WaitFor([&] { return testsupport::ReadFile(heard) == probe; }))
        << testsupport::ReadFile(heard);
    // As many ".." as the page's folder has names: they reach the root.
    std::string up;
    for (char c : folder_.path)
        if (c == '/') up += "../";
    const std::string picture = up + "/127.0.0.2:" + std::to_string(port) + "/x.gif";
    const std::string page = folder_.File("local.html");
    testsupport::WriteFile(page, "<title>Local</title><p><img src=\"" + picture +
                                     "\" width=40 height=40 alt=a> <img src=\"" +
                                     Page("/ready/picture") + "\" width=40 height=40 alt=b>");
    chmod(page.c_str(), 0644);
    browser_ = std::make_unique<Program>(home_, display_->name(),
                                         std::vector<std::string>{"-url", "file:" + page});
    window_ = browsertest::BrowserWindow(display_->name());
    ASSERT_FALSE(window_.empty()) << browser_->Err();
    ASSERT_TRUE(Shows(window_, "Local")) << Name(window_) << browser_->Err();
    EXPECT_TRUE(browsertest::WaitFor([&] {
        return testsupport::ReadFile(Log()).find("127.0.0.3 /ready/picture") != std::string::npos;
    })) << testsupport::ReadFile(Log());
    browsertest::SettleWindow(display_->name(), window_);
    Screenshot("local-picture-dots");
    EXPECT_EQ(testsupport::ReadFile(heard), probe);
}

}  // namespace
