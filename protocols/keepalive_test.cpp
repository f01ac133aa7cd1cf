#include "protocols/keepalive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/tcp.h"
#include "protocols/testpeers.h"
#include "runtime/thread.h"

using testpeers::Address;
using testpeers::IsOpen;
using testpeers::RunScript;
using testpeers::RunUntil;
using testpeers::Script;

namespace {

// The helpers read `pool` and `net` when their step runs, not when they are called, so a test
// assigns `pool` before its first lookup and leaves it in place while a thread is still going.
class KeepAliveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        THR_Init();
        ASSERT_EQ(TCP_HandlerEntry.InitializeHandler(1, nullptr, nullptr, 0), 1);
        // The unit checks count from this 20: TCP_FreeUnits reads 19 with one connection in use
        // and 20 again once it is idle or closed.
        ASSERT_EQ(TCP_OptionsApi.SetOption("max_connections", "20"), 1);
        ASSERT_EQ(TCP_OptionsApi.SetOption("socket_timeout", "5"), 1);
        net = TCP_NetApi.Create(nullptr, nullptr);
        list.count = 1;
        list.addresses[0] = Address("127.0.0.1");
    }
    // The pool closes its idle connections through `net`, so it is freed while the instance still
    // exists; the handler goes last because the instance is its own.
    void TearDown() override {
        if (pool) CONNPOOL_Free(pool);
        THR_Init();
        TCP_NetApi.Destroy(net);
        TCP_HandlerEntry.TerminateHandler(1, 0);
    }

    // CONNPOOL_Get from a step of its own thread, run to its end.
    struct Getter {
        // The start values are ones a settled lookup does not leave: result 0 is none of the
        // pool's answers (1, -1, -2), so a result of 1 proves that the step ran, and isNew -1
        // means nobody wrote it.
        Script script;
        int status = 0, socket = -1, isNew = -1, result = 0;
    };
    // Returns once the thread is started, without waiting for it. The script captures `g` by
    // reference and the list by pointer, so both must outlive the thread.
    void StartGet(Getter &g, uint16_t port, NetAddressList *to = nullptr) {
        NetAddressList *l = to ? to : &list;
        g.script.fn = [this, &g, port, l](int state) {
            if (state == 0) {
                // CONNPOOL_Get answers 1 even when it has only queued the thread. State 1 then
                // runs after the connection was handed over or opened, which makes `finished`, not
                // `result`, the sign that socket and status are final.
                g.result = CONNPOOL_Get(pool, net, &g.status, l, port, &g.socket, &g.isNew);
                return 1;
            }
            return int(THR_FINISHED);
        };
        testpeers::Start(g.script);
    }
    // Suits only a lookup that can settle by itself. When all connections are busy, somebody has
    // to give one back, which cannot happen while this waits; such tests use StartGet.
    int Get(uint16_t port, int *isNew = nullptr, NetAddressList *to = nullptr) {
        Getter g;
        StartGet(g, port, to);
        EXPECT_TRUE(RunUntil([&] { return g.script.finished; }));
        EXPECT_EQ(g.result, 1);
        EXPECT_EQ(g.status, 0);
        if (isNew) *isNew = g.isNew;
        return g.socket;
    }

    // One HTTP/1.0 keep-alive request for /serial, read to the end of its body.
    std::string Serial(int socket) {
        static const std::string request = "GET /serial HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n";
        std::string reply;
        int status = 0;
        char buf[1024];
        Script s;
        // State 0 sends, state 1 falls through to the first receive, and state 2 takes in what
        // arrived before it asks for more.
        s.fn = [&](int state) {
            if (state == 0) {
                TCP_NetApi.Send(net, &status, socket, request.data(), int(request.size()));
                return 1;
            }
            if (state == 2) {
                if (status <= 0) return int(THR_FINISHED);
                reply.append(buf, size_t(status));
            }
            // The length counts only when the whole header is in. With the blank line at offset 60
            // and Content-Length 13, the reply is complete at 60 + 4 + 13 = 77 bytes; 16 is the
            // length of "Content-Length: ". The server keeps the connection open, so waiting for
            // its end would not finish.
            size_t end = reply.find("\r\n\r\n");
            size_t at = reply.find("Content-Length: ");
            if (end != std::string::npos && at != std::string::npos &&
                reply.size() >= end + 4 + std::stoul(reply.substr(at + 16)))
                return int(THR_FINISHED);
            TCP_NetApi.Receive(net, &status, socket, buf, sizeof buf);
            return 2;
        };
        EXPECT_TRUE(RunScript(s));
        return reply.substr(reply.find("\r\n\r\n") + 4);
    }

    // The number of threads queued on the connection; 0 means pooled with nobody waiting, -1 that
    // no slot holds the socket.
    int WaitersOn(int socket) {
        for (ConnPoolSlot *s = pool; s->socket != -1; s++)
            if (s->occupied && s->socket == socket) {
                int n = 0;
                for (ConnPoolWaiter *w = s->waiters; w; w = w->next) n++;
                return n;
            }
        return -1;
    }

    // The descriptor's local port: tells a connection from a later one that
    // got the same descriptor number.
    static int LocalPort(int fd) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        // A closed descriptor answers -1, which differs from every recorded port.
        if (!IsOpen(fd) || getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) return -1;
        return ntohs(sa.sin_port);
    }

    NetInstance *net = nullptr;
    NetAddressList list{};
    ConnPoolSlot *pool = nullptr;
};

