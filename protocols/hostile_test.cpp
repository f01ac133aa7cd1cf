// Hostile servers met through the request road: the tcp handler, the http
// handler with its cookie hook, redirects followed as the conductor follows
// them, server push in front of the data sink. Every load ends, with what
// the server sent or in a failure, within the socket timeout; nothing hangs,
// an endless answer can be cancelled, and every Buffer goes back.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "protocols/cookies.h"
#include "protocols/http_harness.h"
#include "protocols/serverpush.h"
#include "protocols/tcp.h"
#include "runtime/netbuf.h"
#include "testing/sink_double.h"
#include "testing/tempdir.h"

using httptest::HttpTest;
using httptest::PyServer;
using httptest::Recorder;

namespace {

// One server for every misbehaviour, chosen by the request path.
std::string HostileServerScript() {
    return testsupport::ReadFile(std::string(OSTREL_SOURCE_DIR) +
                                 "/protocols/testdata/hostile_server.py");
}

const std::string kBody = "<html><body>hostile</body></html>";
const std::string kFull = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          std::to_string(kBody.size()) + "\r\n\r\n" + kBody;

// The socket timeout the stalls run into, in seconds.
constexpr int kTimeout = 1;

class HostileServer : public HttpTest {
  protected:
    static void SetUpTestSuite() { server = new PyServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        HttpTest::SetUp();
        ASSERT_TRUE(server->pid > 0 || server->Start(HostileServerScript()));
        ASSERT_EQ(TCP_OptionsApi.SetOption("socket_timeout", std::to_string(kTimeout).c_str()), 1);
    }
    void TearDown() override {
        TCP_OptionsApi.SetDefaults();
        HttpTest::TearDown();
    }

    // Loads the path and answers how long it took, in milliseconds; the load
    // must end well within `limit` seconds.
    long Timed(Recorder &r, const std::string &path, int limit = 10, uint32_t flags = 0) {
        auto start = std::chrono::steady_clock::now();
        Load(r, server->Url(path), flags, {}, "GET", {}, &HTTP_UrlApi, limit * 1000);
        EXPECT_TRUE(r.completed) << path;
        if (!r.completed && r.handle) {
            // Hung: stopped here, so that the record outlives the request.
            r.api->CancelRequest(r.handle, nullptr);
            testpeers::RunUntil([&r] { return r.completed; }, 5000);
        }
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count());
    }

    static PyServer *server;
};
PyServer *HostileServer::server = nullptr;

TEST_F(HostileServer, StallsEndInAFailureAtTheSocketTimeout) {
    for (const char *path : {"/stall", "/stall-in-headers", "/stall-in-body"}) {
        Recorder r;
        long ms = Timed(r, path);
        EXPECT_LT(r.result, 0) << path;
        EXPECT_GE(ms, kTimeout * 1000 - 100) << path;
        EXPECT_LT(ms, kTimeout * 1000 + 3000) << path;
    }
}

TEST_F(HostileServer, AnswersCutAtEveryByteFailOrGiveWhatCame) {
    size_t headersEnd = kFull.find("\r\n\r\n") + 4;
    for (size_t cut = 0; cut <= kFull.size(); cut++) {
        Recorder r;
        Timed(r, "/cut/" + std::to_string(cut));
        if (cut == kFull.size()) {
            EXPECT_EQ(r.result, 1);
            EXPECT_EQ(r.body, kBody);
        } else if (cut >= headersEnd) {
            // The announced length did not come.
            EXPECT_LT(r.result, 0) << cut;
            EXPECT_EQ(r.body, kBody.substr(0, cut - headersEnd)) << cut;
        } else if (cut >= 5) {
            EXPECT_LT(r.result, 0) << cut;
            EXPECT_EQ(r.body, "") << cut;
        }
    }
}

TEST_F(HostileServer, OverlongAndEndlessHeadersAreRefused) {
    for (const char *path : {"/long-line", "/endless-headers", "/endless-odd-headers"}) {
        Recorder r;
        Timed(r, path);
        EXPECT_LT(r.result, 0) << path;
        EXPECT_EQ(r.begins, 0) << path;
    }
    // Hundreds of big cookies in one answer: the store stays within its caps.
    HandlerInfo info{};
    ASSERT_EQ(COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0), 1);
    ASSERT_EQ(COOKIE_HandlerEntry.GetHandlerInfo(0, &info), 1);
    hooks.push_back({&COOKIE_AuthApi, static_cast<AuthCriteria *>(info.criteria)});
    Recorder r;
    Timed(r, "/cookies");
    EXPECT_EQ(r.result, 1);
    EXPECT_LE(COOKIE_Count(), COOKIE_MAX_PER_DOMAIN);
    hooks.clear();
    COOKIE_HandlerEntry.FreeHandlerInfo(0, &info);
    COOKIE_HandlerEntry.TerminateHandler(0, 0);
}

