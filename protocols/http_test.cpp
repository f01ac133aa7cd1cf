/*
 * Runs the http handler against real peers on loopback (python servers, nginx, tinyproxy, and
 * socat with canned bytes) and checks what reaches the conductor's side. A test starts a load
 * through the fixture's Load or Follow, which fills a Recorder with statuses, headers, body,
 * redirects and the final result, and then compares that record. Tests that need a load in
 * mid-flight set idle to stop the wait early, run the scheduler by hand, and then notify, resume
 * or cancel. The hook tests share global scripts and a call log, which their fixture resets before
 * each test.
 */
#include "protocols/http.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include <ctime>
#include <string>

#include "protocols/http_harness.h"
#include "protocols/keepalive.h"
#include "runtime/bytebuf.h"
#include "runtime/mem.h"
#include "runtime/stream.h"
#include "runtime/str.h"
#include "runtime/url.h"

using httptest::Find;
using httptest::Has;
using httptest::Headers;
using httptest::HttpTest;
using httptest::PyServer;
using httptest::Recorder;

namespace {

// Answers every request with its request line, its headers and its body.
const char kEchoServer[] = R"PY(
import sys, http.server
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self): self.reply(b"")
    def do_HEAD(self): self.reply(b"")
    def do_POST(self):
        n = int(self.headers.get('Content-Length', '0'))
        self.reply(self.rfile.read(n))
    def reply(self, body):
        if self.path.startswith('/moved'):
            self.send_response(301)
            self.send_header('Location', '/echo')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        text = (self.command + ' ' + self.path + '\n').encode()
        text += b''.join((k + ': ' + v + '\n').encode() for k, v in self.headers.items())
        text += b'\n' + body
        self.send_response(200)
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(len(text)))
        self.end_headers()
        self.wfile.write(text)
    def log_message(self, *a): pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

// socat answering every connection with the same canned bytes, once the
// request's blank line has come in (so that no request byte is left unread
// when the connection closes).
struct Canned {
    testpeers::TempDir dir;
    pid_t pid = -1;
    int port = -1;
    // Stores the reply in a file, so that its bytes, CRs and control characters included, reach
    // the client without passing through shell quoting.
    bool Start(const std::string &reply) {
        testpeers::WriteFile(dir.File("reply"), reply);
        // The shell's read strips the LF, so a blank line ending in CRLF arrives as a lone CR; the
        // case therefore accepts both that and the empty string. When cat ends, the script ends
        // and the connection closes, which is what ends a reply without a Content-Length.
        testpeers::WriteFile(dir.File("reply.sh"),
                             "while IFS= read -r line; do\n"
                             "  case \"$line\" in \"\"|\"$(printf '\\r')\") break;; esac\n"
                             "done\n"
                             "cat \"$1\"\n");
        testpeers::Own(dir.path);
        port = testpeers::StartOnFreePort(
            &pid,
            [&](int p) {
                return testpeers::Spawn(testpeers::Socat(p, "SYSTEM:sh " + dir.File("reply.sh") +
                                                                " " + dir.File("reply")),
                                        dir.File("out"));
            },
            3000);
        return pid > 0;
    }
    std::string Url(const std::string &path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    ~Canned() { testpeers::Stop(pid); }
};

// Host, port and path are compared only where rc is 1. The table separates two refusals:
// RC_UNREADABLE_ADDRESS for a missing host or a port beyond 65535 such as 70000, and -1 for a URL
// without a colon or with a line break in its path, which would otherwise add a header line to the
// request.
TEST(HttpParseUrl, SplitsHostPortAndPath) {
    const struct {
        const char *url;
        uint32_t flags;
        int rc;
        const char *host;
        int port;
        const char *path;
    } cases[] = {
        {"http://h:8080", 0, 1, "h", 8080, "/"},
        {"http://h/a/b?c", 0, 1, "h", 80, "/a/b?c"},
        {"http://a%2Db/x", 0, 1, "a-b", 80, "/x"},
        {"http://p:3128/http://h/x", URL_ADDRESSES_PROXY, 1, "p", 3128, "http://h/x"},
        {"http://", 0, RC_UNREADABLE_ADDRESS, nullptr, 0, nullptr},
        {"http::80/", 0, RC_UNREADABLE_ADDRESS, nullptr, 0, nullptr},
        // No host before the path: an invalid URL, not a host named "home".
        {"http:///home/user/notes.html", 0, RC_UNREADABLE_ADDRESS, nullptr, 0, nullptr},
        // Without "//" nothing else reads a host there: neither does the
        // connection.
        {"http:h/x", 0, RC_UNREADABLE_ADDRESS, nullptr, 0, nullptr},
        {"http:/h/x", 0, RC_UNREADABLE_ADDRESS, nullptr, 0, nullptr},
        {"http://h:8080?x=1", 0, 1, "h", 8080, "/?x=1"},
        {"nocolon", 0, -1, nullptr, 0, nullptr},
        {"http://h:70000/", 0, RC_UNREADABLE_ADDRESS, nullptr, 0, nullptr},
        {"http://h/a\r\nX-Injected: 1", 0, -1, nullptr, 0, nullptr},
    };
    for (const auto &c : cases) {
        // Both start as null and are freed after every case, so a refused URL must not leave
        // either of them pointing at memory already released.
        char *host = nullptr, *path = nullptr;
        int port = 0;
        EXPECT_EQ(HTTP_ParseUrl(Url(c.url), 80, c.flags, &host, &port, &path), c.rc) << c.url;
        if (c.rc == 1) {
            EXPECT_STREQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
            EXPECT_STREQ(path, c.path) << c.url;
        }
        MEM_Free(host);
        MEM_Free(path);
    }
}

// Serves a temporary directory with python's stock http.server. Tests can add files to the
// directory while the server runs.
class HttpPython : public HttpTest {
  protected:
    void SetUp() override {
        HttpTest::SetUp();
        testpeers::WriteFile(dir.File("f.txt"), "hello file\n");
        std::string big(100000, 'x');
        // The letters repeat every 26 bytes, and 4096 is 157 * 26 + 14, so a 4 KB piece that is
        // lost or delivered twice shifts the letters after it and shows up in the comparison.
        for (size_t i = 0; i < big.size(); i++) big[i] = char('a' + i % 26);
        testpeers::WriteFile(dir.File("big.txt"), big);
        testpeers::Own(dir.path);
        port = testpeers::StartOnFreePort(&pid, [&](int p) {
            return testpeers::Spawn({"/usr/bin/python3", "-m", "http.server", std::to_string(p),
                                     "--bind", "127.0.0.1", "--directory", dir.path},
                                    dir.File("out"));
        });
        ASSERT_GT(pid, 0);
    }
    void TearDown() override {
        // The server goes first, while the handler and tcp are still up; the base class then takes
        // those down.
        testpeers::Stop(pid);
        HttpTest::TearDown();
    }
    std::string Url(const std::string &path) {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    testpeers::TempDir dir;
    pid_t pid = -1;
    int port = -1;
};

// Covers what the handler adds to a plain 200: the X-Status-Line header, with the version written
// as a decimal fraction (1.0 becomes 1.000000), and X-URL with the document's address. It also
// pins the first and the last status text of a load.
TEST_F(HttpPython, GetDeliversBodyWithStatusLineAndDocumentUrl) {
    Recorder r;
    ASSERT_EQ(Load(r, Url("/f.txt")), 1);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body, "hello file\n");
    EXPECT_EQ(r.endStatus, 1);
    EXPECT_EQ(Find(r.response, "X-Status-Line"), "HTTP/1.000000 200 OK");
    EXPECT_EQ(Find(r.response, "X-URL"), Url("/f.txt"));
    EXPECT_EQ(r.statuses.front(), "Resolving host name");
    EXPECT_EQ(r.statuses.back(), "Finishing");

