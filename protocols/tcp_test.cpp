/*
 * Exercises the tcp handler through its public tables, with real loopback sockets and real
 * cooperative threads. The fixture brings the handler up for each test that uses it. A test wraps
 * an API call in a Script, whose step function starts the call in state 0 and lets the scheduler
 * run until a later state finishes. The call writes its result into a variable the test owns,
 * which is checked afterwards. Many tests also count free connection units or name lookups, since
 * those shared counters show leaks and cache hits that a status alone would hide.
 */
#include "protocols/tcp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "protocols/nettest.h"
#include "protocols/testpeers.h"
#include "runtime/netbuf.h"
#include "runtime/thread.h"

using testpeers::Address;
using testpeers::IsOpen;
using testpeers::RunScript;
using testpeers::RunUntil;
using testpeers::Script;

namespace {

const API_Net &Net() { return TCP_NetApi; }

// Each test gets a freshly initialised handler, an empty host cache and its own net instance.
// Tests rely on the defaults coming back: some set socket_timeout or max_connections to 1, while
// the options test expects 2400 and 5 and the unit checks elsewhere expect five free units.
class TcpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        THR_Init();
        ASSERT_EQ(TCP_HandlerEntry.InitializeHandler(1, nullptr, nullptr, 0), 1);
        TCP_ResetHostCache();
        net = Net().Create(nullptr, nullptr);
        ASSERT_NE(net, nullptr);
    }
    void TearDown() override {
        THR_Init();
        // The instance goes before the handler that made it is terminated, the reverse of the
        // order in SetUp.
        Net().Destroy(net);
        TCP_HandlerEntry.TerminateHandler(1, 0);
    }

    // Connects to the list from a step; answers the status, *socket the descriptor.
    int ConnectTo(NetAddressList *list, uint16_t port, int *socket) {
        return nettest::Connect(Net(), net, list, port, socket);
    }

    // Runs one receive on the descriptor from a step, the plain one or the
    // Buffer one; answers its status, or 99 when the step did not finish
    // within the limit.
    int ReceiveOnce(int socket, bool intoBuffer, Buffer *in, int limitMs) {
        // 99 is not a status these calls are expected to give, so a receive that hangs can be told
        // apart from one that fails with -1.
        int status = 99;
        char buf[16];
        Script s;
        // State 0 starts the receive and returns 1, the state to resume in. By the time state 1
        // runs, the receive has written its status. The lambda captures status and buf by
        // reference, so both must outlive the run.
        s.fn = [&](int state) {
            if (state == 0) {
                if (intoBuffer) Net().ReceiveBuffer(net, &status, socket, in);
                else Net().Receive(net, &status, socket, buf, sizeof buf);
                return 1;
            }
            return int(THR_FINISHED);
        };
        return RunScript(s, limitMs) ? status : 99;
    }

    // Sends a text and reads until the peer closes; answers what came back.
    std::string Exchange(int socket, const std::string &request) {
        // Preset to a value that no request size can equal, so the check below fails if the send
        // never reports a count.
        int sent = -99;
        std::string reply = nettest::Exchange(Net(), net, socket, request, &sent);
        EXPECT_EQ(sent, int(request.size()));
        return reply;
    }

    // The IPv4 address at the other end, as text. A failed connect leaves -1 in the socket,
    // getpeername then fails, and the empty answer matches none of the expected addresses.
    static std::string PeerOf(int socket) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        if (getpeername(socket, reinterpret_cast<sockaddr *>(&sa), &len) != 0) return "";
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
        return text;
    }

    NetInstance *net = nullptr;
};

// Builds the list that Connect walks. `current` is the index where the walk begins, not the number
// of addresses; the count grows with each address stored.
NetAddressList ListOf(std::initializer_list<const char *> addresses, int current = 0) {
    NetAddressList list{};
    for (const char *a : addresses) list.addresses[list.count++] = Address(a);
    list.current = uint16_t(current);
    return list;
}

