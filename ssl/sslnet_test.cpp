// The "ssl" net handler over "tcp" against the python3 SSL 2.0 server, driven
// from cooperative-thread steps as the http handler drives it.
#include "ssl/sslnet.h"

#include <gtest/gtest.h>

#include <string>

#include "protocols/nettest.h"
#include "protocols/tcp.h"
#include "protocols/testpeers.h"
#include "runtime/netbuf.h"
#include "runtime/thread.h"
#include "ssl/testing/ssl_peer.h"

namespace {

// EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. If the
// entry call fails, the table stays null and the caller has to check it.
const ComponentEntryTable *Component() {
    const ComponentEntryTable *table = nullptr;
    EXPECT_EQ(1, SSLCOMP_GetEntryPoints(&table));
    return table;
}

// Each test gets one ssl instance stacked on its own tcp instance, with both handlers initialized
// first. gtest runs TearDown even after a fatal failure in SetUp, so ssl may still be null there.
class SslNet : public ::testing::Test {
  protected:
    ssltest::Environment env;
    NetInstance *tcp = nullptr;
    NetInstance *ssl = nullptr;

    void SetUp() override {
        ASSERT_FALSE(ssltest::PKIDir().empty());
        ssltest::PlainStore(env);
        THR_Init();
        ASSERT_EQ(1, TCP_HandlerEntry.InitializeHandler(1, nullptr, nullptr, 0));
        ASSERT_EQ(1, TCP_OptionsApi.SetOption("socket_timeout", "10"));
        // Initializing reads the SSL_* variables into the certificate store, so the environment
        // has to be prepared before this call. A null service list is accepted only because the
        // count is 0.
        ASSERT_EQ(1, Component()->InitializeHandler(0, nullptr, nullptr, 0));
        tcp = TCP_NetApi.Create(nullptr, nullptr);
        ssl = SSLNET_NetApi.Create(tcp, nullptr);
        ASSERT_NE(nullptr, ssl);
    }
    void TearDown() override {
        THR_Init();
        // Destroying ssl frees its engine connection but not the instance below, so tcp is
        // destroyed separately, and the engine is cleaned up only once no connection is left.
        if (ssl) SSLNET_NetApi.Destroy(ssl);
        TCP_NetApi.Destroy(tcp);
        Component()->TerminateHandler(0, 0);
        TCP_HandlerEntry.TerminateHandler(1, 0);
    }

    // Offers one loopback address. The host given here becomes both the session-cache key,
    // together with the port, and the name the certificate must carry; null leaves the engine
    // without a name.
    int Connect(int port, int *socket, const char *host = "localhost", bool by_name = false) {
        list = NetAddressList{};
        list.count = 1;
        list.addresses[0] = testpeers::Address("127.0.0.1");
        list.host = host;
        return nettest::Connect(SSLNET_NetApi, ssl, &list, uint16_t(port), socket,
                                by_name ? host : nullptr);
    }

    // Sends the request and receives to the end, `size` bytes at a time, into
    // a Buffer when asked; *last the final receive status.
    std::string Exchange(int socket, const std::string &request, int size, bool buffers, int *last,
                         int *peek_after_first = nullptr) {
        std::string reply;
        int status = 0, receives = 0;
        // Backing store for both modes: the Buffer wraps these same bytes, so the string must not
        // be resized while receives run.
        std::string chunk((size_t)size, '\0');
        Buffer *buffer = buffers ? BUF_Wrap(nullptr, nullptr, &chunk[0], size) : nullptr;
        auto receive = [&]() {
            if (buffer) {
                // ReceiveStep adds its count to the Buffer's length and offers the engine only the
                // space left. Without the reset the second receive would append, and a full Buffer
                // would be refused with RC_FAIL.
                BUF_Reset(buffer, 0);
                SSLNET_NetApi.ReceiveBuffer(ssl, &status, socket, buffer);
            } else {
                SSLNET_NetApi.Receive(ssl, &status, socket, &chunk[0], size);
            }
        };
        testpeers::Script s;
        s.fn = [&](int state) {
            // State 0 sends, state 1 checks the send's count and starts the first receive, and
            // state 2 repeats for each chunk. Every call only pushes a step that fills in status
            // later, so a result is read in the state after the one that asked for it.
            switch (state) {
            case 0:
                EXPECT_EQ(1, SSLNET_NetApi.Send(ssl, &status, socket, request.data(),
                                                int(request.size())));
                return 1;
            case 1:
                EXPECT_EQ(int(request.size()), status);
                receive();
                return 2;
            default:
                // 0 is the clean end of the data and a negative value a failure; both stop the
                // loop, and the caller tells them apart through *last.
                if (status <= 0) {
                    *last = status;
                    return int(THR_FINISHED);
                }
                if (buffer) {
                    EXPECT_EQ(status, BUF_Length(buffer));
                }
                reply.append(buffer ? BUF_ReadPtr(buffer) : chunk.data(), size_t(status));
                if (++receives == 1 && peek_after_first)
                    *peek_after_first = SSLNET_NetApi.Peek(ssl, socket);
                receive();
                return 2;
            }
        };
        EXPECT_TRUE(testpeers::RunScript(s, 60000));
        if (buffer) BUF_Destroy(buffer);
        return reply;
    }

