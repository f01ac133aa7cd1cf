// Network layer benchmarks against nginx on 127.0.0.1:
// - 100 sequential small requests over one kept-alive connection;
// - a 100 MB body read through the TCP handler into a sink that drops it,
//   next to curl fetching the same file from the same server in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "protocols/keepalive.h"
#include "protocols/tcp.h"
#include "protocols/testpeers.h"
#include "runtime/netbuf.h"
#include "runtime/thread.h"

namespace {

constexpr long kBigSize = 100L * 1024 * 1024;

// One nginx for the whole run, with a 100 MB file in its root.
testpeers::Nginx *Server() { return testpeers::BigFileServer(kBigSize, "/dev/zero"); }

// Runs the scheduler flat out until the script ends.
void Drive(testpeers::Script &script) {
    testpeers::Start(script);
    while (!script.finished) THR_Schedule();
}

NetAddressList Loopback() {
    NetAddressList list{};
    list.count = 1;
    list.addresses[0] = testpeers::Address("127.0.0.1");
    return list;
}

// Each iteration: 100 requests for /serial, every one taking the connection
// from the pool, sending, reading the whole response and putting it back.
void BM_KeepAliveRequests(benchmark::State &state) {
    testpeers::Nginx *nginx = Server();
    if (!nginx) {
        state.SkipWithError("nginx did not start");
        return;
    }
    testpeers::TcpSetUp setUp;
    ConnPoolSlot *pool = CONNPOOL_Create(5, 20);
    NetAddressList list = Loopback();
    uint16_t port = uint16_t(nginx->port);
    static const std::string request = "GET /serial HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n";
    int socket = -1, status = 0, isNew = 0;
    std::string reply;
    char buf[4096];
    long newConnections = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; i++) {
            reply.clear();
            status = 0;
            testpeers::Script s;
            s.fn = [&](int st) {
                switch (st) {
                case 0:
                    CONNPOOL_Get(pool, setUp.net, &status, &list, port, &socket, &isNew);
                    return 1;
                case 1:
                    newConnections += isNew;
                    TCP_NetApi.Send(setUp.net, &status, socket, request.data(),
                                    int(request.size()));
                    return 2;
                case 3:
                    if (status <= 0) return int(THR_FINISHED);
                    reply.append(buf, size_t(status));
                    [[fallthrough]];
                default: {
                    size_t end = reply.find("\r\n\r\n");
                    size_t at = reply.find("Content-Length: ");
                    if (end != std::string::npos && at != std::string::npos &&
                        reply.size() >= end + 4 + std::stoul(reply.substr(at + 16))) {
                        CONNPOOL_Put(pool, setUp.net, &list, port, socket);
                        return int(THR_FINISHED);
                    }
                    TCP_NetApi.Receive(setUp.net, &status, socket, buf, sizeof buf);
                    return 3;
                }
                }
            };
            Drive(s);
        }
    }
    state.counters["new_connections"] = double(newConnections);
    state.SetItemsProcessed(state.iterations() * 100);
    CONNPOOL_Free(pool);
}
BENCHMARK(BM_KeepAliveRequests)->Unit(benchmark::kMillisecond);

// The 100 MB file through ReceiveBuffer into pool Buffers that are released
// at once, as a data sink that keeps nothing would.
void BM_ReceiveBigBody(benchmark::State &state) {
    testpeers::Nginx *nginx = Server();
    if (!nginx) {
        state.SkipWithError("nginx did not start");
        return;
    }
    testpeers::TcpSetUp setUp;
    BufferPool *buffers = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    NetAddressList list = Loopback();
    static const std::string request = "GET /big HTTP/1.0\r\n\r\n";
    long total = 0;
    for (auto _ : state) {
        int socket = -1, status = 0;
        Buffer *buffer = nullptr;
        long got = 0;
        testpeers::Script s;
        s.fn = [&](int st) {
            switch (st) {
            case 0:
                TCP_NetApi.Connect(setUp.net, &status, &list, uint16_t(nginx->port), &socket);
                return 1;
            case 1:
                TCP_NetApi.Send(setUp.net, &status, socket, request.data(), int(request.size()));
                return 2;
            case 3:
                if (status <= 0) {
                    BUF_Release(buffer);
                    TCP_NetApi.Close(setUp.net, socket);
                    return int(THR_FINISHED);
                }
                got += status;
                BUF_Release(buffer);
                [[fallthrough]];
            default:
                buffer = BUFPOOL_Get(buffers);
                TCP_NetApi.ReceiveBuffer(setUp.net, &status, socket, buffer);
                return 3;
            }
        };
        Drive(s);
        if (got < kBigSize) state.SkipWithError("short body");
        total += got;
    }
    state.SetBytesProcessed(total);
    BUFPOOL_Free(buffers);
}
BENCHMARK(BM_ReceiveBigBody)->Unit(benchmark::kMillisecond)->UseRealTime();

// curl fetching the same file from the same server, for comparison.
void BM_CurlBigBody(benchmark::State &state) {
    testpeers::Nginx *nginx = Server();
    if (!nginx) {
        state.SkipWithError("nginx did not start");
        return;
    }
    bench::TimeTool(state, "/usr/bin/curl",
                    "curl -s -o /dev/null http://127.0.0.1:" + std::to_string(nginx->port) + "/big",
                    kBigSize);
}
BENCHMARK(BM_CurlBigBody)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