    Recorder big;
    Load(big, Url("/big.txt"));
    EXPECT_EQ(big.result, 1);
    ASSERT_EQ(big.body.size(), 100000u);
    EXPECT_EQ(big.body, testpeers::ReadFile(dir.File("big.txt")));
    // 100000 / 4096 is 24 in integers, so at least 24 writes are needed. A handler that collected
    // the body and passed it on in one piece would fail here.
    EXPECT_GE(big.writes, 100000 / 4096);
}

// A sink that notes how many body bytes each scheduler pass handed it.
struct PassSink {
    // Points at the fixture's counter, which Load's polling advances. Write compares it with
    // lastPass to tell whether the scheduler has had a turn since the previous write.
    const int *pass;
    // The counter starts at 0, so -1 makes the first write count as a new pass.
    int lastPass = -1;
    long inPass = 0;
    long mostInOnePass = 0;
    int writes = 0;
    useconds_t delay = 0;  // what each write takes, as a slow parser would
    std::string body;
    // Leaves *instance alone, because the chooser has already put the PassSink there.
    static int Create(void *, const API_Request *, void **) { return 1; }
    static int Begin(void *, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) {
        return 1;
    }
    static int Write(void *instance, int32_t, Buffer *buffer, int *) {
        auto *s = static_cast<PassSink *>(instance);
        // The sum is reset before the new length is added. Writes of 4096 bytes in passes 7, 7 and
        // 9 give sums of 4096, 8192 and 4096, so mostInOnePass ends at 8192.
        if (*s->pass != s->lastPass) s->inPass = 0;
        s->lastPass = *s->pass;
        s->inPass += BUF_Length(buffer);
        s->mostInOnePass = std::max(s->mostInOnePass, s->inPass);
        s->writes++;
        if (s->delay) usleep(s->delay);
        s->body.append(BUF_ReadPtr(buffer), size_t(BUF_Length(buffer)));
        BUF_Release(buffer);
        return 1;
    }
    static int WriteFile(void *, const char *, int *) { return RC_FAIL; }
    static int End(void *, int, int *) { return 1; }
};
const API_Stream kPassSinkApi = {PassSink::Create, PassSink::Begin, PassSink::Write,
                                 PassSink::WriteFile, PassSink::End};

// Serves `body` as `name` and loads it into `sink`, counting the
// scheduler's passes for it.
class HttpPassSink : public HttpPython {
  protected:
    // The sink is captured by reference and must outlive the load. The file is written before the
    // load starts, so the server has the whole body ready at once.
    Recorder LoadInto(PassSink &sink, const std::string &name, const std::string &body) {
        testpeers::WriteFile(dir.File(name), body);
        // Answers false each time, so it never ends the wait; it is there to advance pass_ once
        // for each poll.
        idle = [this] {
            pass_++;
            return false;
        };
        sink.pass = &pass_;
        Recorder r;
        r.chooseSink = [&sink](const API_Request **stage, const API_Stream **stream,
                               void **instance) {
            *stage = nullptr;
            *stream = &kPassSinkApi;
            *instance = &sink;
            return 1;
        };
        Load(r, Url("/" + name));
        return r;
    }
    int pass_ = 0;
};

// A body that is all there at once still comes in Buffers with a progress
// report each, and no single step hands on much more than 256 KB.
TEST_F(HttpPassSink, AFastBodyLeavesTheSchedulerItsTurn) {
    // 3 MiB plus 123 bytes, so that the last piece is a short one and not a full Buffer.
    std::string huge(3 * 1024 * 1024 + 123, '\0');
    // The i * 7 part repeats every 256 bytes and would look the same in each 4 KB block. Adding i
    // / 4096 shifts neighbouring blocks by one, so swapped or missing blocks are noticed.
    for (size_t i = 0; i < huge.size(); i++) huge[i] = char((i * 7 + i / 4096) & 0xff);
    PassSink sink;
    Recorder r = LoadInto(sink, "huge.bin", huge);
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(sink.body == huge) << sink.body.size() << " bytes";
    // The body is 3145851 bytes, and divided by 4096 that is 768, the fewest writes accepted.
    EXPECT_GE(sink.writes, int(huge.size() / 4096));
    EXPECT_EQ(r.progressCalls, sink.writes);
    // The limit allows one Buffer beyond 256 KB, because the last write may start just below the
    // mark and carry the sum past it: 262144 + 4096 = 266240.
    EXPECT_LE(sink.mostInOnePass, 256 * 1024 + 4096);
}

// A sink slower than the network hands the scheduler back its turn after
// each Buffer once a millisecond has gone: the other requests of a page
// (its pictures) move on while the page itself is parsed.
TEST_F(HttpPassSink, ASlowSinkLeavesTheSchedulerItsTurnEachMillisecond) {
    std::string body(64 * 1024 + 5, '\0');
    for (size_t i = 0; i < body.size(); i++) body[i] = char('a' + i % 26);
    PassSink sink;
    // In microseconds. At 1.5 ms a single write already uses up the millisecond, so each pass
    // should get through one Buffer and no more, which is the 4096 checked below.
    sink.delay = 1500;
    Recorder r = LoadInto(sink, "slow.txt", body);
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(sink.body == body) << sink.body.size() << " bytes";
    EXPECT_LE(sink.mostInOnePass, 4096);
}

// The same 404 is loaded twice. Without a flag the sink is never begun and the result is the
// negated status; with URL_DELIVER_ERRORS the error page goes to the sink as an ordinary document
// and the load succeeds.
TEST_F(HttpPython, ErrorsEndWithMinusStatusOrAreDeliveredOnRequest) {
    Recorder missing;
    Load(missing, Url("/nope"));
    EXPECT_EQ(missing.result, -404);
    EXPECT_EQ(missing.begins, 0);
    // The server's own page comes with the failure, for the error page.
    EXPECT_NE(missing.failurePage.find("<p>Error code: 404</p>"), std::string::npos)
        << missing.failurePage;

    Recorder shown;
    Load(shown, Url("/nope"), URL_DELIVER_ERRORS);
    EXPECT_EQ(shown.result, 1);
    EXPECT_EQ(shown.begins, 1);
    EXPECT_NE(shown.body.find("404"), std::string::npos);
}

// A 304 carries no document, so the handler asks for the same URL again with URL_FROM_DISK_CACHE.
// The condition is removed from the new request, while unrelated headers such as Accept stay.
TEST_F(HttpPython, NotModifiedIsReissuedForTheDiskCache) {
    struct stat st {};
    ASSERT_EQ(stat(dir.File("f.txt").c_str(), &st), 0);
    // The file's own modification time is sent as the condition, so the server finds the file
    // unchanged and answers 304.
    char *date = STR_FormatHttpDate(&st.st_mtime, 1);
    Recorder r;
    Load(r, Url("/f.txt"), 0, {{"If-Modified-Since", date}, {"Accept", "*/*"}});
    // The formatted date belongs to the caller. Load was given a copy inside Headers, so it can be
    // freed here.
    MEM_Free(date);
    EXPECT_EQ(r.result, RC_ABORTED);
    ASSERT_EQ(r.redirects.size(), 1u);
    EXPECT_EQ(r.redirects[0].url, Url("/f.txt"));
    EXPECT_TRUE(r.redirects[0].flags & URL_FROM_DISK_CACHE);
    EXPECT_FALSE(Has(r.redirects[0].headers, "If-Modified-Since"));
    EXPECT_EQ(Find(r.redirects[0].headers, "Accept"), "*/*");
}

// Adds redirecting and failing locations to the helper's nginx. The helper itself supplies
// /index.html, whose body is "hi\n", and /serial, whose body names the connection and the number
// of the request on it.
class HttpNginx : public HttpTest {
  protected:
    void SetUp() override {
        HttpTest::SetUp();
        ASSERT_TRUE(
            nginx.Start("    location = /r301 { return 301 /index.html; }\n"
                        "    location = /r302 { return 302 /index.html; }\n"
                        "    location = /r303 { return 303 /index.html; }\n"
                        "    location = /loop { return 302 /loop; }\n"
                        "    location = /e500 { return 500; }\n"));
    }
    std::string Url(const std::string &path) {
        return "http://127.0.0.1:" + std::to_string(nginx.port) + path;
    }
    testpeers::Nginx nginx;
};

TEST_F(HttpNginx, RedirectsByStatusAndFlag) {
    // Followed 301: the new request goes out as GET without what belonged
    // to the old URL.
    Recorder moved;
    // Starts as a POST with headers tied to the old URL: its length, credentials, cookie,
    // condition and document address. None of them may reach the redirect's target, while Accept
    // does.
    Load(moved, Url("/r301"), URL_FOLLOW_REDIRECTS | URL_USE_X_URL | URL_NO_PROXY,
         {{"X-URL", "https://127.0.0.1/r301"},
          {"Content-Length", "3"},
          {"Authorization", "Basic eDp5"},
          {"Cookie", "a=1"},
          {"If-Modified-Since", "Sat, 29 Oct 1994 19:43:31 GMT"},
          {"Accept", "*/*"}},
         "POST");
    EXPECT_EQ(moved.result, RC_ABORTED);
    ASSERT_EQ(moved.redirects.size(), 1u);
    const auto &next = moved.redirects[0];
    EXPECT_EQ(next.url, Url("/index.html"));
    EXPECT_EQ(next.method, "GET");
    for (const char *gone :
         {"Content-Length", "Authorization", "Cookie", "If-Modified-Since", "X-URL"})
        EXPECT_FALSE(Has(next.headers, gone)) << gone;
    EXPECT_EQ(Find(next.headers, "Accept"), "*/*");
    // These flags described how the first request was addressed. Carried over, URL_USE_X_URL would
    // also ask for an X-URL header that has just been removed.
    EXPECT_EQ(next.flags & (URL_ADDRESSES_PROXY | URL_USE_X_URL | URL_NO_PROXY), 0u);

    // The option keeps POST a POST.
    ASSERT_EQ(HTTP_OptionsApi.SetOption("http_post2get_redirect", "FALSE"), 1);
    Recorder kept;
    Load(kept, Url("/r302"), URL_FOLLOW_REDIRECTS, {}, "POST");
    ASSERT_EQ(kept.redirects.size(), 1u);
    EXPECT_EQ(kept.redirects[0].method, "POST");

    // Without URL_FOLLOW_REDIRECTS a 302 is delivered like any document: the sink is begun,
    // nothing is re-issued and the result is 1.
    Recorder shown;
    Load(shown, Url("/r302"));
    EXPECT_EQ(shown.result, 1);
    EXPECT_TRUE(shown.redirects.empty());
    EXPECT_EQ(shown.begins, 1);

    // A 303 is not followed even with the flag set; it fails with its negated status, as an error
    // does.
    Recorder seeOther;
    Load(seeOther, Url("/r303"), URL_FOLLOW_REDIRECTS);
    EXPECT_EQ(seeOther.result, -303);

    Recorder failed;
    Load(failed, Url("/e500"));
    EXPECT_EQ(failed.result, -500);

    // Two loads: /r301 itself, then /index.html, which answers 200 and ends the chain.
    int loads = 0;
    Recorder end = Follow(Url("/r301"), URL_FOLLOW_REDIRECTS, {}, "GET", 25, &loads);
    EXPECT_EQ(end.result, 1);
    EXPECT_EQ(end.body, "hi\n");
    EXPECT_EQ(loads, 2);
}

// The first request and 20 redirects make 21 loads; the 302 answering the last of them is refused
// and becomes the result. The driver's limit of 100 lies well above that, so it is the handler's
// own count that stops the loop.
TEST_F(HttpNginx, RedirectLoopStopsAfterTwentyRedirects) {
    int loads = 0;
    Recorder end = Follow(Url("/loop"), URL_FOLLOW_REDIRECTS, {}, "GET", 100, &loads);
    EXPECT_EQ(loads, HTTP_MAX_REDIRECTS + 1);
    EXPECT_EQ(end.result, -302);
    EXPECT_EQ(end.failureReason,
              "The server redirected the request too many times (20 in a row), so the browser "
              "stopped following it.");
}

// The server's counters show which connection was used: the same "conn=" with "req=2" means reuse,
// a different one means a new connection.
TEST_F(HttpNginx, KeepAliveConnectionIsReused) {
    Headers keep = {{"Connection", "Keep-Alive"}};
    Recorder first, second, third;
    Load(first, Url("/serial"), 0, keep);
    Load(second, Url("/serial"), 0, keep);
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(second.result, 1);
    ASSERT_EQ(first.body.rfind("conn=", 0), 0u);
    // Keeps the text up to the first space, the "conn=" part, to compare with later loads.
    std::string conn = first.body.substr(0, first.body.find(' '));
    EXPECT_EQ(first.body, conn + " req=1\n");
    EXPECT_EQ(second.body, conn + " req=2\n");
    EXPECT_EQ(CONNPOOL_Occupied(HTTP_KeepAlivePool()), 1);

    // An error response is not read: its connection is not reused.
    Recorder error;
    // The load fails before the error's body is read. Those unread bytes would be taken for the
    // start of the next response, so this connection may not go back to the pool.
    Load(error, Url("/e500"), 0, keep);
    EXPECT_EQ(error.result, -500);
    Load(third, Url("/serial"), 0, keep);
    EXPECT_EQ(third.result, 1);
    EXPECT_NE(third.body.substr(0, third.body.find(' ')), conn);

    // Without asking, the connection is closed.
    Recorder plain;
    Load(plain, Url("/serial"));
    EXPECT_EQ(plain.result, 1);
    // "req=1\n" is 6 characters long, so the match must sit at the very end of the body. Request
    // number 1 shows that a load which does not ask for keep-alive takes no pooled connection
    // either.
    EXPECT_EQ(plain.body.find("req=1"), plain.body.size() - 6);
}

TEST_F(HttpNginx, HttpsRequestGoesToItsOwnHostWithTheHttpsDocumentUrl) {
    // The net chain here is plain tcp: what is checked is the rewrite.
    ASSERT_EQ(HTTP_OptionsApi.SetOption("http_proxy_host", "127.0.0.1"), 1);
    // The proxy is set to a port where no answer is expected. The load below can therefore succeed
    // only if the https request ignores the http proxy setting.
    ASSERT_EQ(HTTP_OptionsApi.SetOption("http_proxy_port", "9"), 1);
    std::string https = "https://127.0.0.1:" + std::to_string(nginx.port) + "/index.html";
    Recorder r;
    // The api argument swaps in the https handler, while Load still supplies plain tcp as the net
    // parameter. The document address in X-URL has to stay the https one although the request
    // itself runs as http.
    Load(r, https, 0, {}, "GET", {}, &HTTPS_UrlApi);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body, "hi\n");
    EXPECT_EQ(Find(r.response, "X-URL"), https);

