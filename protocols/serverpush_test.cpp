/*
 * Checks the push handler by two routes: streams fed straight into its API_Stream table, and loads
 * from small Python servers where it is the sink of an HTTP response. In both, a test stage
 * answers the handler's request for a data sink with a recording or counting sink, and the tests
 * compare what arrived there with what was sent. Direct feeds give no back table, so the handler
 * works through all input within Write; the HTTP tests also cover the pause between parts. The
 * handler keeps its pool in global state, so the fixtures initialise it before a stream begins and
 * terminate it before the next test.
 */
#include "protocols/serverpush.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "include/api_request.h"
#include "protocols/http_harness.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for __has_feature is nested because a preprocessor without it could not parse the call
// in the same condition. GCC announces the sanitizer through __SANITIZE_ADDRESS__ instead.
#define OSTREL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(OSTREL_ASAN)
// The sanitizer's own count of live heap bytes.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#else
#include <malloc.h>
#endif

using httptest::Find;
using httptest::Headers;

namespace {

// What one part sink received, from its Begin to its End.
struct Part {
    Headers headers;
    std::string body;
    // INT_MIN until the sink's End runs, so a part that was never ended cannot pass for one ended
    // with a real status.
    int endStatus = INT_MIN;
};

// Serves as the handler's request pointer and as the instance of its part sinks, so all parts of a
// stream land in one place in their order of arrival.
struct Collector {
    std::vector<Part> parts;
    int completed = 0;
    int completeStatus = INT_MIN;
    int open = 0;  // sinks begun and not ended
};

// Hands the request back as the instance: the request is the Collector, and nothing is allocated
// that SinkEnd would have to free.
int SinkCreate(void *request, const API_Request *, void **instance) {
    *instance = request;
    return 1;
}
// The handler must end a part's sink before it opens the next one, so open is 0 here. The headers
// are copied out because the handler frees its part list when the next part starts.
int SinkBegin(void *instance, HeaderList *, HeaderList *part, uint32_t, const BackTable *, void *) {
    auto *c = static_cast<Collector *>(instance);
    EXPECT_EQ(c->open, 0) << "two part sinks open at once";
    c->open++;
    c->parts.push_back({httptest::ToVector(part), "", INT_MIN});
    return 1;
}
// Write takes over the Buffer, so it is released here once its bytes are copied. The part written
// to is the last one, which SinkBegin added.
int SinkWrite(void *instance, int32_t, Buffer *b, int *) {
    auto *c = static_cast<Collector *>(instance);
    c->parts.back().body.append(BUF_ReadPtr(b), size_t(BUF_Length(b)));
    BUF_Release(b);
    return 1;
}
int SinkWriteFile(void *, const char *, int *) { return RC_FAIL; }
// Keeps the status: 1 when a boundary line ended the part, otherwise the status the sender gave to
// the stream's End.
int SinkEnd(void *instance, int status, int *) {
    auto *c = static_cast<Collector *>(instance);
    c->open--;
    c->parts.back().endStatus = status;
    return 1;
}
const API_Stream kSink = {SinkCreate, SinkBegin, SinkWrite, SinkWriteFile, SinkEnd};

// Leaving *instance null makes OpenPartSink call SinkCreate with the handler's request, which is
// how the Collector given to Feed reaches the sink.
int StageDatasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage,
                  const API_Stream **stream, void **instance) {
    *stage = nullptr;
    *stream = &kSink;
    *instance = nullptr;
    return 1;
}
// The handler calls this when it meets the closing boundary, so a stream cut short leaves
// completed at 0.
int StageComplete(void *request, int status) {
    auto *c = static_cast<Collector *>(request);
    c->completed++;
    c->completeStatus = status;
    return 1;
}
// The handler uses just the data sink and completion entries of the stage, so the others can stay
// null.
const API_Request kStage = {StageDatasink, nullptr, nullptr, StageComplete, nullptr, nullptr,
                            nullptr,       nullptr, nullptr, nullptr,       nullptr};