    NetAddressList list{};
};

TEST_F(SslNet, ThePageComesThroughWholeInPiecesAndBuffers) {
    struct Case {
        std::vector<std::string> options;
        std::string path;
        size_t size;
        int chunk;
        bool buffers;
    } cases[] = {
        {{}, "/big/100000", 100000, 4096, false},
        {{}, "/big/100000", 100000, 4096, true},
        {{"--trickle"}, "/big/2000", 2000, 700, true},
        {{"--three-byte", "--escape"}, "/big/50000", 50000, 10000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + (c.buffers ? " into Buffers" : "") +
                     (c.options.empty() ? "" : " " + c.options[0]));
        ssltest::Server server;
        ASSERT_TRUE(server.Start("good", c.options)) << server.Output();
        int socket = -1, last = 99, peek = -1;
        ASSERT_EQ(0, Connect(server.port, &socket));
        std::string reply = Exchange(socket, "GET " + c.path + " HTTP/1.0\r\n\r\n", c.chunk,
                                     c.buffers, &last, &peek);
        // last starts at 99, so 0 shows that a receive really reported a clean end.
        EXPECT_EQ(0, last);
        // Compared inside EXPECT_TRUE so that a mismatch prints the reply's size, not up to 100000
        // bytes of body.
        EXPECT_TRUE(ssltest::Body(reply) == ssltest::BigBody(c.size)) << reply.size();
        // The first record held more than the first receive took.
        EXPECT_EQ(1, peek);
        EXPECT_EQ(1, SSLNET_NetApi.Close(ssl, socket));
        EXPECT_FALSE(testpeers::IsOpen(socket));
    }
}

// Each connect releases the old engine connection and makes a new one, so the second pass can
// resume only through the engine's session cache, keyed by host and port.
TEST_F(SslNet, ConnectByNameResumesTheSessionOfTheSameHostAndPort) {
    ssltest::Server server;
    ASSERT_TRUE(server.Start("good")) << server.Output();
    for (int i = 0; i < 2; i++) {
        int socket = -1, last = 99;
        ASSERT_EQ(0, Connect(server.port, &socket, "localhost", true));
        EXPECT_STREQ("localhost", list.host);
        EXPECT_NE(
            std::string::npos,
            Exchange(socket, "GET / HTTP/1.0\r\n\r\n", 512, false, &last).find("Served over SSL"));
        SSLNET_NetApi.Close(ssl, socket);
    }
    EXPECT_NE(std::string::npos, server.Log().find("\"resumed\""));
}

TEST_F(SslNet, FailuresEndWithStatusMinusOne) {
    {
        // A certificate for another host: the handshake fails; Close releases.
        ssltest::Server server;
        ASSERT_TRUE(server.Start("other")) << server.Output();
        int socket = -1;
        // The lower connect has succeeded by now, so the failed handshake leaves an open socket
        // and an engine connection in ssl->data for Close to deal with.
        EXPECT_EQ(RC_FAIL, Connect(server.port, &socket));
        EXPECT_EQ(1, SSLNET_NetApi.Close(ssl, socket));
    }
    {
        // No host name at all: nothing to check the certificate against.
        ssltest::Server server;
        ASSERT_TRUE(server.Start("good")) << server.Output();
        int socket = -1;
        EXPECT_EQ(RC_FAIL, Connect(server.port, &socket, nullptr));
        SSLNET_NetApi.Close(ssl, socket);
    }
    {
        // A record cut short, and a changed one: the data does not simply end.
        for (const char *option : {"cut", "tamper"}) {
            SCOPED_TRACE(option);
            ssltest::Server server;
            bool cut = std::string(option) == "cut";
            ASSERT_TRUE(server.Start(
                "good", cut ? std::vector<std::string>{} : std::vector<std::string>{"--tamper"}))
                << server.Output();
            int socket = -1, last = 99;
            // On the second pass ssl->data still holds the first pass's connection; ConnectStep
            // releases it in state 0 before connecting below.
            ASSERT_EQ(0, Connect(server.port, &socket));
            Exchange(socket, cut ? "GET /cut HTTP/1.0\r\n\r\n" : "GET / HTTP/1.0\r\n\r\n", 512,
                     false, &last);
            EXPECT_EQ(RC_FAIL, last);
            // The instance keeps its connection until it is destroyed.
        }
    }
    {
        // Nothing listens: the lower connect fails and no engine connection is made.
        int port = testpeers::FreePort();
        int socket = -1;
        EXPECT_EQ(RC_FAIL, Connect(port, &socket));
        // Null for two reasons: state 0 released the tampered connection left from the block
        // above, and the negative lower status ends ConnectStep before it reaches SSL_New.
        EXPECT_EQ(nullptr, ssl->data);
    }
    // Calls without what they need.
    int status = 0;
    char byte;
    EXPECT_EQ(RC_BAD_ARGUMENT, SSLNET_NetApi.Connect(ssl, nullptr, &list, 443, &status));
    // A size of 0 is refused before any step is pushed, yet status is still set, so a caller that
    // looks only at status sees the failure.
    EXPECT_EQ(RC_BAD_ARGUMENT, SSLNET_NetApi.Receive(ssl, &status, 3, &byte, 0));
    EXPECT_EQ(RC_FAIL, status);
    // Relies on the refused connect above having left ssl->data null: the arguments pass the
    // check, then PushTransfer finds no connection.
    EXPECT_EQ(RC_WRONG_STATE, SSLNET_NetApi.Send(ssl, &status, 3, "x", 1)) << "no connection";
    EXPECT_EQ(RC_BAD_ARGUMENT, SSLNET_NetApi.Destroy(nullptr));
}

// No fixture needed: the descriptions come from constant tables, without a network or an
// initialized engine.
TEST(SslComponent, DescribesOneNetHandlerNamedSsl) {
    EXPECT_EQ(RC_FAIL, SSLCOMP_GetEntryPoints(nullptr));
    const ComponentEntryTable *table = Component();
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(1, table->GetHandlerCount());
    HandlerInfo info{};
    ASSERT_EQ(1, table->GetHandlerInfo(0, &info));
    EXPECT_EQ(HANDLER_NET, info.iHandlerType);
    EXPECT_EQ(CRITERIA_NET, info.criteria_form);
    EXPECT_STREQ("ssl", static_cast<const char *>(info.criteria));
    ASSERT_EQ(1, info.interface_count);
    EXPECT_EQ(API_ID_NET, info.interfaces[0].id);
    EXPECT_EQ(&SSLNET_NetApi, info.interfaces[0].table);
    EXPECT_STREQ("Velmarch", info.vendor);
    EXPECT_STREQ("SSL", info.name);
    EXPECT_EQ(3, info.version.major);
    EXPECT_EQ(0, info.version.minor);
    EXPECT_EQ(1, info.version.stage_number);
    EXPECT_STREQ("Sep  4 1996", info.compile_date);
    // Frees the keyed criteria, so the checks that read them have to come first.
    EXPECT_EQ(1, table->FreeHandlerInfo(0, &info));
    EXPECT_EQ(nullptr, info.criteria);
    ComponentInfo component{};
    ASSERT_EQ(1, table->GetComponentInfo(&component));
    EXPECT_STREQ("Velmarch", component.vendor);
    EXPECT_EQ(0, component.reserved);
    // Two services announced with a null list are refused before the store or engine is touched,
    // so no TerminateHandler has to follow.
    EXPECT_EQ(RC_BAD_ARGUMENT, table->InitializeHandler(0, nullptr, nullptr, 2));
}

}  // namespace