    // A request that carries its own X-URL keeps it.
    Recorder own;
    Load(own, https, 0, {{"X-URL", "https://example.invalid/doc"}}, "GET", {}, &HTTPS_UrlApi);
    EXPECT_EQ(Find(own.response, "X-URL"), "https://example.invalid/doc");
}

// The upload travels as a parameter of its own, made of the stream's operations and its instance.
// The test sets no Content-Length, so the 6000 the echo server reports was worked out by the
// handler.
TEST_F(HttpTest, PostSendsTheBodyWithItsLength) {
    PyServer echo;
    ASSERT_TRUE(echo.Start(kEchoServer));
    ByteBuffer bytes;
    ASSERT_EQ(BBUF_Init(&bytes), 0);
    std::string body(6000, 'p');
    memcpy(bytes.data, body.data(), body.size());
    bytes.length = int(body.size());
    const API_Upload *ops = STREAM_GetMemoryOps();
    void *stream = nullptr;
    ASSERT_EQ(ops->Open(&stream, &bytes), 1);
    Recorder r;
    Load(r, echo.Url("/form"), 0, {{"Content-Type", "application/x-www-form-urlencoded"}}, "POST",
         {{API_ID_UPLOAD, ops, stream}});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body.rfind("POST /form\n", 0), 0u) << r.body;
    EXPECT_NE(r.body.find("Content-Length: 6000\n"), std::string::npos);
    // The echo puts the received body after the request line and headers, so the last 6000 bytes
    // of the reply must be the posted ones.
    EXPECT_EQ(r.body.substr(r.body.size() - body.size()), body);
    // The stream was opened over bytes, so it is released before the memory it reads from.
    ops->Free(stream);
    MEM_Free(bytes.data);
}

