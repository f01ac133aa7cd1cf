// Hostile https servers through the request road (tcp, ssl, the https and
// http handlers): a certificate for another host, from an unknown
// authority, expired or not yet valid; a server that stalls in the
// handshake, one that answers in plain HTTP, one whose hello lies about its
// lengths, one that tampers with a record or cuts one short. Each load ends
// in a failure within the socket timeout, nothing reaches the data sink of
// a refused server, and every Buffer goes back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "protocols/http_harness.h"
#include "protocols/https.h"
#include "protocols/tcp.h"
#include "ssl/sslnet.h"
#include "ssl/testing/ssl_peer.h"

namespace {

using httptest::Recorder;

const ComponentEntryTable *SslComponent() {
    const ComponentEntryTable *table = nullptr;
    SSLCOMP_GetEntryPoints(&table);
    return table;
}

class HostileHttps : public httptest::HttpTest {
  protected:
    void SetUp() override {
        ASSERT_FALSE(ssltest::PKIDir().empty());
        ssltest::PlainStore(env);
        HttpTest::SetUp();
        ASSERT_EQ(TCP_OptionsApi.SetOption("socket_timeout", "1"), 1);
        ASSERT_EQ(SslComponent()->InitializeHandler(0, nullptr, nullptr, 0), 1);
        ssl = SSLNET_NetApi.Create(net, nullptr);
        ASSERT_NE(ssl, nullptr);
    }
    void TearDown() override {
        THR_Init();
        if (ssl) SSLNET_NetApi.Destroy(ssl);
        SslComponent()->TerminateHandler(0, 0);
        TCP_OptionsApi.SetDefaults();
        HttpTest::TearDown();
    }
    // Loads the https URL over the ssl chain; the milliseconds it took.
    long Fetch(Recorder &r, const std::string &url) {
        auto start = std::chrono::steady_clock::now();
        Load(r, url, 0, {}, "GET", {{API_ID_NET, &SSLNET_NetApi, ssl}}, &HTTPS_UrlApi, 10000);
        EXPECT_TRUE(r.completed) << url;
        if (!r.completed && r.handle) {
            r.api->CancelRequest(r.handle, nullptr);
            testpeers::RunUntil([&r] { return r.completed; }, 5000);
        }
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count());
    }
    ssltest::Environment env;
    NetInstance *ssl = nullptr;
};

TEST_F(HostileHttps, RefusedCertificatesAndBrokenHandshakesEndInFailure) {
    const struct {
        const char *cert;
        std::vector<std::string> options;
        const char *host;
        const char *reason = nullptr;  // what the error page would say
    } cases[] = {
        {"good", {}, "localhost"},  // accepted: the one load that gets a page
        {"other", {}, "localhost"},
        {"good", {}, "127.0.0.1"},
        {"lost", {}, "localhost"},
        {"expired", {}, "localhost"},
        {"pending", {}, "localhost"},
        {"", {}, "localhost"},  // plain HTTP where SSL was expected
        {"good", {"--short-hello"}, "localhost"},
        {"good", {"--error-at", "hello"}, "localhost"},
        {"good", {"--bad-challenge"}, "localhost"},
        {"good", {"--tamper"}, "localhost"},
        {"good", {"--cert-type", "7"}, "localhost"},
        {"good", {"--hello-type", "120"}, "localhost", "Expected Server-Hello message"},
        {"good", {"--garbage-hello"}, "localhost", "Expected Server-Hello message"},
        {"good", {"--specs", "010080"}, "localhost"},
    };
    bool first = true;
    for (const auto &c : cases) {
        std::string name =
            std::string(c.cert) + (c.options.empty() ? "" : " " + c.options[0]) + " as " + c.host;
        SCOPED_TRACE(name);
        ssltest::Server server;
        ASSERT_TRUE(server.Start(c.cert, c.options)) << server.Output();
        Recorder r;
        long ms =
            Fetch(r, std::string("https://") + c.host + ":" + std::to_string(server.port) + "/");
        EXPECT_LT(ms, 5000);
        if (first) {
            EXPECT_EQ(r.result, 1);
            EXPECT_NE(r.body.find("<"), std::string::npos);
        } else {
            EXPECT_LT(r.result, 0);
            // A refused handshake shows nothing of the server; a tampered
            // record fails the page that was coming.
            if (c.options.empty() || c.options[0] != "--tamper") {
                EXPECT_EQ(r.begins, 0);
            }
            if (c.reason) {
                EXPECT_EQ(r.failureReason, c.reason);
            }
        }
        first = false;
        EXPECT_EQ(pool->used_list, nullptr);
    }
}

TEST_F(HostileHttps, AServerThatStallsInTheHandshakeOrCutsARecordShortFails) {
    // A listener that never answers: the hello waits for the socket timeout.
    int port = testpeers::FreePort();
    pid_t silent = testpeers::Spawn(testpeers::Socat(port, "SYSTEM:cat >/dev/null"), "/dev/null");
    ASSERT_TRUE(testpeers::WaitListen("127.0.0.1", port));
    Recorder stalled;
    long ms = Fetch(stalled, "https://localhost:" + std::to_string(port) + "/");
    testpeers::Stop(silent);
    EXPECT_LT(stalled.result, 0);
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 5000);

    ssltest::Server server;
    ASSERT_TRUE(server.Start("good")) << server.Output();
    Recorder cut;
    Fetch(cut, "https://localhost:" + std::to_string(server.port) + "/cut");
    EXPECT_LT(cut.result, 0);
    EXPECT_EQ(pool->used_list, nullptr);
}

}  // namespace