TEST_F(KeepAliveTest, AKeptAliveConnectionIsReusedForTheNextRequest) {
    testpeers::Nginx nginx;
    ASSERT_TRUE(nginx.Start());
    pool = CONNPOOL_Create(5, 20);
    uint16_t port = uint16_t(nginx.port);
    int isNew = -1;
    int socket = Get(port, &isNew);
    EXPECT_EQ(isNew, 1);
    std::string first = Serial(socket);
    EXPECT_NE(first.find("req=1"), std::string::npos) << first;
    // The connection is still in use here and holds one of the 20 units.
    EXPECT_EQ(TCP_FreeUnits(), 19);
    EXPECT_EQ(CONNPOOL_Put(pool, net, &list, port, socket), 1);
    EXPECT_EQ(TCP_FreeUnits(), 20);  // idle connections hold no unit

    int again = Get(port, &isNew);
    EXPECT_EQ(isNew, 0);
    EXPECT_EQ(again, socket);
    std::string second = Serial(again);
    // The body's first word names the connection as the server sees it. The same word with req=2
    // proves that the server got both requests over one connection, which an equal descriptor
    // number alone would not.
    std::string conn = first.substr(0, first.find(' '));
    EXPECT_EQ(second, conn + " req=2\n");
    EXPECT_EQ(CONNPOOL_Put(pool, net, &list, port, again), 1);
    // Giving back a reused connection makes its own slot idle again instead of taking a second
    // one.
    EXPECT_EQ(CONNPOOL_Occupied(pool), 1);
}

// With 20 slots for 6 connections, it is the limit of 5 and not a lack of slots that turns the
// last one away.
TEST_F(KeepAliveTest, ASixthConnectionToOneServerIsClosedNotPooled) {
    testpeers::Listener server;
    ASSERT_TRUE(server.Open("127.0.0.1"));
    pool = CONNPOOL_Create(5, 20);
    uint16_t port = uint16_t(server.port);
    std::vector<int> sockets;
    // All six are taken before any is put back, so the pool is still empty and each lookup
    // connects instead of reusing or queueing.
    for (int i = 0; i < 6; i++) sockets.push_back(Get(port));
    for (int s : sockets) EXPECT_EQ(CONNPOOL_Put(pool, net, &list, port, s), 1);
    EXPECT_EQ(CONNPOOL_Occupied(pool), 5);
    for (int i = 0; i < 5; i++) EXPECT_TRUE(IsOpen(sockets[size_t(i)]));
    EXPECT_FALSE(IsOpen(sockets[5]));
    EXPECT_EQ(TCP_FreeUnits(), 20);
}

TEST_F(KeepAliveTest, AConnectionThePeerClosedIsClosedAndLeavesThePool) {
    testpeers::Listener server;
    ASSERT_TRUE(server.Open("127.0.0.1"));
    pool = CONNPOOL_Create(5, 20);
    uint16_t port = uint16_t(server.port);
    int socket = Get(port);
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(CONNPOOL_Put(pool, net, &list, port, socket), 1);
    close(peer);
    // The close must have reached this end first; until then the connection would still look
    // usable to the lookup.
    ASSERT_TRUE(testpeers::WaitForPeer(socket, POLLRDHUP));
    bool closedAtGet = false;
    int status = 0, fresh = -1, isNew = -1;
    Script s;
    s.fn = [&](int state) {
        if (state == 0) {
            EXPECT_EQ(CONNPOOL_Get(pool, net, &status, &list, port, &fresh, &isNew), 1);
            // Tested in the very step that made the lookup, because the freed descriptor number
            // may soon belong to another connection.
            closedAtGet = !IsOpen(socket);
            return 1;
        }
        return int(THR_FINISHED);
    };
    ASSERT_TRUE(RunScript(s));
    EXPECT_TRUE(closedAtGet);
    EXPECT_EQ(isNew, 1);
    EXPECT_EQ(status, 0);
    // The dead connection has left, and the new one does not enter before it is put back.
    EXPECT_EQ(CONNPOOL_Occupied(pool), 0);
    TCP_NetApi.Close(net, fresh);
}