// Feeds the handler directly, without a network or a scheduler pass.
class PushTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pool = BUFPOOL_Create(20, 1, 4096);
        ApiEntry none = {0, nullptr};
        // Until this has run, Begin refuses with RC_WRONG_STATE. A second call without a
        // termination between them answers RC_MULTIPLE_INIT, so TearDown has to undo it for the
        // next test.
        ASSERT_EQ(PUSH_HandlerEntry.InitializeHandler(16, pool, &none, 0), 1);
    }
    void TearDown() override {
        // Goes before the pool is freed, because the handler keeps the pool's pointer until it is
        // terminated.
        PUSH_HandlerEntry.TerminateHandler(16, 0);
        BUFPOOL_Free(pool);
    }

    // Feeds the body in chunks of the given sizes (cycled) and ends with
    // `status`; answers Begin's result.
    int Feed(Collector &c, const std::string &contentType, const std::string &body,
             std::vector<size_t> sizes, int status = 1) {
        // One list serves as both the first and the response headers. Begin copies both, so the
        // list can be freed here whatever Begin answers.
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "Content-Type", contentType.c_str(), -1);
        HDR_Add(&headers, "X-Test", "inherited", -1);
        void *stream = nullptr;
        EXPECT_EQ(PUSH_StreamApi.Create(&c, &kStage, &stream), 1);
        // With a null back table the handler has no Notify to release a waiting sender, so it
        // never pauses: Write delivers several parts in one call and hold stays 0.
        int rc = PUSH_StreamApi.Begin(stream, headers, headers, 0, nullptr, nullptr);
        // A Begin that refuses has already freed the stream, so neither Write nor End may follow
        // it.
        if (rc == 1) {
            size_t at = 0;
            for (size_t i = 0; at < body.size(); i++) {
                // The chunk is the smallest of the wanted size, the bytes left and what one pool
                // Buffer holds. With sizes {7, 4096, 3, 100} the fifth chunk asks for 7 bytes
                // again.
                size_t n = std::min(
                    {sizes[i % sizes.size()], body.size() - at, size_t(BUFPOOL_SHARED_SIZE)});
                Buffer *b = BUFPOOL_Get(pool);
                BUF_Write(b, body.data() + at, int(n));
                at += n;
                int hold = 0;
                // The Buffer belongs to the handler from here on, even if Write fails.
                EXPECT_EQ(PUSH_StreamApi.Write(stream, 0, b, &hold), 1);
            }
            int hold = 0;
            // Also frees the stream, so it must be the last call on it.
            EXPECT_EQ(PUSH_StreamApi.End(stream, status, &hold), 1);
        }
        HDR_Free(headers);
        return rc;
    }
    BufferPool *pool = nullptr;
};

// The fixture comes from python: parts whose bytes are full of line ends
// and hyphens, framed with CR LF, LF or CR line ends and a preamble.
struct Fixture {
    std::string body;
    // The part bodies as they must come out, without the line end that belongs to the following
    // boundary.
    std::vector<std::string> parts;
    std::vector<std::string> types;
};