TEST(TcpDottedQuad, AcceptsOnlyFourNumericPartsUpTo255) {
    struct Case {
        const char *host;
        int quad;
        unsigned char bytes[4];
    } cases[] = {
        {"10.1.2.3", 1, {10, 1, 2, 3}},
        {"255.255.255.255", 1, {255, 255, 255, 255}},
        {"0.0.0.0", 1, {0, 0, 0, 0}},
        {"010.1.2.3", 1, {10, 1, 2, 3}},
        {"10.1.2", 0, {}},
        {"256.1.2.3", 0, {}},
        {"1.2.3.999", 0, {}},
        {"1.2.3.4.5", 0, {}},
        {"1.2.3.4x", 0, {}},
        {"1..2.3", 0, {}},
        {"1.2.3.", 0, {}},
        {"0001.2.3.4", 0, {}},
        {"1e2.2.3.4", 0, {}},
        {"www.example.org", 0, {}},
        {"", 0, {}},
    };
    for (const Case &c : cases) {
        uint32_t address = 0;
        EXPECT_EQ(TCP_ParseDottedQuad(c.host, &address), c.quad) << c.host;
        if (c.quad) {
            // Compares the bytes in memory, not the integer, so the check for network order holds
            // on a host of either byte order.
            EXPECT_EQ(memcmp(&address, c.bytes, 4), 0) << c.host;
        }
    }
}

TEST_F(TcpTest, ConnectSendAndReceiveWithNginx) {
    testpeers::Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    NetAddressList list = ListOf({"127.0.0.1"});
    int socket = -1;
    ASSERT_EQ(ConnectTo(&list, uint16_t(nginx.port), &socket), 0);
    ASSERT_GE(socket, 0);
    // One of the five units is now held by the open connection; it comes back at Close below, not
    // when the exchange ends.
    EXPECT_EQ(TCP_FreeUnits(), 4);
    // The exchange reads until the peer closes. An HTTP/1.0 request without a keep-alive header
    // makes nginx close after the reply, which ends the read.
    std::string reply = Exchange(socket, "GET /serial HTTP/1.0\r\n\r\n");
    EXPECT_EQ(reply.compare(0, 15, "HTTP/1.1 200 OK"), 0) << reply;
    EXPECT_NE(reply.find("conn="), std::string::npos);
    Net().Close(net, socket);
    EXPECT_FALSE(IsOpen(socket));
    EXPECT_EQ(TCP_FreeUnits(), 5);
}

TEST_F(TcpTest, ConnectTriesEveryAddressFromTheCurrentOneAndWraps) {
    testpeers::Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    // Same port on 127.0.0.4, so that a wrap to index 0 shows in the peer.
    testpeers::Listener other;
    ASSERT_TRUE(other.Open("127.0.0.4", nginx.port));
    uint16_t port = uint16_t(nginx.port);
    struct Case {
        NetAddressList list;
        const char *peer;
    } cases[] = {
        {ListOf({"127.0.0.2", "127.0.0.3", "127.0.0.1"}, 0), "127.0.0.1"},
        {ListOf({"127.0.0.2", "127.0.0.3", "127.0.0.1"}, 1), "127.0.0.1"},
        {ListOf({"127.0.0.4", "127.0.0.1", "127.0.0.2"}, 2), "127.0.0.4"},
        {ListOf({"127.0.0.1", "127.0.0.4", "127.0.0.3"}, 1), "127.0.0.4"},
    };
    for (Case &c : cases) {
        int socket = -1;
        EXPECT_EQ(ConnectTo(&c.list, port, &socket), 0) << c.peer;
        EXPECT_EQ(PeerOf(socket), c.peer);
        Net().Close(net, socket);
    }
    // Addresses that refused along the way must not have cost a unit of their own.
    EXPECT_EQ(TCP_FreeUnits(), 5);
}

TEST_F(TcpTest, ConnectMovesOnWhenAnAddressDoesNotAnswerInTime) {
    ASSERT_EQ(TCP_OptionsApi.SetOption("socket_timeout", "1"), 1);
    // A listener whose backlog is full drops further connection requests,
    // so a connect to it neither succeeds nor fails.
    testpeers::Listener full;
    ASSERT_TRUE(full.Open("127.0.0.5", 0, 0));
    int filler = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(full.port));
    sa.sin_addr.s_addr = Address("127.0.0.5");
    // This connection is never accepted, so it stays in the queue of the listener and keeps it
    // full. The descriptor must stay open until both connects below are done.
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    testpeers::Listener answering;
    // Connect takes one port for the whole list, so the answering listener has to share the port
    // number and differ in address.
    ASSERT_TRUE(answering.Open("127.0.0.1", full.port));
    NetAddressList list = ListOf({"127.0.0.5", "127.0.0.1"});
    int socket = -1;
    time_t started = time(nullptr);
    EXPECT_EQ(ConnectTo(&list, uint16_t(full.port), &socket), 0);
    EXPECT_EQ(PeerOf(socket), "127.0.0.1");
    // The first address timed out, but a later success must leave no error behind in the list.
    EXPECT_EQ(list.connectError, 0);
    // The timeout is one second. time() counts whole seconds, so the bound leaves room for
    // rounding and a slow machine while still catching a wait that ignores the option.
    EXPECT_LE(time(nullptr) - started, 3);
    Net().Close(net, socket);
    // Alone, it fails, and the list says the time ran out.
    NetAddressList silent = ListOf({"127.0.0.5"});
    EXPECT_EQ(ConnectTo(&silent, uint16_t(full.port), &socket), -1);
    EXPECT_EQ(silent.connectError, ETIMEDOUT);
    close(filler);
    EXPECT_EQ(TCP_FreeUnits(), 5);
}