TEST_F(HostileServer, RedirectLoopsStopAndOtherSchemesGoBackToTheCaller) {
    int loads = 0;
    Recorder last = Follow(server->Url("/loop"), URL_FOLLOW_REDIRECTS, {}, "GET", 40, &loads);
    EXPECT_EQ(loads, HTTP_MAX_REDIRECTS + 1);
    EXPECT_LT(last.result, 0);
    EXPECT_TRUE(last.redirects.empty());

    for (const char *target :
         {"ftp://127.0.0.1:1/x", "file:///etc/passwd", "mailto:someone@example.org",
          "gopher://127.0.0.1:1/1", "https://127.0.0.1:1/", "javascript:x", "http://"}) {
        Recorder r;
        Timed(r, std::string("/to?") + target, 10, URL_FOLLOW_REDIRECTS);
        ASSERT_EQ(r.redirects.size(), 1u) << target;
        EXPECT_EQ(r.redirects[0].url, target);
    }
}

TEST_F(HostileServer, BodiesLongerOrShorterThanAnnouncedAndTrickledBytes) {
    Recorder longer;
    Timed(longer, "/longer");
    EXPECT_EQ(longer.result, 1);
    EXPECT_EQ(longer.body, "0123456789");

    Recorder shorter;
    Timed(shorter, "/shorter");
    EXPECT_LT(shorter.result, 0);
    EXPECT_EQ(shorter.body, "0123456789");

    Recorder trickled;
    Timed(trickled, "/trickle");
    EXPECT_EQ(trickled.result, 1);
    EXPECT_EQ(trickled.body, kBody);

    // A byte now and then, for ever, within the socket timeout each time:
    // the load goes on until the user stops it, and then ends at once.
    Recorder slow;
    idle = [&slow] {
        if (slow.body.size() >= 8 && slow.handle && !slow.completed)
            slow.api->CancelRequest(slow.handle, nullptr);
        return false;
    };
    long ms = Timed(slow, "/trickle-forever");
    EXPECT_EQ(slow.result, RC_ABORTED);
    EXPECT_GE(ms, 1400);
    EXPECT_LT(ms, 5000);
}

TEST_F(HostileServer, AnEndlessBodyIsCancelledAndGivesEveryBufferBack) {
    Recorder r;
    // Stopped by the user once 4 MB have come.
    idle = [&r] {
        if (r.body.size() >= (4u << 20) && r.handle && !r.completed)
            r.api->CancelRequest(r.handle, nullptr);
        return false;
    };
    Timed(r, "/endless-body", 20);
    EXPECT_EQ(r.result, RC_ABORTED);
    EXPECT_GE(r.body.size(), 4u << 20);
    EXPECT_EQ(pool->used_list, nullptr);
}

// The part sinks behind the server-push stream keep what they get.
using Parts = testsupport::RecordingSink;

TEST_F(HostileServer, AServerPushPartThatNeverEndsIsCancelledWithBoundedHoldBack) {
    ApiEntry none = {0, nullptr};
    ASSERT_EQ(PUSH_HandlerEntry.InitializeHandler(16, pool, &none, 0), 1);
    Parts parts;
    Parts::Current() = &parts;
    Recorder r;
    r.chooseSink = [](const API_Request **stage, const API_Stream **stream, void **instance) {
        *stage = Parts::Stage();
        *stream = &PUSH_StreamApi;
        *instance = nullptr;
        return 1;
    };
    idle = [&r, &parts] {
        if (parts.bytes >= (4u << 20) && r.handle && !r.completed)
            r.api->CancelRequest(r.handle, nullptr);
        return false;
    };
    Timed(r, "/push-endless", 20);
    EXPECT_EQ(r.result, RC_ABORTED);
    EXPECT_EQ(parts.begins, 1);
    EXPECT_EQ(parts.open, 0);
    EXPECT_GE(parts.bytes, 4u << 20);
    Parts::Current() = nullptr;
    PUSH_HandlerEntry.TerminateHandler(16, 0);
    EXPECT_EQ(pool->used_list, nullptr);
}

}  // namespace