// The line end goes to the script by name, since raw CR or LF bytes would not pass well through a
// shell command.
Fixture MakeFixture(const char *eol, bool preamble) {
    testpeers::TempDir dir;
    // The bodies hold near misses. The first begins with the whole delimiter followed by an x and
    // ends in a line with just its first 12 characters; the preamble has a closing delimiter
    // followed by more text. None of these is a boundary line. The dots around the random bytes
    // keep a body from beginning or ending in CR or LF, which could merge with the framing. The
    // fixed seed repeats the bytes from run to run.
    std::string script = R"PY(
import sys, random
eol = {'crlf': b'\r\n', 'lf': b'\n', 'cr': b'\r'}[sys.argv[2]]
random.seed(4123)
b = b'ThisRandomString'
parts = [b'.' + bytes(random.choice(b'ab\r\n-- ') for _ in range(n)) + b'.' for n in (5000, 1, 9000)]
parts[0] = b'--' + b + b'x' + eol + parts[0] + eol + b'--ThisRandom'
types = [b'text/html', b'image/gif', b'text/plain']
out = b'preamble line' + eol + b'--' + b + b'-- not yet' + eol if sys.argv[3] == '1' else b''
for p, t in zip(parts, types):
    out += b'--' + b + eol + b'Content-Type: ' + t + eol + b'X-Ignored: yes' + eol + eol + p + eol
out += b'--' + b + b'--' + eol + b'epilogue'
open(sys.argv[1] + '/body', 'wb').write(out)
for i, p in enumerate(parts): open(sys.argv[1] + '/part%d' % i, 'wb').write(p)
)PY";
    testpeers::WriteFile(dir.File("gen.py"), script);
    std::string cmd = "/usr/bin/python3 '" + dir.File("gen.py") + "' '" + dir.path + "' " + eol +
                      " " + (preamble ? "1" : "0");
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    Fixture f;
    f.body = testpeers::ReadFile(dir.File("body"));
    for (int i = 0; i < 3; i++)
        f.parts.push_back(testpeers::ReadFile(dir.File("part" + std::to_string(i))));
    f.types = {"text/html", "image/gif", "text/plain"};
    return f;
}

// Runs 24 streams: three line ends, with and without a preamble, in four ways of splitting.
TEST_F(PushTest, PartsComeOutWholeHoweverTheStreamIsSplit) {
    for (const char *eol : {"crlf", "lf", "cr"}) {
        for (bool preamble : {false, true}) {
            Fixture f = MakeFixture(eol, preamble);
            ASSERT_FALSE(f.body.empty());
            // One-byte chunks make every boundary line span several Writes, so it has to be put
            // together from the held-back bytes. The mixed sizes move the cuts about within lines
            // and bodies.
            const std::vector<std::vector<size_t>> splits = {
                {1}, {4096}, {7, 4096, 3, 100}, {4095}};
            for (const auto &sizes : splits) {
                SCOPED_TRACE(std::string(eol) + (preamble ? " preamble" : "") + " chunks of " +
                             std::to_string(sizes[0]));
                Collector c;
                ASSERT_EQ(
                    Feed(c, "multipart/x-mixed-replace;boundary=ThisRandomString", f.body, sizes),
                    1);
                ASSERT_EQ(c.parts.size(), 3u);
                for (size_t i = 0; i < 3; i++) {
                    EXPECT_EQ(c.parts[i].body, f.parts[i]) << "part " << i;
                    EXPECT_EQ(Find(c.parts[i].headers, "Content-Type"), f.types[i]);
                    EXPECT_EQ(Find(c.parts[i].headers, "X-Server-Push"), "1");
                    EXPECT_EQ(Find(c.parts[i].headers, "X-Test"), "inherited");
                    // A part's own headers count only when their names begin with "content-"; the
                    // others are dropped, while those of the response are inherited.
                    EXPECT_FALSE(httptest::Has(c.parts[i].headers, "X-Ignored"));
                    EXPECT_EQ(c.parts[i].endStatus, 1);
                }
                // Complete comes once, at the closing boundary. The epilogue after it must neither
                // open a part nor complete again.
                EXPECT_EQ(c.completed, 1);
                EXPECT_EQ(c.completeStatus, 1);
            }
        }
    }
}

// The blank line straight after the boundary leaves the default type in place. In chunks of three
// the boundary line's CR ends the second chunk and its LF begins the third: that LF must be
// skipped, or it would count as the blank line and the CR LF after it would become body.
TEST_F(PushTest, PartWithoutHeadersIsPlainText) {
    Collector c;
    Feed(c, "multipart/x-mixed-replace; boundary=\"b b\"; charset=x",
         "--b b\r\n\r\nraw\r\n--b b--\r\n", {3});
    ASSERT_EQ(c.parts.size(), 1u);
    EXPECT_EQ(c.parts[0].body, "raw");
    EXPECT_EQ(Find(c.parts[0].headers, "Content-Type"), "text/plain; charset=us-ascii");
}