TEST_F(TcpTest, ConnectFailsWhenEveryAddressRefusesAndGivesTheUnitBack) {
    int port = testpeers::FreePort();
    NetAddressList list = ListOf({"127.0.0.2", "127.0.0.3"});
    // A value that is neither -1 nor a likely descriptor, so that the check below proves Connect
    // itself wrote -1 on failure.
    int socket = 1234;
    EXPECT_EQ(ConnectTo(&list, uint16_t(port), &socket), -1);
    EXPECT_EQ(socket, -1);
    // The list keeps the system's reason for the error page.
    EXPECT_EQ(list.connectError, ECONNREFUSED);
    EXPECT_EQ(TCP_FreeUnits(), 5);
}

TEST_F(TcpTest, ReceiveTimesOutAndLeavesTheSocketToItsOwner) {
    ASSERT_EQ(TCP_OptionsApi.SetOption("socket_timeout", "1"), 1);
    testpeers::Silent silent;
    ASSERT_TRUE(silent.Start());
    NetAddressList list = ListOf({"127.0.0.1"});
    int socket = -1;
    ASSERT_EQ(ConnectTo(&list, uint16_t(silent.port), &socket), 0);
    BufferPool *pool = BUFPOOL_Create(1, 1, 256);
    Buffer *in = BUFPOOL_Get(pool);
    // The plain receive and the Buffer receive, in turn.
    for (int intoBuffer = 0; intoBuffer < 2; intoBuffer++) {
        time_t started = time(nullptr);
        // The limit of 5000 ms is well above the one-second socket timeout. A receive that ignored
        // the option would come back as 99 instead of -1.
        EXPECT_EQ(ReceiveOnce(socket, intoBuffer, in, 5000), -1) << intoBuffer;
        EXPECT_LE(time(nullptr) - started, 3) << intoBuffer;
        EXPECT_TRUE(IsOpen(socket)) << intoBuffer;
    }
    EXPECT_EQ(BUF_Length(in), 0);
    BUF_Release(in);
    BUFPOOL_Free(pool);
    // Two timeouts have passed and the unit is still held: a failed receive neither closes the
    // socket nor gives up its unit. The caller must still call Close.
    EXPECT_EQ(TCP_FreeUnits(), 4);
    Net().Close(net, socket);
    EXPECT_EQ(TCP_FreeUnits(), 5);
}

TEST_F(TcpTest, ReceiveOnADescriptorThatCannotBeWaitedOnFailsAtOnce) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // select() sets cannot hold descriptors from FD_SETSIZE up. With the usual 1024 this is 1034,
    // clearly outside the range.
    int high = FD_SETSIZE + 10;
    if (lim.rlim_cur <= rlim_t(high)) {
        // The soft limit must be greater than a descriptor number before dup2 can create it. It
        // can be raised no further than the hard limit; if that is too low, dup2 fails and the
        // test is skipped.
        lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, rlim_t(high) + 16);
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    testpeers::Listener silent;
    ASSERT_TRUE(silent.Open("127.0.0.1"));
    NetAddressList list = ListOf({"127.0.0.1"});
    int socket = -1;
    ASSERT_EQ(ConnectTo(&list, uint16_t(silent.port), &socket), 0);
    if (dup2(socket, high) != high) {
        Net().Close(net, socket);
        GTEST_SKIP() << "no descriptor above the wait table";
    }
    BufferPool *pool = BUFPOOL_Create(1, 1, 256);
    Buffer *in = BUFPOOL_Get(pool);
    for (int intoBuffer = 0; intoBuffer < 2; intoBuffer++) {
        // The socket timeout is still the default of 2400 seconds here, so a -1 within 2000 ms
        // cannot be an expired wait. It has to come from refusing the descriptor.
        EXPECT_EQ(ReceiveOnce(high, intoBuffer, in, 2000), -1) << intoBuffer;
        EXPECT_TRUE(IsOpen(high)) << intoBuffer;
    }
    BUF_Release(in);
    BUFPOOL_Free(pool);
    // The duplicate was made by dup2, not by Connect, so it is closed directly. The unit belongs
    // to the original number, which goes through Close.
    close(high);
    Net().Close(net, socket);
}

