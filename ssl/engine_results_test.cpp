// What the engine answers: each handshake step Ok or why it failed, the
// state in the flags word alone, and refusals in the engine's own terms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssl/ssl_engine.h"
#include "ssl/sslcert.h"
#include "ssl/testing/ssl_peer.h"

namespace {

class EngineResults : public ::testing::Test {
  protected:
    ssltest::Environment env;

    void SetUp() override {
        ASSERT_FALSE(ssltest::PKIDir().empty());
        ssltest::PlainStore(env);
        SSLCERT_Setup(nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(SslResult::Ok, SSL_Init(10));
        SSL_SetIOHooks(ssltest::BlockingRead, ssltest::BlockingWrite);
    }
    void TearDown() override { SSL_CleanUp(); }
};

// A step that goes on answers Ok, whatever state the flags word is in; the
// step that fails answers why, and its connection's flags carry the failure
// mark without that word ever standing for the answer.
TEST_F(EngineResults, AHandshakeStepAnswersOkOrWhyItFailedWhileTheFlagsHoldTheState) {
    struct Case {
        const char *cert;
        std::vector<std::string> options;
        SslResult last;  // the answer of the step that ends the handshake
    } cases[] = {
        {"good", {}, SslResult::Ok},
        {"other", {}, SslResult::Certificate},
        {"good", {"--error-at", "hello", "--error-code", "0001"}, SslResult::Cipher},
        {"good", {"--conn-id-len", "15"}, SslResult::Protocol},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cert) + (c.options.empty() ? "" : " " + c.options[0]));
        ssltest::Server server;
        ASSERT_TRUE(server.Start(c.cert, c.options)) << server.Output();
        int fd = ssltest::ConnectTo(server.port);
        ASSERT_GE(fd, 0);
        SslConnection *connection = SSL_New();
        SSL_SetSocket(connection, fd);
        SSL_SetServerName(connection, "localhost", (uint16_t)server.port);
        SslResult result = SslResult::Ok;
        for (int i = 0; i < 100 && result == SslResult::Ok; i++) {
            if (SSL_GetFlags(connection) & (SSL_HS_DONE | SSL_FAILURE)) break;
            result = SSL_HandshakeStep(connection);
        }
        EXPECT_EQ(c.last, result) << SSL_GetLastError();
        if (c.last == SslResult::Ok) {
            EXPECT_EQ(SslFlags(SSL_HS_DONE), SSL_GetFlags(connection));
            EXPECT_EQ(SslResult::Ok, SSL_HandshakeStep(connection));
            EXPECT_EQ(SslStatus::Done, SSL_Step(connection));
        } else {
            EXPECT_NE(0u, SSL_GetFlags(connection) & SSL_FAILURE);
            EXPECT_EQ(SslResult::Other, SSL_HandshakeStep(connection)) << "it stays failed";
            EXPECT_EQ(SslStatus::Failed, SSL_Step(connection));
        }
        SSL_Destroy(connection);
        close(fd);
    }
}

// Before its handshake is done, and once it has failed, a connection takes
// no data and sends no ERROR: a send moves 0 bytes (no code in place of the
// count) and the ERROR is refused as a state the engine cannot take.
TEST(EngineRefusals, AConnectionNotReadyOrFailedRefusesInTheEnginesTerms) {
    for (bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed" : "new");
        SslConnection *c = SSL_New();
        ASSERT_NE(nullptr, c);
        if (failed) {
            c->flags = SSL_HS_DONE;
            SSL_MarkFailed(c);
        }
        unsigned char byte = 'x';
        SslStatus status = SslStatus::Again;
        EXPECT_EQ(0, SSL_Send(&status, c, &byte, 1));
        EXPECT_EQ(SslStatus::Failed, status);
        status = SslStatus::Again;
        EXPECT_EQ(0, SSL_Recv(&status, c, &byte, 1));
        EXPECT_EQ(SslStatus::Failed, status);
        EXPECT_EQ(SslResult::Other, SSL_SendError(c, 1));
        SSL_Destroy(c);
    }
}

}  // namespace