TEST_F(KeepAliveTest, PutOfAConnectionThePeerClosedDoesNotPoolIt) {
    testpeers::Listener server;
    ASSERT_TRUE(server.Open("127.0.0.1"));
    pool = CONNPOOL_Create(5, 20);
    uint16_t port = uint16_t(server.port);
    int socket = Get(port);
    int peer = server.Accept();
    close(peer);
    ASSERT_TRUE(testpeers::WaitForPeer(socket, POLLRDHUP));
    // The answer is 1 although nothing was pooled: Put took the connection off the caller's hands
    // by closing it.
    EXPECT_EQ(CONNPOOL_Put(pool, net, &list, port, socket), 1);
    EXPECT_EQ(CONNPOOL_Occupied(pool), 0);
    EXPECT_FALSE(IsOpen(socket));
}

TEST_F(KeepAliveTest, BusyConnectionsQueueWaitersWhoTakeThemOverInTurn) {
    testpeers::Listener server;
    ASSERT_TRUE(server.Open("127.0.0.1"));
    pool = CONNPOOL_Create(2, 20);
    uint16_t port = uint16_t(server.port);
    // The pool is still empty, so these are two new connections; putting both back fills the limit
    // of 2.
    int a = Get(port), b = Get(port);
    CONNPOOL_Put(pool, net, &list, port, a);
    CONNPOOL_Put(pool, net, &list, port, b);
    int isNew = -1;
    ASSERT_EQ(Get(port, &isNew), a);
    ASSERT_EQ(Get(port, &isNew), b);  // both busy now: the limit of 2
    EXPECT_EQ(isNew, 0);

    // Three waiters: on a, on b (fewer waiters), then on a (earliest of equals).
    Getter w1, w2, w3;
    StartGet(w1, port);
    // Each waiter must be seen in its queue before the next one starts, otherwise the order of the
    // threads would decide who waits where.
    ASSERT_TRUE(RunUntil([&] { return WaitersOn(a) == 1; }));
    StartGet(w2, port);
    ASSERT_TRUE(RunUntil([&] { return WaitersOn(b) == 1; }));
    StartGet(w3, port);
    ASSERT_TRUE(RunUntil([&] { return WaitersOn(a) == 2; }));
    // Queued, but not served: the call has answered while its thread is still blocked.
    EXPECT_EQ(w1.result, 1);
    EXPECT_FALSE(w1.script.finished);

    // A completed response: a goes to its oldest waiter, unchanged.
    EXPECT_EQ(CONNPOOL_Put(pool, net, &list, port, a), 1);
    ASSERT_TRUE(RunUntil([&] { return w1.script.finished; }));
    EXPECT_EQ(w1.socket, a);
    EXPECT_EQ(w1.status, 0);

    // An aborted waiter leaves the queue; a then goes idle.
    THR_Abort(w3.script.thread);
    ASSERT_TRUE(RunUntil([&] { return w3.script.finished; }));
    EXPECT_EQ(WaitersOn(a), 0);
    // With w1 served and w3 gone nobody waits on it, so this time Put leaves the connection idle
    // and the next lookup gets it.
    EXPECT_EQ(CONNPOOL_Put(pool, net, &list, port, a), 1);
    EXPECT_EQ(Get(port, &isNew), a);

    // A failed request: b is closed, and its waiter connects anew.
    EXPECT_EQ(CONNPOOL_Release(pool, b), 1);
    EXPECT_FALSE(IsOpen(b));
    ASSERT_TRUE(RunUntil([&] { return w2.script.finished; }));
    EXPECT_EQ(w2.status, 0);
    EXPECT_GE(w2.socket, 0);
    EXPECT_EQ(WaitersOn(w2.socket), -1);  // not pooled until it is put back
    CONNPOOL_Put(pool, net, &list, port, w2.socket);
    // The slot of b was freed by the release, so this connection fits beside a under the limit of
    // 2.
    EXPECT_EQ(CONNPOOL_Occupied(pool), 2);
}