// Peek answers 1 while the connection is open, with or without data waiting, and 0 once the peer
// has closed. Drain throws waiting data away and answers 0 for a usable socket, -1 for a closed
// one. Neither closes the descriptor.
TEST_F(TcpTest, PeekAndDrainTellOpenFromClosedWithoutClosing) {
    testpeers::Listener server;
    ASSERT_TRUE(server.Open("127.0.0.1"));
    NetAddressList list = ListOf({"127.0.0.1"});
    int socket = -1;
    ASSERT_EQ(ConnectTo(&list, uint16_t(server.port), &socket), 0);
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(Net().Peek(net, socket), 1);
    EXPECT_EQ(Net().Drain(net, socket), 0);
    ASSERT_EQ(write(peer, "leftover", 8), 8);
    // The peer's write may not have arrived yet. Without this wait the checks could run against a
    // socket that is still empty and pass without testing leftover data.
    ASSERT_TRUE(testpeers::WaitForPeer(socket, POLLIN));
    EXPECT_EQ(Net().Peek(net, socket), 1);
    EXPECT_EQ(Net().Drain(net, socket), 0);  // discarded, still usable
    EXPECT_EQ(Net().Drain(net, socket), 0);
    close(peer);
    ASSERT_TRUE(testpeers::WaitForPeer(socket, POLLRDHUP));
    EXPECT_EQ(Net().Peek(net, socket), 0);
    EXPECT_EQ(Net().Drain(net, socket), -1);
    EXPECT_TRUE(IsOpen(socket));  // its owner closes it, once
    Net().Close(net, socket);
    EXPECT_EQ(TCP_FreeUnits(), 5);
}

TEST_F(TcpTest, UnitsFollowTheSocketWhoeverClosesIt) {
    // The limit is set while no connection is open or queued; further down, the same option is
    // refused because a thread is waiting.
    ASSERT_EQ(TCP_OptionsApi.SetOption("max_connections", "1"), 1);
    testpeers::Listener server;
    ASSERT_TRUE(server.Open("127.0.0.1"));
    NetAddressList list = ListOf({"127.0.0.1"});
    uint16_t port = uint16_t(server.port);
    int first = -1, second = -1, status1 = 99, status2 = 99;
    Script a, b;
    a.fn = [&](int state) {
        if (state == 0) {
            Net().Connect(net, &status1, &list, port, &first);
            return 1;
        }
        return int(THR_FINISHED);
    };
    b.fn = [&](int state) {
        if (state == 0) {
            Net().Connect(net, &status2, &list, port, &second);
            return 1;
        }
        return int(THR_FINISHED);
    };
    // The thread of a is finished after this, yet its connection stays open and keeps the only
    // unit. Units belong to sockets, not to the threads that opened them.
    ASSERT_TRUE(RunScript(a));
    ASSERT_EQ(status1, 0);
    testpeers::Start(b);
    // b queues for the only unit; a changed limit is refused meanwhile.
    ASSERT_TRUE(
        RunUntil([&] { return b.thread->top && b.thread->blocked && THR_Schedule() == 0; }));
    EXPECT_EQ(TCP_OptionsApi.SetOption("max_connections", "3"), -1);
    char value[16];
    TCP_OptionsApi.GetOption("max_connections", value, sizeof value);
    EXPECT_STREQ(value, "1");
    // Closed outside a's thread: the unit still goes back, and b gets it.
    Net().Close(net, first);
    ASSERT_TRUE(RunUntil([&] { return b.finished; }));
    EXPECT_EQ(status2, 0);
    // Not 1: the unit that came back from the first socket has passed straight to the second.
    EXPECT_EQ(TCP_FreeUnits(), 0);
    Net().Close(net, second);
    Net().Close(net, second);  // a second close gives nothing back twice
    EXPECT_EQ(TCP_FreeUnits(), 1);
}