// The http handler with tinyproxy on loopback as its proxy, and an echo
// server behind it.
class HttpProxyTest : public HttpTest {
  protected:
    // The options are set after the base SetUp, once the handler is initialized. The proxy's port
    // is picked when it starts, so it has to be running before its number can be passed on.
    void SetUp() override {
        HttpTest::SetUp();
        ASSERT_TRUE(echo.Start(kEchoServer));
        ASSERT_TRUE(proxy.Start());
        ASSERT_EQ(HTTP_OptionsApi.SetOption("http_proxy_host", "127.0.0.1"), 1);
        ASSERT_EQ(HTTP_OptionsApi.SetOption("http_proxy_port", std::to_string(proxy.port).c_str()),
                  1);
    }
    PyServer echo;
    testpeers::Tinyproxy proxy;
};

// The echo server sees the plain path "/x" because the proxy rewrites the whole URL it was sent.
// X-URL must still name the document and not the proxy.
TEST_F(HttpProxyTest, ProxyGetsTheWholeUrlUnlessOverridden) {
    Recorder viaProxy;
    Load(viaProxy, echo.Url("/x"));
    EXPECT_EQ(viaProxy.result, 1);
    EXPECT_EQ(viaProxy.body.rfind("GET /x\n", 0), 0u) << viaProxy.body;
    EXPECT_EQ(Find(viaProxy.response, "X-URL"), echo.Url("/x"));

    // Stopping the proxy proves that overrides and flag 0x200 bypass it.
    proxy.Stop();
    ASSERT_EQ(HTTP_OptionsApi.SetOption("http_proxy_overrides", "127.0.0.1"), 1);
    Recorder direct;
    Load(direct, echo.Url("/y"));
    EXPECT_EQ(direct.result, 1);
    // Clears the override again, so that the next load reaches the server through URL_NO_PROXY
    // alone.
    ASSERT_EQ(HTTP_OptionsApi.SetOption("http_proxy_overrides", ""), 1);
    Recorder never;
    Load(never, echo.Url("/z"), URL_NO_PROXY);
    EXPECT_EQ(never.result, 1);
    // The control case: with neither an override nor the flag, the load tries the stopped proxy
    // and fails to connect. Without it the two direct loads would prove nothing.
    Recorder refused;
    Load(refused, echo.Url("/z"));
    EXPECT_EQ(refused.result, RC_CONNECT_FAILURE);
}