// The last bytes, CR LF and "--B", match the delimiter but lack the line end that would settle
// them. They are held back and then dropped by End, so the body stops at "half".
TEST_F(PushTest, ClosingMidPartEndsItWithTheSendersStatus) {
    Collector c;
    Feed(c, "multipart/x-mixed-replace;boundary=B",
         "--B\r\nContent-Type: text/html\r\n\r\n<p>half\r\n--B", {5}, -5);
    ASSERT_EQ(c.parts.size(), 1u);
    EXPECT_EQ(c.parts[0].body, "<p>half");
    EXPECT_EQ(c.parts[0].endStatus, RC_ABORTED);
    EXPECT_EQ(c.completed, 0);
}

// The first header lacks the space after its colon, and the handler looks for ": ". The second is
// 9,008 characters long against a limit of 8,192, so it fails in the third Buffer, after 4,091 and
// 4,096 characters from the first two.
TEST_F(PushTest, BrokenPartHeadersEndTheStream) {
    for (const std::string &header :
         {std::string("Content-Type:text/html"), "X-Long: " + std::string(9000, 'a')}) {
        Collector c;
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "Content-Type", "multipart/x-mixed-replace;boundary=B", -1);
        void *stream = nullptr;
        PUSH_StreamApi.Create(&c, &kStage, &stream);
        ASSERT_EQ(PUSH_StreamApi.Begin(stream, headers, headers, 0, nullptr, nullptr), 1);
        std::string body = "--B\r\n" + header + "\r\n\r\nbody\r\n";
        int rc = 1;
        for (size_t at = 0; at < body.size(); at += 4096) {
            Buffer *b = BUFPOOL_Get(pool);
            BUF_Write(b, body.data() + at, int(std::min<size_t>(4096, body.size() - at)));
            int hold = 0;
            rc = PUSH_StreamApi.Write(stream, 0, b, &hold);
            // Must stop at the first failure: a further Write on the finished stream would answer
            // 1 and overwrite rc.
            if (rc != 1) break;
        }
        EXPECT_EQ(rc, RC_BAD_HEADER);
        // A sink is opened at the blank line after the headers, which neither stream reaches.
        EXPECT_TRUE(c.parts.empty());
        int hold = 0;
        // A failed Write leaves the stream allocated; End is still what frees it.
        EXPECT_EQ(PUSH_StreamApi.End(stream, rc, &hold), 1);
        HDR_Free(headers);
    }
}

// Needs no fixture, because reading the boundary uses neither the pool nor the handler's state.
TEST(PushBoundary, ReadsTheBoundaryParameter) {
    // The parameter's name is found in any case but its value keeps its own, an unquoted value
    // ends at the semicolon, and 70 characters is the longest accepted. The expected strings
    // include the "--" prefix the test passes.
    const struct {
        std::string type;
        int rc;
        std::string boundary;
    } cases[] = {
        {"multipart/x-mixed-replace;boundary=ThisRandomString", 1, "--ThisRandomString"},
        {"multipart/x-mixed-replace; BOUNDARY=\"Mixed Case\"; x=1", 1, "--Mixed Case"},
        {"multipart/x-mixed-replace; boundary=a;b", 1, "--a"},
        {"multipart/x-mixed-replace; boundary=" + std::string(70, 'z'), 1,
         "--" + std::string(70, 'z')},
        {"multipart/x-mixed-replace; boundary=" + std::string(71, 'z'), -6, ""},
        {"multipart/x-mixed-replace", -6, ""},
        {"multipart/x-mixed-replace; boundary", -6, ""},
        {"multipart/x-mixed-replace; boundary=\"open", -6, ""},
    };
    for (const auto &c : cases) {
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "Content-Type", c.type.c_str(), -1);
        char *out = nullptr;
        EXPECT_EQ(PUSH_GetBoundary(headers, "--", "", &out), c.rc) << c.type;
        if (c.rc == 1) {
            EXPECT_EQ(std::string(out), c.boundary);
        }
        // PUSH_GetBoundary sets out to null before it looks at the header, so the failing cases
        // arrive here with null.
        MEM_Free(out);
        HDR_Free(headers);
    }
}

}  // namespace