TEST_F(TcpTest, AbortedConnectLeavesTheQueueAndKeepsOtherUnits) {
    ASSERT_EQ(TCP_OptionsApi.SetOption("max_connections", "1"), 1);
    testpeers::Listener server;
    ASSERT_TRUE(server.Open("127.0.0.1"));
    NetAddressList list = ListOf({"127.0.0.1"});
    uint16_t port = uint16_t(server.port);
    int first = -1, second = -1, status1 = 99, status2 = 99;
    // One thread holds a connection and asks for a second one, then is aborted.
    Script a;
    a.fn = [&](int state) {
        if (state == 0) {
            Net().Connect(net, &status1, &list, port, &first);
            return 1;
        }
        if (state == 1) {
            Net().Connect(net, &status2, &list, port, &second);
            return 2;
        }
        return int(THR_FINISHED);
    };
    testpeers::Start(a);
    // The thread must be waiting for its second unit before it is aborted, otherwise the abort
    // would not test leaving the queue. The extra scheduler pass is made only once the first
    // connect succeeded and the thread is blocked.
    ASSERT_TRUE(RunUntil([&] { return status1 == 0 && a.thread->blocked && THR_Schedule() == 0; }));
    THR_Abort(a.thread);
    ASSERT_TRUE(RunUntil([&] { return a.finished; }));
    // If the abort had handed back a unit for the connect that never got one, this would read 1
    // and the limit of one connection could be exceeded.
    EXPECT_EQ(TCP_FreeUnits(), 0);  // the held connection keeps its unit
    Net().Close(net, first);
    EXPECT_EQ(TCP_FreeUnits(), 1);
}