// Override entries from a preferences file are read as hosts are: in any
// case and without a final dot. The proxy's own log tells which requests
// it carried.
TEST_F(HttpProxyTest, ProxyOverridesMatchHostsHoweverEitherIsWritten) {
    const std::string port = std::to_string(echo.port);
    const struct {
        std::string overrides, url;
        bool direct;
    } cases[] = {
        {"LocalHost.", "http://localhost:" + port + "/r0", true},
        {"Intranet.Example.COM, LOCALHOST", "http://LocalHost.:" + port + "/r1", true},
        {"127.0.0.1.:" + port, "http://127.0.0.1.:" + port + "/r2", true},
        {".0.0.1.", "http://127.0.0.1:" + port + "/r3", true},
        {"LocalHost.:1", "http://localhost:" + port + "/r4", false},
        {"Other.Example.", "http://localhost:" + port + "/r5", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.overrides + " " + c.url);
        ASSERT_EQ(HTTP_OptionsApi.SetOption("http_proxy_overrides", c.overrides.c_str()), 1);
        Recorder r;
        // Both routes end at the same echo server and succeed, so the reply cannot tell them
        // apart. The log, read after the loop, does.
        Load(r, c.url);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.body.rfind("GET /r", 0), 0u) << r.body;
    }
    ASSERT_EQ(HTTP_OptionsApi.SetOption("http_proxy_overrides", ""), 1);
    // The proxy logged the last request before it answered it.
    const std::string log = proxy.Log();
    for (const auto &c : cases) {
        // Each URL ends in a path of its own, /r0 to /r5. Searching for "/r4 HTTP" finds the
        // request line of that one load, and its absence means the request went direct.
        const std::string path = c.url.substr(c.url.rfind('/'));
        EXPECT_EQ(log.find(path + " HTTP") == std::string::npos, c.direct) << path << "\n" << log;
    }
}

// Each row is a raw reply with the outcome it must have. Headers may end in CRLF, LF or CR pairs;
// a reply without a status line is all body, typed text/html. Content-Length 5 cuts "helloEXTRA"
// to "hello". A body shorter than announced fails with -14, though the bytes that came are
// delivered. After the negative version, the second status line does not replace the first: the
// load succeeds and the headers behind it still count.
TEST_F(HttpTest, CannedRepliesEndHeadersAndFailAsTheyShould) {
    const struct {
        const char *name;
        std::string reply;
        std::string path;
        int result;
        std::string body;
        std::string contentType;
    } cases[] = {
        {"crlf", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nX-A: 1\r\n\r\nhelloEXTRA", "/", 1,
         "hello", ""},
        {"lf lf", "HTTP/1.0 200 OK\nContent-Type: text/x-a\n\nbody-lf", "/", 1, "body-lf",
         "text/x-a"},
        {"cr cr", "HTTP/1.0 200 OK\rContent-Type: text/x-b\r\rbody-cr", "/", 1, "body-cr",
         "text/x-b"},
        {"headerless", "<HTML><p>old</HTML>", "/dir/", 1, "<HTML><p>old</HTML>", "text/html"},
        {"no blank after colon", "HTTP/1.0 200 OK\r\nContent-Type:text/x-c\r\n\r\nz", "/", 1, "z",
         ""},
        {"closed in headers", "HTTP/1.0 200 OK\r\nContent-Le", "/", -14, "", ""},
        {"short body", "HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nonly this", "/", -14,
         "only this", ""},
        {"status 99", "HTTP/1.0 99 Odd\r\n\r\n", "/", -19, "", ""},
        {"overlong line", "HTTP/1.0 200 OK\r\nX: " + std::string(HTTP_MAX_LINE, 'a') + "\r\n\r\n",
         "/", -14, "", ""},
        {"negative version",
         "HTTP/-1.0 200 OK\r\nHTTP/1.0 500 Later\r\nContent-Type: text/x-d\r\n\r\nbody", "/", 1,
         "body", "text/x-d"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is fixed when the server starts, so each row needs a server of its own.
        Canned server;
        ASSERT_TRUE(server.Start(c.reply));
        Recorder r;
        Load(r, server.Url(c.path));
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.body, c.body);
        // An empty contentType in the table means the type is not checked, not that it must be
        // missing.
        if (!c.contentType.empty()) {
            EXPECT_EQ(Find(r.response, "Content-Type"), c.contentType);
        }
        if (c.result == 1) {
            EXPECT_EQ(r.endStatus, 1);
        }
        // The table has no way to say that a header must be absent, so this row is checked by
        // name: a colon with no blank after it does not make a header.
        if (std::string(c.name) == "no blank after colon") {
            EXPECT_FALSE(Has(r.response, "Content-Type"));
        }
    }
}

