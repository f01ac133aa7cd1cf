/*
 * Exercises the SOCKS net handler through its public tables against a Dante server, a one-shot
 * fake server and plain listeners. A test sets the options, connects through a socks instance
 * stacked on a tcp one, then judges the status, the socket, the bytes the server saw or the
 * refusal text. Dante shows that real traffic passes, while the fake server lets a test pick the
 * exact reply and compare the request byte by byte. Options may change between connects on one
 * instance, because the handler rereads them whenever a connect starts.
 */
#include "protocols/socks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "protocols/nettest.h"
#include "protocols/tcp.h"
#include "protocols/testpeers.h"
#include "runtime/netlayer.h"
#include "runtime/thread.h"

using testpeers::Address;
using testpeers::IsOpen;
using testpeers::RunScript;
using testpeers::Script;

namespace {

// Owns the two stacked instances. The tcp one exists for the whole test, while the socks one is
// made by the first Configure and stays null in a test that never calls it.
class SocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        THR_Init();
        ASSERT_EQ(TCP_HandlerEntry.InitializeHandler(1, nullptr, nullptr, 0), 1);
        ASSERT_EQ(TCP_OptionsApi.SetOption("socket_timeout", "5"), 1);
        // Initializing resets the four socks options to empty texts, so settings from an earlier
        // test do not carry over. Create also depends on this, as it returns null while the
        // server, application or user text is still null.
        ASSERT_EQ(SOCKS_HandlerEntry.InitializeHandler(2, nullptr, nullptr, 0), 1);
        tcp = TCP_NetApi.Create(nullptr, nullptr);
    }
    void TearDown() override {
        THR_Init();
        // The socks instance goes first because it holds a pointer to the tcp instance as its
        // lower layer. The handlers are terminated last, which is when the socks option texts are
        // freed.
        if (socks) SOCKS_NetApi.Destroy(socks);
        TCP_NetApi.Destroy(tcp);
        SOCKS_HandlerEntry.TerminateHandler(2, 0);
        TCP_HandlerEntry.TerminateHandler(1, 0);
    }

    void Configure(const char *server, const char *port, const char *app, const char *user) {
        const API_Options &o = SOCKS_OptionsApi;
        ASSERT_EQ(o.SetOption("socks_server", server), 1);
        ASSERT_EQ(o.SetOption("socks_port", port), 1);
        ASSERT_EQ(o.SetOption("socks_app", app), 1);
        ASSERT_EQ(o.SetOption("socks_user", user), 1);
        // Later calls keep the same instance and change only the options. The next connect copies
        // them into the instance's configuration, so no new instance is needed.
        if (!socks) socks = SOCKS_NetApi.Create(tcp, nullptr);
        ASSERT_NE(socks, nullptr);
    }

    // Connect (or ConnectByName when host is given) through the socks
    // instance; answers the status.
    int Connect(NetAddressList *list, uint16_t port, int *socket, const char *host = nullptr) {
        return nettest::Connect(SOCKS_NetApi, socks, list, port, socket, host);
    }

    std::string Exchange(int socket, const std::string &request) {
        return nettest::Exchange(SOCKS_NetApi, socks, socket, request);
    }

    NetInstance *tcp = nullptr;
    NetInstance *socks = nullptr;
};

NetAddressList Loopback() {
    NetAddressList list{};
    list.count = 1;
    list.addresses[0] = Address("127.0.0.1");
    return list;
}