// The rows run in order against one handler: refused values must leave the default in place, so
// they come before the row that stores a new one. Results are 1 for stored, -1 for a refused value
// and -2 for an unknown name.
TEST_F(TcpTest, SocketTimeoutAndMaxConnectionsOptions) {
    const API_Options &o = TCP_OptionsApi;
    struct Case {
        const char *name, *value;
        int result;
        const char *stored;
    } cases[] = {
        {"socket_timeout", "0", -1, "2400"},  {"socket_timeout", "abc", -1, "2400"},
        {"socket_timeout", "-5", -1, "2400"}, {"socket_timeout", "30", 1, "30"},
        {"max_connections", "0", -1, "5"},    {"max_connections", "x", -1, "5"},
        {"max_connections", "3", 1, "3"},     {"use_async_dns", "yes", 1, "yes"},
        {"no_such_option", "1", -2, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(o.SetOption(c.name, c.value), c.result) << c.name << "=" << c.value;
        if (!c.stored) continue;
        // Preset text, so that a GetOption that answers 1 without writing shows up as a mismatch.
        char value[32] = "untouched";
        EXPECT_EQ(o.GetOption(c.name, value, sizeof value), 1);
        EXPECT_STREQ(value, c.stored);
    }
    EXPECT_EQ(TCP_SocketTimeout(), 30);
    EXPECT_EQ(TCP_FreeUnits(), 3);
    EXPECT_EQ(o.SetOption(nullptr, "1"), RC_BAD_ARGUMENT);
    EXPECT_EQ(o.GetOptionLength("socket_timeout"), 3);  // "30" and its terminator
    EXPECT_EQ(o.GetOptionLength("nothing"), 0);
    // "30" needs three bytes with its terminator and only two are offered. The answer is an empty
    // string, not a cut-off "3" that could pass for a real value, and the result is still 1.
    // Callers should size the buffer with GetOptionLength.
    char small[2] = "x";
    EXPECT_EQ(o.GetOption("socket_timeout", small, sizeof small), 1);
    EXPECT_STREQ(small, "");
    char untouched[8] = "same";
    EXPECT_EQ(o.GetOption("nothing", untouched, sizeof untouched), 1);
    EXPECT_STREQ(untouched, "same");

    OptionList *list = nullptr;
    ASSERT_EQ(o.GetOptionList(&list), 1);
    ASSERT_EQ(list->count, 3);
    EXPECT_STREQ(list->entries[0].name, "use_async_dns");
    EXPECT_STREQ(list->entries[1].name, "socket_timeout");
    EXPECT_STREQ(list->entries[1].value, "30");
    EXPECT_STREQ(list->entries[2].description, "Maximum number of connections");
    // SetOptions skips names it does not know and stops at a refusal.
    OptionTriple triples[] = {{(char *)"other", (char *)"1", nullptr},
                              {(char *)"socket_timeout", (char *)"40", nullptr},
                              {(char *)"max_connections", (char *)"0", nullptr},
                              {(char *)"use_async_dns", (char *)"no", nullptr}};
    OptionList pairs{4, triples};
    // Traced: "other" is skipped, socket_timeout becomes 40, max_connections refuses 0 and ends
    // the run with -1. Values stored before the refusal stay, and use_async_dns is never reached,
    // so it still reads "yes" below.
    EXPECT_EQ(o.SetOptions(&pairs), -1);
    EXPECT_EQ(TCP_SocketTimeout(), 40);
    char dns[8];
    o.GetOption("use_async_dns", dns, sizeof dns);
    EXPECT_STREQ(dns, "yes");
    o.FreeOptionList(list);
}

// Resolves `host` from a step; answers the status.
int ResolveOnce(NetInstance *net, const char *host, NetAddressList *list) {
    int status = 99;
    Script s;
    s.fn = [&](int state) {
        if (state == 0) {
            // The 1 returned here only says that the call was taken on. The outcome arrives in
            // status, which is -1 for an overlong name even though this return is 1 as well.
            EXPECT_EQ(TCP_NetApi.Resolve(net, &status, host, list), 1);
            return 1;
        }
        return int(THR_FINISHED);
    };
    EXPECT_TRUE(RunScript(s));
    return status;
}

TEST_F(TcpTest, HostCacheAnswersNamesInAnyCaseAndSkipsDottedQuads) {
    NetAddressList list{};
    // The counter runs on across tests and is not reset with the cache, so the checks compare
    // against this starting value.
    long before = TCP_LookupCount();
    EXPECT_EQ(ResolveOnce(net, "localhost", &list), 0);
    EXPECT_EQ(list.addresses[0], Address("127.0.0.1"));
    EXPECT_EQ(TCP_LookupCount(), before + 1);
    NetAddressList again{};
    EXPECT_EQ(ResolveOnce(net, "LocalHost", &again), 0);
    EXPECT_EQ(again.addresses[0], Address("127.0.0.1"));
    EXPECT_EQ(TCP_LookupCount(), before + 1);

    NetAddressList quad{};
    EXPECT_EQ(ResolveOnce(net, "10.1.2.3", &quad), 0);
    EXPECT_EQ(quad.count, 1);
    EXPECT_EQ(quad.addresses[0], Address("10.1.2.3"));
    EXPECT_EQ(TCP_LookupCount(), before + 1);

    // 300 characters exceed TCP_LOOKUP_NAME_SIZE (256), so the name fails before any system lookup
    // and the count stays put.
    std::string tooLong(300, 'a');
    EXPECT_EQ(ResolveOnce(net, tooLong.c_str(), &list), -1);
    EXPECT_EQ(TCP_LookupCount(), before + 1);
}

TEST_F(TcpTest, AThirtyFirstNameWithinOneSecondIsResolvedButNotCached) {
    // Numeric names that are not dotted quads ("2130706433" is 127.0.0.1)
    // are resolved by the system without asking any name server.
    for (int attempt = 0; attempt < 3; attempt++) {
        TCP_ResetHostCache();
        time_t start = time(nullptr);
        while (time(nullptr) == start) usleep(1000);  // a whole second ahead
        // The loop above has just seen the second change, which leaves nearly a whole second for
        // filling the cache and making the checks.
        start = time(nullptr);
        NetAddressList list{};
        for (int i = 0; i < TCP_HOST_CACHE_SIZE; i++)
            ASSERT_EQ(ResolveOnce(net, std::to_string(2130706433L + i).c_str(), &list), 0);
        long before = TCP_LookupCount();
        ASSERT_EQ(ResolveOnce(net, "2130706500", &list), 0);
        EXPECT_EQ(list.addresses[0], Address("127.0.0.68"));
        ASSERT_EQ(ResolveOnce(net, "2130706500", &list), 0);
        if (time(nullptr) != start) continue;  // crossed a second: try again
        // Both lookups of the extra name reached the system, so it was not cached the first time.
        // The first of the thirty still hits, so it was not pushed out either.
        EXPECT_EQ(TCP_LookupCount(), before + 2);
        ASSERT_EQ(ResolveOnce(net, "2130706433", &list), 0);
        EXPECT_EQ(TCP_LookupCount(), before + 2);  // the cached ones still hit
        return;
    }
    GTEST_SKIP() << "the clock kept crossing seconds";
}

// Two threads resolve one uncached name: the second waits for the first.
struct MergedLookup {
    NetInstance *net;
    NetAddressList lists[2]{};
    int status[2] = {99, 99};
    Script scripts[2];

    // Starts both threads at once. The step functions capture `this` and write into its members,
    // so the object must stay in place until both scripts have finished.
    explicit MergedLookup(NetInstance *n, const char *host) : net(n) {
        for (int i = 0; i < 2; i++) {
            scripts[i].fn = [this, i, host](int state) {
                if (state == 0) {
                    TCP_NetApi.Resolve(net, &status[i], host, &lists[i]);
                    return 1;
                }
                return int(THR_FINISHED);
            };
            testpeers::Start(scripts[i]);
        }
    }
    // Runs passes until the second thread waits on the first one's lookup.
    bool SecondWaits() {
        return RunUntil([&] { return scripts[1].thread->blocked != 0; }, 5000);
    }
};

TEST_F(TcpTest, LookupsOfOneNameAreMerged) {
    long before = TCP_LookupCount();
    MergedLookup m(net, "2130706440");
    ASSERT_TRUE(m.SecondWaits());
    ASSERT_TRUE(RunUntil([&] { return m.scripts[0].finished && m.scripts[1].finished; }));
    EXPECT_EQ(m.status[0], 0);
    EXPECT_EQ(m.status[1], 0);
    EXPECT_EQ(m.lists[1].addresses[0], Address("127.0.0.8"));
    EXPECT_EQ(TCP_LookupCount(), before + 1);
}

// An aborted owner leaves no result to share. The waiter must wake and start its own lookup rather
// than fail or wait for ever, so the count rises by two: one for each thread.
TEST_F(TcpTest, AWaiterLooksUpItselfWhenTheOwnerIsAborted) {
    long before = TCP_LookupCount();
    MergedLookup m(net, "2130706441");
    ASSERT_TRUE(m.SecondWaits());
    THR_Abort(m.scripts[0].thread);
    ASSERT_TRUE(RunUntil([&] { return m.scripts[0].finished && m.scripts[1].finished; }));
    EXPECT_EQ(m.status[0], -1);
    EXPECT_EQ(m.status[1], 0);
    EXPECT_EQ(m.lists[1].addresses[0], Address("127.0.0.9"));
    EXPECT_EQ(TCP_LookupCount(), before + 2);
}

// The opposite case: the waiter ends with -1, while the owner's lookup runs on and succeeds.
TEST_F(TcpTest, AnAbortedWaiterLeavesTheOwnerAlone) {
    MergedLookup m(net, "2130706442");
    ASSERT_TRUE(m.SecondWaits());
    THR_Abort(m.scripts[1].thread);
    ASSERT_TRUE(RunUntil([&] { return m.scripts[0].finished && m.scripts[1].finished; }));
    EXPECT_EQ(m.status[0], 0);
    EXPECT_EQ(m.status[1], -1);
}

TEST_F(TcpTest, ConnectByNameResolvesThenConnects) {
    testpeers::Listener server;
    ASSERT_TRUE(server.Open("127.0.0.1"));
    NetAddressList list{};
    int socket = -1, status = 99;
    Script s;
    s.fn = [&](int state) {
        if (state == 0) {
            EXPECT_EQ(Net().ConnectByName(net, &status, "localhost", uint16_t(server.port), &list,
                                          &socket),
                      1);
            return 1;
        }
        return int(THR_FINISHED);
    };
    ASSERT_TRUE(RunScript(s));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(PeerOf(socket), "127.0.0.1");
    Net().Close(net, socket);
}

TEST_F(TcpTest, SendBufferAndReceiveBufferMoveBufferData) {
    testpeers::Listener server;
    ASSERT_TRUE(server.Open("127.0.0.1"));
    NetAddressList list = ListOf({"127.0.0.1"});
    int socket = -1;
    ASSERT_EQ(ConnectTo(&list, uint16_t(server.port), &socket), 0);
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    BufferPool *pool = BUFPOOL_Create(2, 1, 256);
    Buffer *out = BUFPOOL_Get(pool);
    Buffer *in = BUFPOOL_Get(pool);
    BUF_Write(out, "ping", 4);
    int status = 99;
    Script send;
    send.fn = [&](int state) {
        if (state == 0) {
            Net().SendBuffer(net, &status, socket, out);
            return 1;
        }
        return int(THR_FINISHED);
    };
    ASSERT_TRUE(RunScript(send));
    EXPECT_EQ(status, 4);
    // Sending leaves the buffer as it was. A caller that wants to go on after a partial send has
    // to drop the sent bytes itself, going by the status.
    EXPECT_EQ(BUF_Length(out), 4);  // not consumed
    char got[8] = {};
    ASSERT_EQ(read(peer, got, sizeof got), 4);
    EXPECT_STREQ(got, "ping");

    // Two bytes are already in the buffer, to show that a receive appends. The status counts just
    // the 4 new bytes, while the length becomes 2 + 4 = 6.
    BUF_Write(in, "ab", 2);
    ASSERT_EQ(write(peer, "pong", 4), 4);
    Script receive;
    receive.fn = [&](int state) {
        if (state == 0) {
            Net().ReceiveBuffer(net, &status, socket, in);
            return 1;
        }
        return int(THR_FINISHED);
    };
    ASSERT_TRUE(RunScript(receive));
    EXPECT_EQ(status, 4);
    EXPECT_EQ(BUF_Length(in), 6);
    EXPECT_STREQ(BUF_ReadPtr(in), "abpong");
    BUF_Release(out);
    BUF_Release(in);
    BUFPOOL_Free(pool);
    close(peer);
    Net().Close(net, socket);
}

// A reset must not read as a clean end of stream, or a body without a
// length would pass for complete.
TEST_F(TcpTest, ReceiveBufferReportsAResetConnectionAsAFailure) {
    testpeers::Listener server;
    ASSERT_TRUE(server.Open("127.0.0.1"));
    NetAddressList list = ListOf({"127.0.0.1"});
    int socket = -1;
    ASSERT_EQ(ConnectTo(&list, uint16_t(server.port), &socket), 0);
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    // Lingering switched on with a time of zero makes close() send a reset instead of the normal
    // end of stream.
    linger abrupt = {1, 0};
    ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt), 0);
    close(peer);
    BufferPool *pool = BUFPOOL_Create(1, 1, 256);
    Buffer *in = BUFPOOL_Get(pool);
    int status = 99;
    Script receive;
    receive.fn = [&](int state) {
        if (state == 0) {
            Net().ReceiveBuffer(net, &status, socket, in);
            return 1;
        }
        return int(THR_FINISHED);
    };
    ASSERT_TRUE(RunScript(receive));
    EXPECT_EQ(status, -1);
    EXPECT_EQ(BUF_Length(in), 0);
    BUF_Release(in);
    BUFPOOL_Free(pool);
    Net().Close(net, socket);
}