// A status that fails the load says what the server answered, in the
// server's words cut short and without control bytes.
TEST_F(HttpTest, AFailingStatusSaysWhatTheServerAnswered) {
    // The reason is built from the code and the server's phrase. Control bytes are dropped and
    // blanks at the end trimmed, so "\x01<b>Gone</b>\t " becomes "<b>Gone</b>" with its markup
    // left as it is. The phrase alone is cut at 120 characters, and a missing phrase leaves no
    // blank after the code.
    const struct {
        std::string statusLine;
        int result;
        std::string reason;
    } cases[] = {
        {"HTTP/1.0 404 Not Found", -404, "The server answered 404 Not Found"},
        {"HTTP/1.1 503", -503, "The server answered 503"},
        {"HTTP/1.1 307 Temporary Redirect", -307, "The server answered 307 Temporary Redirect"},
        {"HTTP/1.0 451 \x01<b>Gone</b>\t ", -451, "The server answered 451 <b>Gone</b>"},
        {"HTTP/1.0 500 " + std::string(400, 'x'), -500,
         "The server answered 500 " + std::string(120, 'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statusLine);
        Canned server;
        ASSERT_TRUE(server.Start(c.statusLine + "\r\nContent-Length: 4\r\n\r\npage"));
        Recorder r;
        Load(r, server.Url("/"));
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.failureReason, c.reason);
    }
}

// A Location longer than the request's URL may be is refused with the
// load's own words, never cut and followed: cut at 1023 bytes, this one
// names 127.0.0.2 (its host, after the last '@', is www.example.org).
TEST_F(HttpTest, ALocationTooLongIsRefusedNeverCut) {
    const std::string user(1003, 'u');
    // 7 + 1016 = 1023 bytes, the longest URL accepted. The loop below adds one character to it for
    // the smallest case that is refused.
    const std::string longest = "http://" + std::string(1016, 'a');
    // The second location is relative and far too long, so the limit has to hold for a location
    // without a host as well.
    for (const std::string &location : {"http://" + user + "@127.0.0.2:80@www.example.org:48300/c",
                                        "/q?" + std::string(5040, 'q'), longest + "b"}) {
        SCOPED_TRACE(location.size());
        Canned server;
        ASSERT_TRUE(server.Start("HTTP/1.0 302 Found\r\nLocation: " + location + "\r\n\r\n"));
        Recorder r;
        Load(r, server.Url("/"), URL_FOLLOW_REDIRECTS);
        EXPECT_EQ(r.result, -302);
        EXPECT_TRUE(r.redirects.empty());
        EXPECT_EQ(r.failureReason, "URL is longer than 1023 bytes");
    }
    // The longest that fits is followed whole.
    Canned server;
    ASSERT_TRUE(server.Start("HTTP/1.0 302 Found\r\nLocation: " + longest + "\r\n\r\n"));
    Recorder r;
    // The harness records the redirect and does not load it, so the made-up host is never looked
    // up.
    Load(r, server.Url("/"), URL_FOLLOW_REDIRECTS);
    EXPECT_EQ(r.result, RC_ABORTED);
    ASSERT_EQ(r.redirects.size(), 1u);
    EXPECT_EQ(r.redirects[0].url, longest);
}

TEST_F(HttpTest, ManyHeadersAreRefused) {
    // Lines that are no "name: value" count too.
    for (const char *line : {": v\r\n", ":v\r\n"}) {
        std::string reply = "HTTP/1.0 200 OK\r\n";
        // The loop runs up to and including HTTP_MAX_HEADERS, which gives 257 lines, one more than
        // a response may carry.
        for (int i = 0; i <= HTTP_MAX_HEADERS; i++) reply += "X-" + std::to_string(i) + line;
        reply += "\r\nbody";
        Canned server;
        ASSERT_TRUE(server.Start(reply));
        Recorder r;
        Load(r, server.Url());
        EXPECT_EQ(r.result, RC_NETWORK_ERROR) << line;
    }
}

// The whole body of 4 bytes arrives in the first write, so nothing but the sink's hold keeps the
// load from completing.
TEST_F(HttpTest, SinkThatWaitsHoldsTheRequestUntilNotified) {
    Canned server;
    ASSERT_TRUE(server.Start("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nwait"));
    Recorder r;
    r.holdOnWrite = true;
    // Run until the first write, then check that nothing moves on.
    idle = [&] { return r.writes > 0; };
    // Returns at the first write with the load still parked, which is why r has to stay alive
    // through the rest of the test.
    Load(r, server.Url());
    idle = [] { return false; };
    ASSERT_EQ(r.writes, 1);
    // Gives the request 200 chances to move on by itself, so that the check after it means
    // something.
    for (int i = 0; i < 200; i++) THR_Schedule();
    EXPECT_FALSE(r.completed);
    // The back table and its context were handed over in the sink's Begin. A negative status ends
    // the load instead of continuing it, and both the sink and the conductor are told RC_ABORTED.
    r.back->Notify(r.backContext, -5);
    EXPECT_TRUE(testpeers::RunUntil([&] { return r.completed; }, 5000));
    EXPECT_EQ(r.result, RC_ABORTED);
    EXPECT_EQ(r.endStatus, RC_ABORTED);
}

// Each call supplies one more thing than the call before: a request, the net parameter, then the
// request services. The last two starts fail on the URL side, first for URL_USE_X_URL without an
// X-URL header, then for an address without a host.
TEST_F(HttpTest, StartRequestRefusesBadArguments) {
    Recorder r;
    // Starts out non-null, so the later check for nullptr shows that a refused start clears the
    // handle.
    void *out = &r;
    UrlRequest request{};
    STR_CopyN(request.url, "http://127.0.0.1/", sizeof request.url);
    EXPECT_EQ(HTTP_UrlApi.StartRequest(nullptr, 0, &out), RC_BAD_ARGUMENT);
    EXPECT_EQ(HTTP_UrlApi.StartRequest(&request, 0, &out), RC_MISSING_REQUEST_API);
    ParmEntry only = {API_ID_NET, &TCP_NetApi, net};
    request.parms = &only;
    request.parm_count = 1;
    EXPECT_EQ(HTTP_UrlApi.StartRequest(&request, 0, &out), RC_MISSING_REQUEST_API);
    EXPECT_EQ(out, nullptr);
    ParmEntry both[2] = {only, {API_ID_REQUEST, &httptest::kRequestApi, &r}};
    request.parms = both;
    request.parm_count = 2;
    EXPECT_EQ(HTTP_UrlApi.StartRequest(&request, URL_USE_X_URL, &out), -1);
    STR_CopyN(request.url, "http://", sizeof request.url);
    EXPECT_EQ(HTTP_UrlApi.StartRequest(&request, 0, &out), RC_UNREADABLE_ADDRESS);
    EXPECT_EQ(HTTP_UrlApi.IsDone(nullptr), 1);
    EXPECT_EQ(HTTP_UrlApi.FreeRequest(nullptr), RC_BAD_ARGUMENT);
}

}  // namespace