TEST_F(SocksTest, ConnectsThroughDanteAndCarriesTheConnection) {
    testpeers::Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    testpeers::Danted dante;
    ASSERT_TRUE(dante.Start(testpeers::FreePort()));
    Configure("127.0.0.1", std::to_string(dante.port).c_str(), "Ostrel", "tester");
    NetAddressList list = Loopback();
    int socket = -1;
    ASSERT_EQ(Connect(&list, uint16_t(nginx.port), &socket), 0);
    std::string reply = Exchange(socket, "GET /serial HTTP/1.0\r\n\r\n");
    EXPECT_EQ(reply.compare(0, 15, "HTTP/1.1 200 OK"), 0) << reply;
    EXPECT_NE(reply.find("conn="), std::string::npos);
    SOCKS_NetApi.Close(socks, socket);
    // Five free units is the count expected with no connection open, so closing through the socks
    // instance must have released the tcp socket below.
    EXPECT_EQ(TCP_FreeUnits(), 5);

    // Two connects through one instance at once (http loads share a chain).
    int sockets[2] = {-1, -1}, statuses[2] = {99, 99};
    // Each connect needs a list, status and socket of its own, since its task keeps pointers to
    // them until it finishes. The statuses start at 99 so that one never written cannot pass for
    // success.
    NetAddressList lists[2] = {Loopback(), Loopback()};
    Script both[2];
    for (int i = 0; i < 2; i++) {
        // State 0 starts the connect and returns 1 to be called again. The later call finds the
        // exchange over and ends the script, so a finished script means its status and socket can
        // be read.
        both[i].fn = [&, i](int state) {
            if (state == 0) {
                SOCKS_NetApi.Connect(socks, &statuses[i], &lists[i], uint16_t(nginx.port),
                                     &sockets[i]);
                return 1;
            }
            return int(THR_FINISHED);
        };
        testpeers::Start(both[i]);
    }
    ASSERT_TRUE(testpeers::RunUntil([&] { return both[0].finished && both[1].finished; }));
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(statuses[i], 0);
        EXPECT_NE(Exchange(sockets[i], "GET /serial HTTP/1.0\r\n\r\n").find("conn="),
                  std::string::npos);
        SOCKS_NetApi.Close(socks, sockets[i]);
    }

    // ConnectByName resolves the destination here, SOCKS 4 carries addresses.
    NetAddressList named{};
    ASSERT_EQ(Connect(&named, uint16_t(nginx.port), &socket, "localhost"), 0);
    // The handler stores the caller's own pointer in the list, so the name must outlive the list's
    // use; a string literal does.
    EXPECT_STREQ(named.host, "localhost");
    EXPECT_EQ(named.addresses[0], Address("127.0.0.1"));
    EXPECT_NE(Exchange(socket, "GET /serial HTTP/1.0\r\n\r\n").find("conn="), std::string::npos);
    SOCKS_NetApi.Close(socks, socket);
}

// The server's name is read as the HTTP proxy's and the mail server's are:
// any case, a final dot, its port in the same field or the port option.
TEST_F(SocksTest, TheServersNameIsReadAsEveryHostIs) {
    testpeers::Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    testpeers::Danted dante;
    ASSERT_TRUE(dante.Start(testpeers::FreePort()));
    const std::string port = std::to_string(dante.port);
    const struct {
        std::string server, port;
    } spellings[] = {
        {"LocalHost.", port},
        {"LocalHost.:" + port, ""},
        {"127.0.0.1.", port},
    };
    for (const auto &s : spellings) {
        SCOPED_TRACE(s.server);
        // The handler splits the server at its last colon and then normalizes the name.
        // "LocalHost.:" followed by the port becomes "localhost" with that port, even though the
        // port option is empty.
        Configure(s.server.c_str(), s.port.c_str(), "Ostrel", "tester");
        NetAddressList list = Loopback();
        int socket = -1;
        ASSERT_EQ(Connect(&list, uint16_t(nginx.port), &socket), 0);
        EXPECT_NE(Exchange(socket, "GET /serial HTTP/1.0\r\n\r\n").find("conn="),
                  std::string::npos);
        SOCKS_NetApi.Close(socks, socket);
    }
}

TEST_F(SocksTest, ARefusalByRuleFailsTheConnect) {
    testpeers::Listener target;  // something listens, but dante's rules refuse it
    ASSERT_TRUE(target.Open("127.0.0.1"));
    testpeers::Danted dante;
    ASSERT_TRUE(dante.Start(target.port));
    Configure("127.0.0.1", std::to_string(dante.port).c_str(), "Ostrel", "tester");
    NetAddressList list = Loopback();
    int socket = -1;
    EXPECT_EQ(Connect(&list, uint16_t(target.port), &socket), -1);
    // A failed exchange closes the server connection itself and resets the socket to -1, so the
    // caller has nothing left to close.
    EXPECT_EQ(socket, -1);
    EXPECT_EQ(TCP_FreeUnits(), 5);  // the server connection was closed
}

// A SOCKS server of the test's own: records the request and answers `reply`.
struct FakeServer {
    testpeers::Listener listener;
    std::string request;
    std::string reply;
    std::thread thread;