// Four slots with a limit of 5 make the slots run out first.
TEST_F(KeepAliveTest, AFullPoolDropsClosedConnectionsFirstThenIdleOnes) {
    testpeers::Listener server, other;
    ASSERT_TRUE(server.Open("127.0.0.1"));
    ASSERT_TRUE(other.Open("127.0.0.1"));
    pool = CONNPOOL_Create(5, 4);
    uint16_t port = uint16_t(server.port);
    std::vector<int> sockets, peers, ports;
    for (int i = 0; i < 4; i++) {
        sockets.push_back(Get(port));
        // The ports are noted while the connections are open: a number freed later may be given to
        // `fresh`, and only the port tells the two apart.
        ports.push_back(LocalPort(sockets.back()));
        peers.push_back(server.Accept());
    }
    for (int s : sockets) CONNPOOL_Put(pool, net, &list, port, s);
    ASSERT_EQ(CONNPOOL_Occupied(pool), 4);
    close(peers[1]);
    close(peers[3]);
    ASSERT_TRUE(testpeers::WaitForPeer(sockets[1], POLLRDHUP));
    ASSERT_TRUE(testpeers::WaitForPeer(sockets[3], POLLRDHUP));

    int isNew = -1;
    int fresh = Get(uint16_t(other.port), &isNew);
    EXPECT_EQ(isNew, 1);
    // The lookup makes room although its own connection is not pooled yet. Connections 1 and 3,
    // closed by their peers, go; the idle 0 and 2 stay.
    EXPECT_EQ(CONNPOOL_Occupied(pool), 2);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(LocalPort(sockets[size_t(i)]) == ports[size_t(i)], i % 2 == 0) << i;
    CONNPOOL_Put(pool, net, &list, uint16_t(other.port), fresh);
    // Fill the last slot: two reuses, then a new connection.
    int reuse1 = Get(port), reuse2 = Get(port, &isNew);
    EXPECT_EQ(isNew, 0);
    // Both connections pooled for this port are busy, but two is below the limit of 5, so this
    // lookup connects instead of queueing.
    int fourth = Get(port, &isNew);
    EXPECT_EQ(isNew, 1);
    for (int s : {reuse1, reuse2, fourth}) CONNPOOL_Put(pool, net, &list, port, s);
    ASSERT_EQ(CONNPOOL_Occupied(pool), 4);
    // Every slot idle and open: all of them are closed.
    EXPECT_EQ(CONNPOOL_MakeRoom(pool), 1);
    EXPECT_EQ(CONNPOOL_Occupied(pool), 0);
    // Entries 1 and 3 are left out: they were closed earlier, and their numbers may since have
    // been used again.
    for (int s : {sockets[0], sockets[2], fresh, fourth}) EXPECT_FALSE(IsOpen(s));
    for (int p : peers) close(p);
}

TEST_F(KeepAliveTest, AConnectionClosedThroughTheNetLeavesThePool) {
    testpeers::Listener server;
    ASSERT_TRUE(server.Open("127.0.0.1"));
    // A limit of 1 makes a single busy connection enough to queue the next lookup.
    pool = CONNPOOL_Create(1, 20);
    uint16_t port = uint16_t(server.port);
    int socket = Get(port);
    CONNPOOL_Put(pool, net, &list, port, socket);
    ASSERT_EQ(Get(port), socket);  // busy now, the limit of 1 reached
    Getter waiter;
    StartGet(waiter, port);
    ASSERT_TRUE(RunUntil([&] { return WaitersOn(socket) == 1; }));
    // The request closes it itself (no keep-alive granted): the slot goes,
    // and the waiter opens a connection of its own.
    TCP_NetApi.Close(net, socket);
    // No pool function was called: the net's Close alone has emptied the slot.
    EXPECT_EQ(CONNPOOL_Occupied(pool), 0);
    ASSERT_TRUE(RunUntil([&] { return waiter.script.finished; }));
    EXPECT_EQ(waiter.status, 0);
    EXPECT_TRUE(IsOpen(waiter.socket));
    int isNew = -1;
    // The waiter's own connection was never put back, so the pool is empty and this lookup
    // connects rather than queueing behind it.
    int other = Get(port, &isNew);
    EXPECT_EQ(isNew, 1);
    TCP_NetApi.Close(net, other);
    TCP_NetApi.Close(net, waiter.socket);
}

TEST_F(KeepAliveTest, ArgumentAndEdgeAnswers) {
    EXPECT_EQ(CONNPOOL_Create(5, 0), nullptr);
    pool = CONNPOOL_Create(5, 20);
    EXPECT_EQ(CONNPOOL_Release(pool, 42), -1);
    EXPECT_EQ(CONNPOOL_Release(nullptr, 42), RC_BAD_ARGUMENT);
    EXPECT_EQ(CONNPOOL_Put(nullptr, net, &list, 80, 3), RC_BAD_ARGUMENT);
    // A status of -1 marks a request that has already failed, and is refused before the pool is
    // searched; it is reset below so that the NULL pool alone causes the second refusal.
    int status = -1, socket = -1;
    EXPECT_EQ(CONNPOOL_Get(pool, net, &status, &list, 80, &socket, nullptr), RC_BAD_ARGUMENT);
    status = 0;
    EXPECT_EQ(CONNPOOL_Get(nullptr, net, &status, &list, 80, &socket, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(CONNPOOL_MakeRoom(pool), 1);
    // The pool's address is also that of its first slot, which is free here and has nothing to
    // hand over.
    EXPECT_EQ(CONNPOOL_HandOver(pool), -1);
    EXPECT_EQ(CONNPOOL_Free(nullptr), RC_BAD_ARGUMENT);
}

}  // namespace