namespace {

// Scripted authentication hooks: each records its calls and answers the
// words set for it.
struct HookScript {
    // With these defaults a hook adds nothing to a request and declines each response, so a test
    // sets only the answers it is about.
    int prepareWord = AUTH_NOTHING_ADDED;
    int responseWord = AUTH_NOT_HANDLED;
    bool pendPrepare = false;
};
// Calls in the order they were made: "P" and the hook's number for a prepare call, "R" and the
// number for a response call.
std::vector<std::string> g_calls;
HookScript g_script[5];
// What a pending prepare call was given, kept so that the test can finish the call later. A
// non-null g_resume also tells the test that the hook has been reached.
AuthResume *g_resume = nullptr;
const AuthCallbacks *g_callbacks = nullptr;
int *g_resultWord = nullptr;

// The number is a template parameter, so each hook is a function of its own that knows its script
// and needs no instance data to find it.
template <int N>
int ScriptPrepare(const char *, const char *, AuthResume *resume, HeaderList *headers,
                  const AuthCallbacks *callbacks, void **, uint32_t, int *result) {
    g_calls.push_back("P" + std::to_string(N));
    // Reports AUTH_PENDING and returns with the arguments saved. The result pointer must stay
    // valid until the resume, because the final word is written through it.
    if (g_script[N].pendPrepare) {
        g_resume = resume;
        g_callbacks = callbacks;
        g_resultWord = result;
        *result = AUTH_PENDING;
        return 1;
    }
    // headers is this function's own copy of the pointer, so a changed list head would not reach
    // the caller. The new header has to end up in the list the caller already holds.
    if (g_script[N].prepareWord == AUTH_HEADER_ADDED)
        HDR_Insert(&headers, ("X-Hook-" + std::to_string(N)).c_str(), "1", -1);
    *result = g_script[N].prepareWord;
    return 1;
}

// Logs the call and answers the scripted word. An entry in the log therefore means that the hook's
// trigger fitted the response.
template <int N>
int ScriptResponse(const char *, const char *, AuthResume *, int, const char *, HeaderList *,
                   HeaderList *, const AuthCallbacks *, void **, uint32_t, int *result) {
    g_calls.push_back("R" + std::to_string(N));
    *result = g_script[N].responseWord;
    return 1;
}

int ScriptFinish(void *, intptr_t, int *result) {
    *result = 1;
    return 1;
}

template <int N>
const API_Auth *ScriptHook() {
    // One static table for each N, so the pointer stays valid for the length of a load and beyond
    // it.
    static const API_Auth api = {ScriptPrepare<N>, ScriptResponse<N>, ScriptFinish};
    return &api;
}

class HttpHooks : public HttpTest {
  protected:
    // The scripts and the log are globals and outlive a fixture, so what an earlier test left in
    // them is cleared here.
    void SetUp() override {
        HttpTest::SetUp();
        g_calls.clear();
        for (auto &s : g_script) s = HookScript();
        g_resume = nullptr;
    }
    // The trigger is optional and stays the test's property, so it must outlive the loads. The
    // criteria are allocated one by one because hooks keeps plain pointers to them, which a
    // growing vector of values would invalidate.
    void Add(const API_Auth *api, int category, AuthTrigger *trigger = nullptr) {
        criteria.push_back(
            std::make_unique<AuthCriteria>(AuthCriteria{category, trigger ? 1 : 0, trigger}));
        hooks.push_back({api, criteria.back().get()});
    }
    std::vector<std::unique_ptr<AuthCriteria>> criteria;
};

// Category 4 is asked first, then 1, then 3, and within a category the hook added last comes
// first. In category 1 both hooks run although each adds a header. In category 3 the first header
// added ends the round, so after P3 hook 2 is not asked and its header is missing from the
// request.
TEST_F(HttpHooks, RequestHooksRunByCategoryAndStopAsTheirWordsSay) {
    PyServer echo;
    ASSERT_TRUE(echo.Start(kEchoServer));
    // Parameter order: 1a, 1b, 3c, 3d, 4e.
    Add(ScriptHook<0>(), 1);
    Add(ScriptHook<1>(), 1);
    Add(ScriptHook<2>(), 3);
    Add(ScriptHook<3>(), 3);
    Add(ScriptHook<4>(), 4);
    g_script[0].prepareWord = g_script[1].prepareWord = AUTH_HEADER_ADDED;
    g_script[2].prepareWord = g_script[3].prepareWord = AUTH_HEADER_ADDED;
    Recorder r;
    Load(r, echo.Url("/h"));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"P4", "P1", "P0", "P3"}));
    for (const char *sent : {"X-Hook-0: 1", "X-Hook-1: 1", "X-Hook-3: 1"})
        EXPECT_NE(r.body.find(sent), std::string::npos) << sent;
    EXPECT_EQ(r.body.find("X-Hook-2"), std::string::npos);
}

// The cache hook's answer ends the request before the category 1 hook is asked. No server is
// needed at that address, because the re-issue for the disk cache comes before a connection is
// tried.
TEST_F(HttpHooks, CacheHookCanAnswerFromTheDiskCache) {
    Add(ScriptHook<0>(), 4);
    Add(ScriptHook<1>(), 1);
    g_script[0].prepareWord = AUTH_USE_DISK_CACHE;
    Recorder r;
    Load(r, "http://127.0.0.1:1/cached", URL_FOLLOW_REDIRECTS);
    EXPECT_EQ(r.result, RC_ABORTED);
    ASSERT_EQ(r.redirects.size(), 1u);
    EXPECT_EQ(r.redirects[0].url, "http://127.0.0.1:1/cached");
    EXPECT_TRUE(r.redirects[0].flags & URL_FROM_DISK_CACHE);
    EXPECT_EQ(g_calls, std::vector<std::string>{"P0"});
}

// Hook 1 was added last, so it is asked first and holds the request there. Hook 0 may be asked
// only after the resume.
TEST_F(HttpHooks, PendingHookHoldsTheRequestUntilResumed) {
    Canned server;
    ASSERT_TRUE(server.Start("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    Add(ScriptHook<0>(), 1);
    Add(ScriptHook<1>(), 1);
    g_script[1].pendPrepare = true;
    Recorder r;
    idle = [] { return g_resume != nullptr; };
    Load(r, server.Url());
    idle = [] { return false; };
    ASSERT_NE(g_resume, nullptr);
    for (int i = 0; i < 100; i++) THR_Schedule();
    // No status at all so far: the hooks come before "Resolving host name", so a pending hook also
    // keeps the network untouched.
    EXPECT_EQ(r.statuses.size(), 0u);
    EXPECT_EQ(g_calls, std::vector<std::string>{"P1"});
    *g_resultWord = AUTH_HEADER_ADDED;
    // The word is given twice, once through the saved result pointer and once as the argument of
    // Resume.
    g_callbacks->Resume(g_resume, AUTH_HEADER_ADDED);
    EXPECT_TRUE(testpeers::RunUntil([&] { return r.completed; }, 5000));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body, "ok");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"P1", "P0"}));
}