    // Serves a single connection. The reply is stored before the thread starts, and the request
    // belongs to the thread until it is joined, so tests join before they read it.
    bool Start(std::string answer) {
        reply = std::move(answer);
        if (!listener.Open("127.0.0.1")) return false;
        thread = std::thread([this] {
            int c = listener.Accept();
            if (c < 0) return;
            char buf[256];
            // The 8-byte request, then the user id up to its NUL.
            while (request.size() < 9 || request.back() != '\0') {
                // A request may arrive in pieces, and a NUL may also occur in the port or address.
                // Nine bytes, the 8-byte header plus the NUL of an empty user id, are therefore
                // the least that can count as complete.
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, size_t(n));
            }
            if (!reply.empty() && write(c, reply.data(), reply.size()) < 0) reply.clear();
            // Keeps the connection open for a moment after the answer. The close that follows is
            // what ends the client's wait when the reply is short or empty.
            usleep(100000);
            close(c);
        });
        return true;
    }
    ~FakeServer() {
        // Destroying a thread that is still joinable would terminate the program; tests that have
        // already joined it skip this.
        if (thread.joinable()) thread.join();
    }
};

TEST_F(SocksTest, SendsTheConnectRequestWithTheUserIdAndJudgesTheReply) {
    // The second reply byte decides: 0x5a is 90, granted; 0x5c and 0x5d are 92 and 93, which print
    // a message; other codes fail silently. Explicit lengths keep the NUL bytes in the strings.
    // The four-byte reply leaves the handler waiting for four more, and the close then makes it
    // fail despite the 0x5a.
    struct Case {
        std::string reply;
        int status;
        const char *message;
    } cases[] = {
        {std::string("\0\x5a\0\0\0\0\0\0", 8), 0, ""},
        {std::string("\0\x5b\0\0\0\0\0\0", 8), -1, ""},
        {std::string("\0\x5c\0\0\0\0\0\0", 8), -1,
         "Error: SOCKS proxy server cannot connect to identd on your machine.\n"},
        {std::string("\0\x5d\0\0\0\0\0\0", 8), -1,
         "Error: user-id does not agree with the one reported by identd on your machine.\n"},
        {std::string("\0\x01\0\0\0\0\0\0", 8), -1, ""},
        {std::string("\0\x5a\0\0", 4), -1, ""},  // cut short: not a grant
        {std::string(), -1, ""},
    };
    for (const Case &c : cases) {
        FakeServer server;
        ASSERT_TRUE(server.Start(c.reply));
        Configure("127.0.0.1", std::to_string(server.listener.port).c_str(), "a", "u");
        NetAddressList list{};
        list.count = 1;
        // This address is never contacted; the fake server only records it as the bytes 0a 01 02
        // 03.
        list.addresses[0] = Address("10.1.2.3");
        int socket = -1;
        testing::internal::CaptureStderr();
        int status = Connect(&list, 80, &socket);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << int(c.reply.size() > 1 ? c.reply[1] : 0);
        EXPECT_EQ(err, c.message);
        if (status == 0) {
            EXPECT_TRUE(IsOpen(socket));
            SOCKS_NetApi.Close(socks, socket);
        } else {
            EXPECT_EQ(socket, -1);
        }
        server.thread.join();
        // Version 4, command 1, port 80 as 00 50, the address in network order, then "u" and its
        // NUL: 8 + 1 + 1 = 10 bytes. The request is the same whatever the reply, as it is sent
        // before the reply is read.
        EXPECT_EQ(server.request, std::string("\x04\x01\x00\x50\x0a\x01\x02\x03u\0", 10));
    }
    EXPECT_EQ(TCP_FreeUnits(), 5);
}

TEST_F(SocksTest, AnEmptyUserIdIsSentAsSuch) {
    FakeServer server;
    ASSERT_TRUE(server.Start(std::string("\0\x5a\0\0\0\0\0\0", 8)));
    Configure("127.0.0.1", std::to_string(server.listener.port).c_str(), "Ostrel", "");
    NetAddressList list = Loopback();
    int socket = -1;
    EXPECT_EQ(Connect(&list, 8080, &socket), 0);
    SOCKS_NetApi.Close(socks, socket);
    server.thread.join();
    // Port 8080 is 0x1f90, sent high byte first. With no user id only the terminating NUL follows
    // the address, giving 9 bytes.
    EXPECT_EQ(server.request, std::string("\x04\x01\x1f\x90\x7f\x00\x00\x01\0", 9));
}

TEST_F(SocksTest, IncompleteOptionsConnectDirectly) {
    testpeers::Listener target;
    ASSERT_TRUE(target.Open("127.0.0.1"));
    {
        // An empty port option means not configured, unlike a port text that cannot be read, which
        // refuses the connect.
        Configure("127.0.0.1", "", "Ostrel", "u");
        NetAddressList list = Loopback();
        int socket = -1;
        EXPECT_EQ(Connect(&list, uint16_t(target.port), &socket), 0);
        int peer = target.Accept(1000);
        EXPECT_GE(peer, 0);  // the target itself was reached
        close(peer);
        SOCKS_NetApi.Close(socks, socket);
    }
    // The reverse case: a port without a server name also leaves SOCKS off, and the connect goes
    // to the target.
    Configure("", "1080", "Ostrel", "u");
    NetAddressList list = Loopback();
    int socket = -1;
    EXPECT_EQ(Connect(&list, uint16_t(target.port), &socket), 0);
    SOCKS_NetApi.Close(socks, socket);
}