namespace {

// Streams three parts with pauses between them, so that they come in
// separate reads, then the closing boundary.
const char kPushServer[] = R"PY(
import sys, time, http.server
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Type', 'multipart/x-mixed-replace;boundary=frame')
        self.end_headers()
        self.wfile.write(b'--frame\r\n')
        for i in range(3):
            body = bytes((i * 7 + j) % 256 for j in range(6000 + i))
            self.wfile.write(b'Content-Type: image/x-test\r\n\r\n' + body + b'\r\n--frame\r\n' if i < 2 else
                             b'Content-Type: image/x-test\r\n\r\n' + body + b'\r\n--frame--\r\n')
            self.wfile.flush()
            time.sleep(0.05)
    def log_message(self, *a): pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

// The stream stage as the conductor gives it to the push handler: every
// part goes to the collector; Complete only counts.
Collector *g_collector = nullptr;
// Gives the instance itself, unlike StageDatasink, so OpenPartSink skips Create. The global must
// therefore be set before the load starts.
int PartDatasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage,
                 const API_Stream **stream, void **instance) {
    *stage = nullptr;
    *stream = &kSink;
    *instance = g_collector;
    return 1;
}
const API_Request kPartStage = {PartDatasink, nullptr, nullptr, StageComplete, nullptr, nullptr,
                                nullptr,      nullptr, nullptr, nullptr,       nullptr};

// Puts the handler behind a real HTTP load, with the loader as its sender.
class PushOverHttp : public httptest::HttpTest {
  protected:
    void SetUp() override {
        // Comes first because InitializeHandler refuses a null pool; TearDown goes the other way
        // round.
        HttpTest::SetUp();
        ApiEntry none = {0, nullptr};
        ASSERT_EQ(PUSH_HandlerEntry.InitializeHandler(16, pool, &none, 0), 1);
    }
    void TearDown() override {
        PUSH_HandlerEntry.TerminateHandler(16, 0);
        HttpTest::TearDown();
    }
};

TEST_F(PushOverHttp, EveryPartReachesItsOwnSink) {
    httptest::PyServer server;
    ASSERT_TRUE(server.Start(kPushServer));
    Collector parts;
    g_collector = &parts;
    httptest::Recorder r;
    // The push handler's Create takes the stage table and the request: here
    // the collector stands for the request.
    r.chooseSink = [&](const API_Request **stage, const API_Stream **stream, void **instance) {
        *stream = &PUSH_StreamApi;
        *stage = &kPartStage;
        return PUSH_StreamApi.Create(&parts, &kPartStage, instance);
    };
    Load(r, server.Url("/push"));
    EXPECT_EQ(r.result, 1);
    ASSERT_EQ(parts.parts.size(), 3u);
    for (int i = 0; i < 3; i++) {
        // Rebuilds the server's formula: part 1 is 6,001 bytes long and starts with byte 7. The
        // bodies run through all 256 byte values, CR and LF among them, so lone line ends must
        // come through as data.
        std::string expected;
        for (int j = 0; j < 6000 + i; j++) expected += char((i * 7 + j) % 256);
        EXPECT_EQ(parts.parts[i].body, expected) << i;
        EXPECT_EQ(Find(parts.parts[i].headers, "content-type"), "image/x-test");
        EXPECT_EQ(parts.parts[i].endStatus, 1);
    }
    EXPECT_EQ(parts.completed, 1);
    // The collector is a local variable, so the global must not outlive the test.
    g_collector = nullptr;
}