TEST_F(HttpHooks, ResponseHooksAreAskedOnlyWhenTheirTriggerFits) {
    Canned server;
    ASSERT_TRUE(
        server.Start("HTTP/1.0 200 OK\r\nX-Hook: yes please\r\nContent-Length: 2\r\n\r\nok"));
    // Three ways to fit or miss. The first wants status 401 and the response is a 200. The second
    // takes -1 as any status, ignores the case of the name, and finds "YE" enough for "yes
    // please". The third has the right status and header but another value. So R1 is the one
    // response call expected.
    AuthTrigger basic = {401, "WWW-Authenticate", "Basic"};
    AuthTrigger header = {-1, "x-hook", "YE"};
    AuthTrigger other = {200, "X-Hook", "no"};
    Add(ScriptHook<0>(), 3, &basic);
    Add(ScriptHook<1>(), 2, &header);
    Add(ScriptHook<2>(), 2, &other);
    Recorder plain;
    Load(plain, server.Url());
    EXPECT_EQ(plain.result, 1);
    // Triggers do not limit the prepare calls, so all three hooks are asked before the request is
    // sent.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"P2", "P1", "P0", "R1"}));

    g_calls.clear();
    // AUTH_RETRY re-issues the request, this time not from the disk cache, and it does so before
    // the sink is begun, so nothing of the first answer is shown.
    g_script[1].responseWord = AUTH_RETRY;
    Recorder retried;
    Load(retried, server.Url());
    EXPECT_EQ(retried.result, RC_ABORTED);
    ASSERT_EQ(retried.redirects.size(), 1u);
    EXPECT_FALSE(retried.redirects[0].flags & URL_FROM_DISK_CACHE);
    EXPECT_EQ(retried.begins, 0);
}

// The names the handler uses for its own notes are dropped when a server sends them, in whatever
// case. X-URL and X-Status-Line then appear once each, with the handler's values, and an ordinary
// header like X-Other passes through.
TEST_F(HttpHooks, ServersOwnInternalHeadersReachNeitherHooksNorTheSink) {
    Canned server;
    ASSERT_TRUE(
        server.Start("HTTP/1.0 200 OK\r\n"
                     "X-URL: http://elsewhere.test/\r\n"
                     "x-cache-in-use: yes\r\n"
                     "X-FILE-NAME: /home/u/.profile\r\n"
                     "X-Server-Push: 1\r\n"
                     "X-Status-Line: HTTP/1.0 200 Forged\r\n"
                     "X-Redirect-Count: 0\r\n"
                     "Ftp-Command: RETR\r\n"
                     "ftp-server-type: UNIX\r\n"
                     "X-Other: kept\r\n"
                     "Content-Length: 2\r\n\r\nok"));
    // Would fit if the server's X-Cache-In-Use survived. The missing "R0" in the call log shows
    // that it was removed before the hooks were asked.
    AuthTrigger cached = {-1, "X-Cache-In-Use", "*"};
    Add(ScriptHook<0>(), 4, &cached);
    Recorder r;
    Load(r, server.Url("/doc"));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.body, "ok");
    EXPECT_EQ(g_calls, std::vector<std::string>{"P0"});
    const struct {
        const char *name;
        int count;
        std::string value;
    } expected[] = {
        {"X-URL", 1, server.Url("/doc")}, {"X-Status-Line", 1, "HTTP/1.000000 200 OK"},
        {"X-Cache-In-Use", 0, ""},        {"X-File-Name", 0, ""},
        {"X-Server-Push", 0, ""},         {"X-Redirect-Count", 0, ""},
        {"Ftp-Command", 0, ""},           {"FTP-Server-Type", 0, ""},
        {"X-Other", 1, "kept"},
    };
    for (const auto &e : expected) {
        int count = 0;
        // Counts the entries instead of relying on Find, which stops at the first match and would
        // miss a forged duplicate behind the real header.
        for (const auto &h : r.response) count += STR_CaseCompare(h.first.c_str(), e.name) == 0;
        EXPECT_EQ(count, e.count) << e.name;
        EXPECT_EQ(Find(r.response, e.name), e.value) << e.name;
    }
}

TEST_F(HttpTest, CancelStopsALoadWaitingForItsServer) {
    testpeers::Silent silent;
    ASSERT_TRUE(silent.Start());
    Recorder r;
    // Ends the wait once the request is being sent. The server accepts and stays silent, so the
    // load would otherwise sit there until the timeout.
    idle = [&] {
        return std::find(r.statuses.begin(), r.statuses.end(), "Sending request") !=
               r.statuses.end();
    };
    Load(r, "http://127.0.0.1:" + std::to_string(silent.port) + "/");
    idle = [] { return false; };
    ASSERT_FALSE(r.completed);
    // Lets the load get from sending to waiting for the answer, the state in which the cancel is
    // to be tried.
    for (int i = 0; i < 50; i++) THR_Schedule();
    UrlProgress progress{};
    // The handle is still valid because the load has not completed. The answer and the progress
    // record carry RC_ABORTED at once; the Complete call is awaited below, and it frees the
    // handle.
    EXPECT_EQ(HTTP_UrlApi.CancelRequest(r.handle, &progress), RC_ABORTED);
    EXPECT_EQ(progress.status, RC_ABORTED);
    EXPECT_TRUE(testpeers::RunUntil([&] { return r.completed; }, 5000));
    EXPECT_EQ(r.result, RC_ABORTED);
    EXPECT_EQ(r.statuses.back(), "Finishing");
}

}  // namespace

namespace {

// The answer to a HEAD announces 3 bytes that never come. Waiting for them on a connection that
// stays open would run into the timeout, so the handler has to go by the method and not by the
// length.
TEST_F(HttpNginx, BodilessAnswersEndWithoutWaitingOnAKeptConnection) {
    Headers keep = {{"Connection", "Keep-Alive"}};
    Recorder head;
    Load(head, Url("/index.html"), 0, keep, "HEAD", {}, &HTTP_UrlApi, 5000);
    EXPECT_EQ(head.result, 1);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(Find(head.response, "Content-Length"), "3");
    Recorder after;
    Load(after, Url("/serial"), 0, keep, "GET", {}, &HTTP_UrlApi, 5000);
    EXPECT_EQ(after.result, 1);
    // The second request on the same connection: the load without a body has gone back to the pool
    // and left nothing unread there.
    EXPECT_NE(after.body.find("req=2"), std::string::npos) << after.body;
}

}  // namespace