TEST_F(TcpTest, ListenAndAcceptOnLoopback) {
    int port = testpeers::FreePort();
    int listener = Net().Listen(net, uint16_t(port));
    ASSERT_GE(listener, 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = Address("127.0.0.1");
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    uint32_t peer = 0;
    int accepted = Net().Accept(net, listener, &peer);
    ASSERT_GT(accepted, 0);
    EXPECT_EQ(peer, 0x7f000001u);
    // Accepted sockets must be non-blocking as well, since one blocking read would stop all the
    // cooperative threads.
    EXPECT_NE(fcntl(accepted, F_GETFL) & O_NONBLOCK, 0);
    char name[16];
    EXPECT_EQ(Net().GetLocalHostName(net, name), 1);
    EXPECT_STREQ(name, "localhost");
    close(client);
    Net().Close(net, accepted);
    Net().Close(net, listener);
}

// Does without the fixture: the handler is asked to describe itself with no InitializeHandler call
// in this test. The interface pointers are compared by identity, so the list must hand out the
// very tables that the header exports.
TEST(TcpHandler, DescribesItselfAsTheTcpNetHandler) {
    HandlerInfo info{};
    ASSERT_EQ(TCP_HandlerEntry.GetHandlerInfo(1, &info), 1);
    EXPECT_EQ(info.iHandlerType, HANDLER_NET);
    EXPECT_EQ(info.criteria_form, CRITERIA_NET);
    EXPECT_STREQ(static_cast<const char *>(info.criteria), "tcp");
    EXPECT_STREQ(info.name, "Unix_TCP");
    EXPECT_STREQ(info.compile_date, "Sep  4 1996");
    ASSERT_EQ(info.interface_count, 2);
    EXPECT_EQ(API_FindInList(info.interfaces, 2, API_ID_NET), &TCP_NetApi);
    EXPECT_EQ(API_FindInList(info.interfaces, 2, API_ID_OPTIONS), &TCP_OptionsApi);
    EXPECT_EQ(TCP_HandlerEntry.FreeHandlerInfo(1, &info), 1);
}

}  // namespace