// Bytes the process has allocated and not freed.
size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(OSTREL_ASAN)
    // The sanitizer replaces malloc with an allocator of its own, which glibc's figures do not
    // describe.
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Five thousand small parts sent at once, as a camera page that fell behind
// would send them.
const char kManyPartsServer[] = R"PY(
import sys, http.server
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Type', 'multipart/x-mixed-replace;boundary=frame')
        self.end_headers()
        out = [b'--frame\r\n']
        for i in range(5000):
            out.append(b'Content-Type: text/html\r\n\r\n<p>part %d</p>\r\n--frame\r\n' % i)
        out[-1] = out[-1][:-2] + b'--\r\n'
        self.wfile.write(b''.join(out))
    def log_message(self, *a): pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

// Counts parts and notes, for each, the scheduler pass it began in and the
// bytes allocated then; it keeps nothing of the parts themselves.
struct PassCounter {
    long pass = 0;
    int parts = 0;
    int open = 0;
    int most_in_one_pass = 0;
    // Starts at -1 so that a part begun in pass 0 counts as the first of its pass.
    long last_pass = -1;
    int in_this_pass = 0;
    size_t bytes_at_1000 = 0, bytes_at_5000 = 0;
};
// The sink's instance is the Collector passed as the request, so the counting methods find their
// counter through this global.
PassCounter *g_counter = nullptr;
// Counts up while the pass stays the same and restarts at 1 when it changes: two parts begun in
// pass 7 would give 1 and then 2, and make the maximum 2.
int CountBegin(void *, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) {
    PassCounter &c = *g_counter;
    c.open++;
    c.parts++;
    c.in_this_pass = c.pass == c.last_pass ? c.in_this_pass + 1 : 1;
    c.last_pass = c.pass;
    if (c.in_this_pass > c.most_in_one_pass) c.most_in_one_pass = c.in_this_pass;
    // Sampling first at part 1,000 puts what the load allocates at its start into both figures, so
    // their difference shows growth per part.
    if (c.parts == 1000) c.bytes_at_1000 = AllocatedBytes();
    if (c.parts == 5000) c.bytes_at_5000 = AllocatedBytes();
    return 1;
}
// A Buffer not released here would show up as growth in the memory check.
int CountWrite(void *, int32_t, Buffer *b, int *) {
    BUF_Release(b);
    return 1;
}
int CountEnd(void *, int, int *) {
    g_counter->open--;
    return 1;
}
const API_Stream kCountingSink = {SinkCreate, CountBegin, CountWrite, SinkWriteFile, CountEnd};
int CountingDatasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage,
                     const API_Stream **stream, void **instance) {
    *stage = nullptr;
    *stream = &kCountingSink;
    *instance = nullptr;
    return 1;
}
const API_Request kCountingStage = {CountingDatasink, nullptr, nullptr, StageComplete,
                                    nullptr,          nullptr, nullptr, nullptr,
                                    nullptr,          nullptr, nullptr};

