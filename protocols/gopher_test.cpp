/*
 * Exercises the gopher and finger URL handlers and the converter that turns gopher menus and CSO
 * answers into HTML. Plain tests feed tables of cases straight to the parsing and formatting
 * functions, while the GopherTest fixtures load URLs over local TCP and read the outcome from a
 * Recorder. The peers are a shell script behind socat, gophernicus, and a fingerd in its own
 * network namespace. Page tests share one pointer, PageSink::Current(), which has to name a live
 * sink before the converter runs. Fixtures set up the pool before the handlers that use it and
 * tear down in reverse.
 */
#include "protocols/finger.h"
#include "protocols/gopher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "protocols/ftplist.h"
#include "protocols/gopher2html.h"
#include "protocols/http_harness.h"
#include "runtime/mem.h"
#include "testing/process.h"
#include "testing/python.h"
#include "testing/sink_double.h"
#include "runtime/url.h"

using httptest::Find;
using httptest::Has;
using httptest::Recorder;

namespace {

TEST(GopherParseUrl, HostPortTypeAndSelector) {
    // The rows pin three outcomes: 1 for a parsed URL, -1 for another scheme, and an RC_ code for
    // a gopher URL that is refused. Missing parts get defaults: port 70, type '1' and selector
    // "/". The type character is cut from the path, so "/0/readme" gives '0' and "/readme". A
    // query stays in the selector, and escapes are decoded before the check for control bytes.
    const struct {
        const char *url;
        int rc;
        const char *host;
        int port;
        char type;
        const char *selector;
    } cases[] = {
        {"gopher://h", 1, "h", 70, '1', "/"},
        {"gopher://h/", 1, "h", 70, '1', "/"},
        {"gopher://h:7070/0/readme", 1, "h", 7070, '0', "/readme"},
        // Without "//" a URL names no host: none is guessed from its path.
        {"gopher:/h/1", RC_UNREADABLE_ADDRESS, nullptr, 0, 0, nullptr},
        {"gopher:h/1/docs", RC_UNREADABLE_ADDRESS, nullptr, 0, 0, nullptr},
        // The host ends at a query; a user part ends at its last '@'.
        {"gopher://h?x", 1, "h", 70, '1', "?x"},
        {"gopher://u:p@ss@h:7070/0/readme", 1, "h", 7070, '0', "/readme"},
        {"gopher://h/7/find?a%20b", 1, "h", 70, '7', "/find?a b"},
        {"gopher://h/9/file.zip", 1, "h", 70, '9', "/file.zip"},
        {"GOPHER://h:7070/0/readme", 1, "h", 7070, '0', "/readme"},
        {"Gopher://h/1", 1, "h", 70, '1', "/"},
        {"http://h/", -1, nullptr, 0, 0, nullptr},
        {"gophers://h/", -1, nullptr, 0, 0, nullptr},
        {"gopher://h:0/", RC_UNREADABLE_ADDRESS, nullptr, 0, 0, nullptr},
        // A line end would send a second request line.
        {"gopher://h/0/a%0d%0a/b", RC_INVALID_URL, nullptr, 0, 0, nullptr},
        {"gopher://h/0/a%00b", RC_INVALID_URL, nullptr, 0, 0, nullptr},
    };
    for (const auto &c : cases) {
        char *host = nullptr, *selector = nullptr;
        int port = 0;
        char type = 0;
        // The temporary Url is gone after this statement, so host and selector must be copies that
        // outlive it. The caller owns both and frees them at the end of the row.
        ASSERT_EQ(GOPHER_ParseURL(Url(c.url), &host, &port, &type, &selector), c.rc) << c.url;
        if (c.rc == 1) {
            EXPECT_STREQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
            EXPECT_EQ(type, c.type) << c.url;
            EXPECT_STREQ(selector, c.selector) << c.url;
        }
        MEM_Free(host);
        MEM_Free(selector);
    }
    // Menus and searches share one content type, which is what routes both to the HTML converter.
    // A null encoding means that no encoding is set: EXPECT_STREQ accepts two nulls as equal but
    // fails for null against "". The 'x' row stands for a type character without a mapping.
    const struct {
        char type;
        const char *content;
        const char *encoding;
    } types[] = {{'0', "text/plain", nullptr},
                 {'1', "application/x-gopher-menu", nullptr},
                 {'7', "application/x-gopher-menu", nullptr},
                 {'4', "application/mac-binhex40", "8bit"},
                 {'6', "application/uuencoded", "8bit"},
                 {'9', "application/octet-stream", nullptr},
                 {'g', "image/gif", nullptr},
                 {'h', "text/html", nullptr},
                 {'s', "audio/basic", nullptr},
                 {'x', "www/unknown", nullptr}};
    for (const auto &t : types) {
        const char *content = nullptr, *encoding = nullptr;
        GOPHER_TypeHeaders(t.type, &content, &encoding);
        EXPECT_STREQ(content, t.content) << t.type;
        EXPECT_STREQ(encoding, t.encoding) << t.type;
    }
}

TEST(FingerParseUrl, ServerPortAndUser) {
    // Unlike gopher, finger accepts a URL without "//": the rest is then the user and the host is
    // FINGER_DEFAULT_HOST, so "finger:%20x" asks that host for " x". With "//" the user comes from
    // the path and may be empty. "fingers:alice" shows that the scheme must match as a whole, not
    // as a prefix.
    const struct {
        const char *url;
        int rc;
        const char *host;
        int port;
        const char *user;
    } cases[] = {
        {"finger://h/alice", 1, "h", 79, "alice"},
        {"finger://h", 1, "h", 79, ""},
        {"finger://h:2079/", 1, "h", 2079, ""},
        {"finger:alice", 1, FINGER_DEFAULT_HOST, 79, "alice"},
        {"finger:%20x", 1, FINGER_DEFAULT_HOST, 79, " x"},
        {"FINGER://h/alice", 1, "h", 79, "alice"},
        {"Finger:alice", 1, FINGER_DEFAULT_HOST, 79, "alice"},
        {"fingers:alice", -1, nullptr, 0, nullptr},
        {"finger://h/a%0d%0ab", RC_INVALID_URL, nullptr, 0, nullptr},
        {"gopher://h/", -1, nullptr, 0, nullptr},
    };
    for (const auto &c : cases) {
        char *host = nullptr, *user = nullptr;
        int port = 0;
        ASSERT_EQ(FINGER_ParseURL(Url(c.url), &host, &port, &user), c.rc) << c.url;
        if (c.rc == 1) {
            EXPECT_STREQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
            EXPECT_STREQ(user, c.user) << c.url;
        }
        MEM_Free(host);
        MEM_Free(user);
    }
}

// The converter's downstream sink collects the page.
using PageSink = testsupport::RecordingSink;

// The handlers over real tcp, the shared pool and a recording conductor.
class GopherTest : public httptest::HttpTest {
  protected:
    void SetUp() override {
        HttpTest::SetUp();
        // HttpTest::SetUp() has to run first, because the pool is read here. The array lives on
        // this stack frame, so it is valid only while the InitializeHandler calls run.
        void *pair[2] = {pool, nullptr};
        ASSERT_EQ(GOPHER_HandlerEntry.InitializeHandler(8, pair, nullptr, 0), 1);
        ASSERT_EQ(FINGER_HandlerEntry.InitializeHandler(6, pair, nullptr, 0), 1);
    }
    void TearDown() override {
        // The handlers go down in the reverse order of their start, and before the base class
        // tears down what they were given.
        FINGER_HandlerEntry.TerminateHandler(6, 0);
        GOPHER_HandlerEntry.TerminateHandler(8, 0);
        HttpTest::TearDown();
    }
    // The return value tells whether the load was taken on, while the outcome of the transfer is
    // in r.result. Finger tests must pass &FINGER_UrlApi, since the scheme in the URL does not
    // select the handler here.
    int Get(Recorder &r, const std::string &url, const API_URL *api = &GOPHER_UrlApi) {
        return Load(r, url, 0, {}, "GET", {}, api);
    }
};

// socat hands every connection to a shell that logs the request line's
// bytes (od) and answers with a file.
struct LineServer {
    testpeers::TempDir dir;
    // Stays -1 until Start has a running server, which is what the check at the end of Start
    // relies on.
    pid_t pid = -1;
    int port = -1;
    bool Start(const std::string &answer) {
        testpeers::WriteFile(dir.File("answer"), answer);
        // The script reads up to the LF and keeps the CR; printf puts the LF back for od.
        // "/readme" with CR LF is logged as " / r e a d m e \r \n". od prints 16 bytes to a line,
        // so a longer request would fill several log lines. A connection closed before an LF
        // arrives leaves no log entry. The log is written before the answer is sent, so a client
        // that has the answer can rely on the entry.
        testpeers::WriteFile(dir.File("serve.sh"),
                             "IFS= read -r line || exit 0\n"
                             "printf '%s\\n' \"$line\" | od -An -c | tr -s ' ' >> \"$1/log\"\n"
                             "cat \"$1/answer\"\n");
        testpeers::Own(dir.path);
        // The command line has to name the port, so the server is spawned from a callback that
        // receives the port to try as p.
        port = testpeers::StartOnFreePort(
            &pid,
            [&](int p) {
                return testpeers::Spawn(
                    testpeers::Socat(p, "SYSTEM:sh " + dir.File("serve.sh") + " " + dir.path),
                    dir.File("out"));
            },
            3000);
        return pid > 0;
    }
    std::string Log() const { return testpeers::ReadFile(dir.File("log")); }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
    // This body runs before the destructor of dir, so the server is stopped while its script and
    // answer file still belong to a live object.
    ~LineServer() { testpeers::Stop(pid); }
};

TEST_F(GopherTest, SendsExactlyTheSelectorOrUserAndCrLf) {
    LineServer s;
    ASSERT_TRUE(s.Start("answer\r\n"));
    const struct {
        const char *path;
        const API_URL *api;
        const char *scheme;
        const char *bytes;  // as od -c shows the line with its LF
    } cases[] = {
        {"", &GOPHER_UrlApi, "gopher", " / \\r \\n\n"},
        {"/0/readme", &GOPHER_UrlApi, "gopher", " / r e a d m e \\r \\n\n"},
        {"/7/find?x%20y", &GOPHER_UrlApi, "gopher", " / f i n d ? x y \\r \\n\n"},
        {"/alice", &FINGER_UrlApi, "finger", " a l i c e \\r \\n\n"},
        {"", &FINGER_UrlApi, "finger", " \\r \\n\n"},
    };
    // One server takes the requests in turn and appends to a single log, so the expected text is
    // built up in the same order and compared once after the loop. An extra or missing byte in one
    // request makes the whole comparison fail.
    std::string expected;
    for (const auto &c : cases) {
        Recorder r;
        ASSERT_EQ(Get(r, std::string(c.scheme) + "://" + s.Host() + c.path, c.api), 1) << c.path;
        EXPECT_EQ(r.result, 1);
        // The CR LF of the answer must arrive unchanged: the handler passes the content on without
        // trimming line ends.
        EXPECT_EQ(r.body, "answer\r\n");
        EXPECT_EQ(r.endStatus, 1);
        expected += c.bytes;
    }
    EXPECT_EQ(s.Log(), expected);
}

TEST_F(GopherTest, FingerAnswersAreTextAndAnEmptyAnswerOpensNoSink) {
    LineServer s;
    ASSERT_TRUE(s.Start("Login: alice\r\n"));
    Recorder r;
    ASSERT_EQ(Get(r, "finger://" + s.Host() + "/alice", &FINGER_UrlApi), 1);
    // Finger has no type character in its URL, so the content type is fixed as plain text.
    EXPECT_EQ(Find(r.response, "Content-Type"), "text/plain");
    EXPECT_EQ(Find(r.response, "X-URL"), "finger://" + s.Host() + "/alice");
    EXPECT_EQ(r.statuses[2], "Receiving requested data");

    // A peer that closes without sending a byte is still a success, with result 1, but the sink's
    // Begin must not be called because there is no content to announce.
    LineServer silent;
    ASSERT_TRUE(silent.Start(""));
    Recorder none;
    ASSERT_EQ(Get(none, "gopher://" + silent.Host() + "/0/x"), 1);
    EXPECT_EQ(none.result, 1);
    EXPECT_EQ(none.begins, 0);

    // Port 1 is expected to have no listener. Get still returns 1, because the load was started;
    // the refused connection shows up later as the result.
    Recorder refused;
    EXPECT_EQ(Get(refused, "gopher://127.0.0.1:1/1/"), 1);
    EXPECT_EQ(refused.result, RC_CONNECT_FAILURE);
    // The port option is checked when it is set, so text that is not a number is refused at once
    // and not at the next load.
    EXPECT_EQ(FINGER_OptionsApi.SetOption("finger_port", "x"), RC_BAD_ARGUMENT);
}

TEST_F(GopherTest, AProxyTakesGopherRequestsWithGet) {
    ASSERT_EQ(GOPHER_OptionsApi.SetOption("gopher_proxy_host", "proxy.test"), 1);
    // An empty port is accepted and falls back to 80, as the redirect URL below shows.
    ASSERT_EQ(GOPHER_OptionsApi.SetOption("gopher_proxy_port", ""), 1);
    Recorder r;
    // With a proxy set, the handler does not connect itself: it returns 2 and hands back a
    // redirect to an http URL whose path is the whole gopher URL. The POST becomes a GET, and
    // X-URL keeps the original address, so the result is still known by its gopher URL.
    EXPECT_EQ(Load(r, "gopher://h/0/x", 0, {}, "POST", {}, &GOPHER_UrlApi), 2);
    ASSERT_EQ(r.redirects.size(), 1u);
    EXPECT_EQ(r.redirects[0].url, "http://proxy.test:80/gopher://h/0/x");
    EXPECT_EQ(r.redirects[0].method, "GET");
    EXPECT_EQ(Find(r.redirects[0].headers, "X-URL"), "gopher://h/0/x");

    // The proxy's URL is longer than the item's: one that would not fit is
    // refused, never cut, and not fetched without the proxy either.
    const std::string fits = "gopher://h/0/" + std::string(1023 - 21 - 13, 'x');
    Recorder whole;
    EXPECT_EQ(Load(whole, fits, 0, {}, "GET", {}, &GOPHER_UrlApi), 2);
    ASSERT_EQ(whole.redirects.size(), 1u);
    EXPECT_EQ(whole.redirects[0].url, "http://proxy.test:80/" + fits);
    Recorder tooLong;
    EXPECT_EQ(Load(tooLong, fits + "y", 0, {}, "GET", {}, &GOPHER_UrlApi), RC_URL_TOO_LONG);
    // Neither a redirect nor content may come out of the refusal; a fallback to a direct fetch
    // would bypass the configured proxy.
    EXPECT_TRUE(tooLong.redirects.empty());
    EXPECT_EQ(tooLong.begins, 0);
}

// gophernicus serving a small tree through socat.
class GopherServer : public GopherTest {
  protected:
    void SetUp() override {
        GopherTest::SetUp();
        // Mode 0755 lets a server that runs as another user enter and read the tree.
        chmod(dir.path.c_str(), 0755);
        mkdir(dir.File("docs").c_str(), 0755);
        testpeers::WriteFile(dir.File("docs/hello.txt"), "hello gopher\n");
        std::string binary;
        // Because 7 and 256 have no common factor, the pattern runs through all 256 byte values
        // before it repeats, so the file holds NUL, CR and LF bytes. Handling it as text or as a C
        // string would change or shorten it.
        for (int i = 0; i < 20000; i++) binary += char(i * 7 % 256);
        testpeers::WriteFile(dir.File("docs/data.bin"), binary);
        testpeers::Own(dir.path);
        port = testpeers::StartOnFreePort(
            &pid,
            [&](int p) {
                // The menu's links carry the server's own port, so the gophermap is written again
                // for each port tried and before the server starts. A line is the type character
                // and title, then selector, host and port, parted by tabs.
                testpeers::WriteFile(dir.File("gophermap"),
                                     "iWelcome to <the> tree\tfake\terror.host\t1\r\n"
                                     "0Hello\t/docs/hello.txt\t127.0.0.1\t" +
                                         std::to_string(p) +
                                         "\r\n"
                                         "1Docs & more\t/docs/\t127.0.0.1\t" +
                                         std::to_string(p) + "\r\n");
                return testpeers::Spawn(
                    testpeers::Socat(p, "EXEC:gophernicus -h 127.0.0.1 -p " + std::to_string(p) +
                                            " -r " + dir.path + " -nv -nf -ns"),
                    dir.File("out"));
            },
            3000);
        // A failure here skips the test body, but gtest still calls TearDown, so pid can be unset
        // there.
        ASSERT_GT(pid, 0);
    }
    void TearDown() override {
        testpeers::Stop(pid);
        GopherTest::TearDown();
    }
    // Inside this fixture and its tests the name Url means this method and hides the Url class, so
    // Url("/") below is a string with the server's port in it.
    std::string Url(const std::string &path) const {
        return "gopher://127.0.0.1:" + std::to_string(port) + path;
    }
    testpeers::TempDir dir;
    pid_t pid = -1;
    int port = -1;
};

TEST_F(GopherServer, MenusTextAndBinaryItems) {
    Recorder menu;
    ASSERT_EQ(Get(menu, Url("/")), 1);
    EXPECT_EQ(menu.result, 1);
    EXPECT_EQ(Find(menu.response, "Content-Type"), "application/x-gopher-menu");
    EXPECT_NE(menu.body.find("0Hello\t/docs/hello.txt\t127.0.0.1\t"), std::string::npos)
        << menu.body;

    // The same menu as a page, through the converter.
    BufferPool *pages = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    // The converter is initialized here with a pool of its own, because GopherTest starts only the
    // two URL handlers.
    ASSERT_EQ(GOPHER2HTML_HandlerEntry.InitializeHandler(15, pages, nullptr, 0), 1);
    PageSink page;
    // The stage finds its sink through this pointer. It is cleared further down, before page goes
    // out of scope.
    PageSink::Current() = &page;
    Recorder html;
    // Puts the converter between the gopher handler and the page sink: the handler writes to the
    // stream, and the stream passes its HTML to the stage. The same URL therefore gives a raw menu
    // above and a page here.
    html.chooseSink = [](const API_Request **stage, const API_Stream **stream, void **instance) {
        *stage = PageSink::Stage();
        *stream = &GOPHER2HTML_StreamApi;
        *instance = nullptr;
        return 1;
    };
    ASSERT_EQ(Get(html, Url("/")), 1);
    EXPECT_EQ(html.result, 1);
    EXPECT_EQ(page.ends, 1);
    // The type character moves from the front of the menu line into the path: "0Hello" with
    // selector "/docs/hello.txt" becomes a link to "/0/docs/hello.txt" that keeps the port.
    EXPECT_NE(page.body.find("<A HREF=\"" + Url("/0/docs/hello.txt") + "\">Hello</A>"),
              std::string::npos)
        << page.body;
    EXPECT_NE(page.body.find("<A HREF=\"" + Url("/1/docs/") + "\">Docs &amp; more</A>"),
              std::string::npos);
    EXPECT_NE(page.body.find("\">Welcome to &lt;the&gt; tree</A>"), std::string::npos);
    PageSink::Current() = nullptr;
    GOPHER2HTML_HandlerEntry.TerminateHandler(15, 0);
    BUFPOOL_Free(pages);

    Recorder text;
    ASSERT_EQ(Get(text, Url("/0/docs/hello.txt")), 1);
    EXPECT_EQ(Find(text.response, "Content-Type"), "text/plain");
    EXPECT_NE(text.body.find("hello gopher"), std::string::npos);

    Recorder binary;
    ASSERT_EQ(Get(binary, Url("/9/docs/data.bin")), 1);
    EXPECT_EQ(Find(binary.response, "Content-Type"), "application/octet-stream");
    // Type '9' has no encoding, so the header must be absent and not merely empty.
    EXPECT_FALSE(Has(binary.response, "Content-Encoding"));
    EXPECT_EQ(binary.body, testpeers::ReadFile(dir.File("docs/data.bin")));
}

// ---- Finger against fingerd on port 79, in a network namespace of the test's own --------------

// Runs only inside the namespace that FingerDaemon sets up.
TEST_F(GopherTest, FingerdInsideTheNamespace) {
    // In an ordinary run of the whole test program this variable is unset and the test is skipped;
    // FingerDaemon sets it when it starts the program again.
    if (!getenv("OSTREL_FINGER_NAMESPACE")) GTEST_SKIP() << "runs inside FingerDaemon's namespace";
    Recorder root;
    ASSERT_EQ(Get(root, "finger://127.0.0.1/root", &FINGER_UrlApi), 1);
    EXPECT_EQ(root.result, 1);
    EXPECT_NE(root.body.find("Login: root"), std::string::npos) << root.body;
    EXPECT_EQ(Find(root.response, "Content-Type"), "text/plain");

    // "finger:" names no host, so the default has to point at the daemon on loopback for the next
    // load to reach it.
    ASSERT_EQ(FINGER_OptionsApi.SetOption("finger_default_host", "127.0.0.1"), 1);
    Recorder nobody;
    ASSERT_EQ(Get(nobody, "finger:", &FINGER_UrlApi), 1);
    EXPECT_EQ(nobody.result, 1);
    // An empty user asks who is logged on, so this text holds only where no session is recorded.
    EXPECT_EQ(nobody.body, "No one logged on.\r\n");
}

TEST(FingerDaemon, AnswersOnPort79InANamespaceOfItsOwn) {
    // The child process carries the variable too; skipping here keeps it from starting another
    // namespace.
    if (getenv("OSTREL_FINGER_NAMESPACE")) GTEST_SKIP();
    char self[PATH_MAX];
    // readlink does not terminate its result, so one byte is held back for the NUL that is added
    // below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const bool root = geteuid() == 0;
    // Unprivileged, fingerd runs as the namespace's nobody.
    const std::string daemon =
        root ? "/usr/sbin/in.fingerd"
             : "unshare --user --map-user=65534 --map-group=65534 /usr/sbin/in.fingerd";
    testpeers::TempDir dir;
    // A new network namespace starts with loopback down, hence the first command. The loop checks
    // up to 50 times, 0.1 seconds apart, for a listener on port 79, so the test does not race the
    // daemon's start. The script ends with the child's exit code, or with 90 if loopback could not
    // be brought up.
    testpeers::WriteFile(
        dir.File("inside.sh"),
        "ip link set lo up || exit 90\n"
        "socat TCP-LISTEN:79,bind=127.0.0.1,reuseaddr,fork EXEC:\"" +
            daemon +
            "\" 2>/dev/null & P=$!\n"
            "for _ in $(seq 50); do ss -Hltn 'sport = :79' | grep -q . && break; sleep 0.1; done\n"
            "OSTREL_FINGER_NAMESPACE=1 \"$1\" --gtest_filter=GopherTest.FingerdInsideTheNamespace\n"
            "rc=$?; kill $P; exit $rc\n");
    int status = -1;
    // Without root, the -r option maps the user to root inside a new user namespace, which is what
    // allows the script to configure loopback and bind a port below 1024.
    std::string out =
        testsupport::RunCommand(std::string(root ? "unshare -n" : "unshare -rn") + " sh " +
                                    dir.File("inside.sh") + " " + testsupport::ShellQuote(self),
                                60, testsupport::Errors::Merge, &status);
    ASSERT_EQ(status, 0) << out;
    // Exit code 0 is not enough: gtest also returns it when the inner test was skipped or the
    // filter matched nothing.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// ---- Menus, searches and CSO answers as HTML ---------------------------------------------------

TEST(GopherMenuItems, LinksEscapedAndPlainItems) {
    // Port 0 is left out of the link, while 70 is written in full. Types '8' and 'T' become telnet
    // and tn3270 links with the selector as user, and 'w' uses the selector itself as the link. A
    // line without tabs is shown unchanged, type character included. With error.host, type '0'
    // becomes plain text but 'i' is still a link. Selectors are percent-escaped, so a quote gives
    // %22, whereas titles and hosts get HTML entities.
    const struct {
        const char *line;
        const char *item;
    } cases[] = {
        {"1Docs\t/docs\th\t70", "        <A HREF=\"gopher://h:70/1/docs\">Docs</A>"},
        {"0A b\t/a b\xe9\th\t0", "        <A HREF=\"gopher://h/0/a%20b%e9\">A b</A>"},
        {"8Login\t\tbbs\t23", "        <A HREF=\"telnet://bbs:23/\">Login</A>"},
        {"8Login\tguest\tbbs\t23", "        <A HREF=\"telnet://guest@bbs:23/\">Login</A>"},
        {"TMain\tops\tibm\t0", "        <A HREF=\"tn3270://ops@ibm/\">Main</A>"},
        {"iJust text", "iJust text"},
        {"0Not found\tx\terror.host\t1", "        Not found"},
        {"iInfo\tx\terror.host\t1", "        <A HREF=\"gopher://error.host:1/ix\">Info</A>"},
        {"wWeb <page>\thttp://w/?a=\"b\"&c\tw\t80",
         "<A HREF=\"http://w/?a=&quot;b&quot;&amp;c\">Web &lt;page&gt;</A>"},
        {"1<b>\"x\"</b>\t/\"q\th\"\t70",
         "        <A HREF=\"gopher://h&quot;:70/1/%22q\">&lt;b&gt;&quot;x&quot;&lt;/b&gt;</A>"},
    };
    for (const auto &c : cases) {
        // MenuItem appends, so the text has to start zeroed; its buffer belongs to the caller, who
        // frees it after each row.
        ListText t{};
        GOPHER2HTML_MenuItem(&t, c.line);
        EXPECT_EQ(std::string(t.data), std::string("<LI>\r\n") + c.item + "\r\n\t</LI>\r\n\t")
            << c.line;
        LTEXT_Free(&t);
    }
    // The type character and the presence of a query decide together: type 7 is 2 with "?cats" and
    // 4 without, type 2 is 3 with a query and 5 without. A URL without a type counts as a menu.
    EXPECT_EQ(GOPHER2HTML_PageKind(Url("gopher://h/1/x")), 1);
    EXPECT_EQ(GOPHER2HTML_PageKind(Url("gopher://h/")), 1);
    EXPECT_EQ(GOPHER2HTML_PageKind(Url("gopher://h/7/find?cats")), 2);
    EXPECT_EQ(GOPHER2HTML_PageKind(Url("gopher://h/2/ph?name=x")), 3);
    EXPECT_EQ(GOPHER2HTML_PageKind(Url("gopher://h/7/find")), 4);
    EXPECT_EQ(GOPHER2HTML_PageKind(Url("gopher://h/2/ph")), 5);
}

class GopherPages : public ::testing::Test {
  protected:
    void SetUp() override {
        pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
        ASSERT_EQ(GOPHER2HTML_HandlerEntry.InitializeHandler(15, pool, nullptr, 0), 1);
        PageSink::Current() = &sink;
    }
    void TearDown() override {
        // The converter is terminated before the pool it was given is freed.
        GOPHER2HTML_HandlerEntry.TerminateHandler(15, 0);
        BUFPOOL_Free(pool);
        PageSink::Current() = nullptr;
    }
    // Runs data through a new converter instance and returns the finished page. block sets how
    // much each Write gets: 10 bytes with block 3 arrive as 3, 3, 3 and 1. Empty data leads to no
    // Write at all, yet End still runs.
    std::string Convert(const std::string &data, const char *url, size_t block = 4096) {
        // Assignment clears the earlier page but keeps the object's address, so
        // PageSink::Current() remains valid.
        sink = PageSink();
        HeaderList *h = nullptr;
        // The converter learns the page URL from this header, and with it the page kind and the
        // title.
        HDR_Add(&h, "X-URL", url, -1);
        void *c = nullptr;
        GOPHER2HTML_StreamApi.Create(nullptr, PageSink::Stage(), &c);
        EXPECT_EQ(GOPHER2HTML_StreamApi.Begin(c, h, h, 0, nullptr, nullptr), 1);
        for (size_t at = 0; at < data.size(); at += block) {
            Buffer *b = BUFPOOL_Get(pool);
            BUF_Write(b, data.data() + at, int(std::min(block, data.size() - at)));
            int hold = 0;
            EXPECT_EQ(GOPHER2HTML_StreamApi.Write(c, 0, b, &hold), 1);
        }
        int hold = 0;
        EXPECT_EQ(GOPHER2HTML_StreamApi.End(c, 1, &hold), 1);
        HDR_Free(h);
        return sink.body;
    }
    BufferPool *pool = nullptr;
    PageSink sink;
};

TEST_F(GopherPages, AMenuIsAListThatEndsAtTheDotLine) {
    const std::string menu =
        "1Docs\t/docs\th\t70\r\n0Read me\t/r\th\t70\r\n.\r\n1After\t/x\th\t70\r\n";
    std::string whole = Convert(menu, "gopher://h/1/");
    // Each 18-byte menu line now reaches Write in six pieces, so the converter has to carry an
    // unfinished line over from one call to the next to give the same page.
    EXPECT_EQ(Convert(menu, "gopher://h/1/", 3), whole);
    EXPECT_EQ(whole,
              "<HTML>\r\n<HEAD>\r\n<TITLE>gopher://h/1/</TITLE>\r\nSelect one of "
              "following:\n\n</HEAD>\r\n<BODY>\r\n"
              "\r\n<UL>\r\n\t"
              "<LI>\r\n        <A HREF=\"gopher://h:70/1/docs\">Docs</A>\r\n\t</LI>\r\n\t"
              "<LI>\r\n        <A HREF=\"gopher://h:70/0/r\">Read me</A>\r\n\t</LI>\r\n\t"
              "\r\n</UL>\r\n</BODY>\r\n</HTML>");
    EXPECT_EQ(sink.ends, 1);
    // The URL is copied into the title, so markup in it has to be escaped there as well.
    EXPECT_EQ(Convert("1x\t/x\th\t70\r\n", "gopher://h/1/<script>").find("<script>"),
              std::string::npos);
}

TEST_F(GopherPages, SearchPagesAndCsoAnswers) {
    // Without a query the page is a search form built from the URL alone, and whatever the server
    // replied is dropped.
    std::string search = Convert("ignored reply\r\n", "gopher://h/7/find");
    EXPECT_NE(search.find("<H1> index</H1>\r\n\nThis is a searchable Gopher index.  Please enter "
                          "keywords to search "
                          "for.\n\r\n<ISINDEX>\r\n"),
              std::string::npos);
    EXPECT_EQ(search.find("ignored"), std::string::npos);
    EXPECT_NE(Convert("x", "gopher://h/2/ph").find("searchable index of a CSO database"),
              std::string::npos);

    // The number after "-200:" tells the records apart. The first line of a record becomes a
    // heading and its later lines stay preformatted text: record 1 has its name in H2 and its
    // email below. "200:Ok." ends the answer, so record 3 is left out.
    const std::string cso =
        "102:There were 2 matches to your request.\r\n"
        "-200:1:        name: Smith <John>\r\n"
        "-200:1:       email: js@x\r\n"
        "-200:2:        name: Doe Jane\r\n"
        "-200:2:       email: jd@x\r\n"
        "200:Ok.\r\n"
        "-200:3:        name: after the end\r\n";
    std::string page = Convert(cso, "gopher://h/2/ph?name=smith");
    EXPECT_NE(page.find("<H1>CSO Search Results</H1>"), std::string::npos);
    EXPECT_NE(
        page.find(
            "\r\n\t<PRE>\r\n\t\r\n\t<H2>\r\n\t        name: Smith &lt;John&gt;\r\n\t</H2>\r\n\t"),
        std::string::npos)
        << page;
    EXPECT_NE(page.find("<H2>\r\n\t        name: Doe Jane"), std::string::npos);
    EXPECT_NE(page.find("       email: js@x\n"), std::string::npos);
    EXPECT_EQ(page.find("<H2>\r\n\t       email"), std::string::npos);
    EXPECT_EQ(page.find("after the end"), std::string::npos);
    const std::string tail = "\r\n</PRE>\r\n</BODY>\r\n</HTML>";
    // Comparing the end of the page proves that PRE, BODY and HTML are closed in order with
    // nothing after them.
    EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
}

}  // namespace