// A server or port given that cannot be read refuses every connect and
// says why: the connection never goes straight to the destination behind
// the user's back. A server given as "host:port" names its port.
TEST_F(SocksTest, AnUnreadableServerOrPortRefusesTheConnectAndSaysWhy) {
    // The target really listens, so a connect made directly would succeed and show up in Accept.
    testpeers::Listener target;
    ASSERT_TRUE(target.Open("127.0.0.1"));
    const struct {
        const char *server, *port;
    } cases[] = {
        {"127.0.0.1", "abc"},        {"127.0.0.1", "0"},     {"127.0.0.1", "70000"},
        {"127.0.0.1:99999", "1080"}, {"127.0.0.1:", "1080"}, {":1080", "1080"},
    };
    for (const auto &c : cases) {
        Configure(c.server, c.port, "Ostrel", "u");
        NetAddressList list = Loopback();
        int socket = -1;
        EXPECT_EQ(Connect(&list, uint16_t(target.port), &socket), -1) << c.server << " " << c.port;
        EXPECT_EQ(socket, -1);
        EXPECT_EQ(target.Accept(200), -1) << c.server << " " << c.port;
        char reason[NET_REASON_SIZE + 320];
        ASSERT_EQ(
            NETLAYER_ConnectFailure(socks, &list, "127.0.0.1", target.port, reason, sizeof reason),
            1);
        EXPECT_EQ(std::string(reason), "The SOCKS server \"" + std::string(c.server) +
                                           "\" (port \"" + c.port +
                                           "\") in the preferences cannot be read.");
    }
    // "host:port" reaches the server on that port.
    FakeServer server;
    ASSERT_TRUE(server.Start(std::string("\0\x5a\0\0\0\0\0\0", 8)));
    // The port after the colon wins over the 1080 in the port option.
    Configure(("127.0.0.1:" + std::to_string(server.listener.port)).c_str(), "1080", "Ostrel", "u");
    NetAddressList list = Loopback();
    int socket = -1;
    EXPECT_EQ(Connect(&list, 8080, &socket), 0);
    SOCKS_NetApi.Close(socks, socket);
    server.thread.join();
    EXPECT_EQ(server.request, std::string("\x04\x01\x1f\x90\x7f\x00\x00\x01u\0", 10));
}

TEST_F(SocksTest, OptionsGiveLengthsWithoutTerminator) {
    const API_Options &o = SOCKS_OptionsApi;
    EXPECT_EQ(o.GetOptionLength("socks_server"), 0);
    ASSERT_EQ(o.SetOption("socks_server", "s"), 1);
    EXPECT_EQ(o.GetOptionLength("socks_server"), 1);
    EXPECT_EQ(o.GetOptionLength("other"), 0);
    EXPECT_EQ(o.GetOptionLength(nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(o.SetOption("other", "x"), RC_BAD_ARGUMENT);
    char value[8] = "same";
    // Asking for an unknown option succeeds and leaves the buffer as it was, whereas setting one
    // is an error.
    EXPECT_EQ(o.GetOption("other", value, sizeof value), 1);
    EXPECT_STREQ(value, "same");
    EXPECT_EQ(o.GetOption("socks_server", value, 0), RC_BAD_ARGUMENT);
    OptionList *list = nullptr;
    ASSERT_EQ(o.GetOptionList(&list), 1);
    // Entries follow the order of the handler's option table, so 0 is socks_server and 3 is
    // socks_user. The list is the caller's to release with FreeOptionList.
    ASSERT_EQ(list->count, 4);
    EXPECT_STREQ(list->entries[0].value, "s");
    EXPECT_STREQ(list->entries[3].description, "Name of user running the application using SOCKS ");
    o.FreeOptionList(list);
    HandlerInfo info{};
    ASSERT_EQ(SOCKS_HandlerEntry.GetHandlerInfo(2, &info), 1);
    EXPECT_STREQ(static_cast<const char *>(info.criteria), "socks");
    EXPECT_STREQ(info.name, "SOCKS");
    SOCKS_HandlerEntry.FreeHandlerInfo(2, &info);
}

}  // namespace