// Every replaced part gives the event loop a turn before the next one: a
// part's view goes between two scheduler passes, never thousands of them in
// one, and what the replaced parts used is freed, so that a push of any
// length runs in flat memory.
TEST_F(PushOverHttp, PartsArrivingAtOnceAreReplacedOnePerPassInFlatMemory) {
    httptest::PyServer server;
    ASSERT_TRUE(server.Start(kManyPartsServer));
    PassCounter counter;
    g_counter = &counter;
    Collector done;
    httptest::Recorder r;
    r.chooseSink = [&](const API_Request **stage, const API_Stream **stream, void **instance) {
        *stream = &PUSH_StreamApi;
        *stage = &kCountingStage;
        return PUSH_StreamApi.Create(&done, &kCountingStage, instance);
    };
    // The check for one part per pass rests on this running between scheduler passes; it touches
    // nothing but the counter.
    idle = [&counter] {
        counter.pass++;
        return false;
    };
    Load(r, server.Url("/push"), 0, {}, "GET", {}, &HTTP_UrlApi, 120000);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(counter.parts, 5000);
    EXPECT_EQ(counter.open, 0);
    EXPECT_EQ(done.completed, 1);
    // With a sender that can be notified, Process stops after each boundary line that opens a
    // part, the first included, and ResumeStep takes up the held bytes in a later pass. So no pass
    // gets as far as a second Begin.
    EXPECT_EQ(counter.most_in_one_pass, 1);
    // A zero would mean the sample was never taken and the comparison below says nothing.
    ASSERT_GT(counter.bytes_at_1000, 0u);
    // 4,000 parts later: less than 4 bytes a part more (the sender's own
    // records of its Buffers may grow a little).
    EXPECT_LT(counter.bytes_at_5000, counter.bytes_at_1000 + 4000 * 4)
        << counter.bytes_at_1000 << " bytes at part 1000, " << counter.bytes_at_5000
        << " at part 5000";
    g_counter = nullptr;
}

// A push whose response and parts carry header names the browser keeps for
// itself.
const char kForgingPushServer[] = R"PY(
import sys, http.server
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Type', 'multipart/x-mixed-replace;boundary=frame')
        self.send_header('X-URL', 'http://elsewhere.test/')
        self.send_header('X-Cache-In-Use', 'yes')
        self.end_headers()
        part = (b'Content-Type: text/plain\r\nX-URL: http://elsewhere.test/part\r\n'
                b'x-file-name: /home/u/.profile\r\nX-Cache-In-Use: yes\r\nX-Server-Push: 2\r\n\r\n')
        self.wfile.write(b'--frame\r\n' + part + b'one\r\n--frame\r\n' + part + b'two\r\n--frame--\r\n')
    def log_message(self, *a): pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

// The handler copies the response's headers into every part and removes just Content-Type, so the
// server's own X-URL and X-Cache-In-Use must be gone before the list reaches it. The same names
// inside a part are dropped there, since they do not begin with "content-".
TEST_F(PushOverHttp, PartsCarryOnlyTheBrowsersOwnInternalHeaders) {
    httptest::PyServer server;
    ASSERT_TRUE(server.Start(kForgingPushServer));
    Collector parts;
    g_collector = &parts;
    httptest::Recorder r;
    r.chooseSink = [&](const API_Request **stage, const API_Stream **stream, void **instance) {
        *stream = &PUSH_StreamApi;
        *stage = &kPartStage;
        return PUSH_StreamApi.Create(&parts, &kPartStage, instance);
    };
    Load(r, server.Url("/push"));
    EXPECT_EQ(r.result, 1);
    ASSERT_EQ(parts.parts.size(), 2u);
    for (const Part &part : parts.parts) {
        // Inherited from the response list, so it names the URL that was loaded and neither of the
        // two the server sent.
        EXPECT_EQ(Find(part.headers, "X-URL"), server.Url("/push"));
        EXPECT_EQ(Find(part.headers, "X-Server-Push"), "1");
        // Counts the entries as well, because a lookup that answers one value would not reveal a
        // second header of the same name.
        for (const char *name : {"X-URL", "X-Server-Push"}) {
            int count = 0;
            for (const auto &h : part.headers) count += STR_CaseCompare(h.first.c_str(), name) == 0;
            EXPECT_EQ(count, 1) << name;
        }
        EXPECT_FALSE(httptest::Has(part.headers, "X-File-Name"));
        EXPECT_FALSE(httptest::Has(part.headers, "X-Cache-In-Use"));
    }
    EXPECT_EQ(parts.parts[0].body, "one");
    EXPECT_EQ(parts.parts[1].body, "two");
    g_collector = nullptr;
}

}  // namespace
