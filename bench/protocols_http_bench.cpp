// HTTP handler benchmarks against nginx on 127.0.0.1:
// - a 200 MB body through the http handler into a data sink that drops it,
//   next to curl and wget fetching the same file in the same run (the
//   counters give our throughput over theirs);
// - 100 sequential small GETs asking for keep-alive.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "include/api_ids.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "protocols/http.h"
#include "protocols/keepalive.h"
#include "protocols/tcp.h"
#include "protocols/testpeers.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"

namespace {

// Drives the handler from this thread: Get starts a request and turns the scheduler until Complete
// marks the Load as done. The Load is the state both sides share. It goes in as the instance
// beside kRequestApi, NullWrite counts body bytes into it, and Complete stores the status there.
// An HttpSetUp must exist around every Get, since it brings up the network layer, the Buffer pool
// and the handler. The curl and wget rows run as commands against the same server.
constexpr long kBigSize = 200L * 1024 * 1024;

testpeers::Nginx *Server() { return testpeers::BigFileServer(kBigSize, "/dev/urandom"); }

// The conductor's side of one load: a sink that drops every Buffer.
struct Load {
    // Filled in by StartRequest and used by Complete to free the request.
    void *handle = nullptr;
    bool done = false;
    int result = 0;
    long bytes = 0;
};

// Keeps its first argument as the stream's instance; NullWrite casts that to a Load, so it has to
// be one.
int NullCreate(void *request, const API_Request *, void **instance) {
    *instance = request;
    return 1;
}
int NullBegin(void *, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) { return 1; }
int NullWrite(void *instance, int32_t, Buffer *b, int *) {
    static_cast<Load *>(instance)->bytes += BUF_Length(b);
    BUF_Release(b);
    return 1;
}
int NullWriteFile(void *, const char *, int *) { return RC_FAIL; }
int NullEnd(void *, int, int *) { return 1; }
const API_Stream kNullSink = {NullCreate, NullBegin, NullWrite, NullWriteFile, NullEnd};

int Datasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage,
             const API_Stream **stream, void **instance) {
    *stage = nullptr;
    *stream = &kNullSink;
    *instance = nullptr;
    return 1;
}
int Progress(void *, const UrlProgress *) { return 1; }
int Status(void *, const char *) { return 1; }
// Runs inside THR_Schedule, on the thread that waits in Get. The wait therefore sees done only
// after the request has been freed here.
int Complete(void *request, int status) {
    auto *load = static_cast<Load *>(request);
    load->done = true;
    load->result = status;
    HTTP_UrlApi.FreeRequest(load->handle);
    return 1;
}
// Redirects are refused, so a load has to be answered at the URL it asked for.
int Redirect(void *, UrlRequest *, uint32_t) { return RC_FAIL; }
int Window(void *, void **) { return RC_FAIL; }
const API_Request kRequestApi = {Datasink, Progress, Status, Complete, nullptr, nullptr,
                                 nullptr,  Redirect, Window, nullptr,  nullptr};

struct HttpSetUp {
    // Declared first, so it is built before net copies its pointer and destroyed last: the network
    // layer is still up while the destructor shuts down the handler.
    testpeers::TcpSetUp tcp;
    NetInstance *net = tcp.net;
    BufferPool *pool;
    HttpSetUp() {
        pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
        void *pair[2] = {pool, nullptr};
        HTTP_HandlerEntry.InitializeHandler(0, pair, nullptr, 0);
    }
    ~HttpSetUp() {
        THR_Init();
        // The handler goes before the pool it was initialised with.
        HTTP_HandlerEntry.TerminateHandler(0, 0);
        BUFPOOL_Free(pool);
    }
    // Runs one load to its end, flat out.
    bool Get(Load &load, const std::string &url, HeaderList *headers) {
        // The request and its parms live on this stack frame. That holds because Get stays here
        // until the load is done once it has been started.
        UrlRequest request{};
        STR_CopyN(request.url, url.c_str(), sizeof request.url);
        request.method = const_cast<char *>("GET");
        request.headers = headers;
        // Each entry joins an id, a function table and the instance passed to those functions. The
        // second is how the callbacks above receive this Load.
        ParmEntry parms[2] = {{API_ID_NET, &TCP_NetApi, net},
                              {API_ID_REQUEST, &kRequestApi, &load}};
        request.parms = parms;
        request.parm_count = 2;
        if (HTTP_UrlApi.StartRequest(&request, URL_NEW_THREAD, &load.handle) != 1) return false;
        while (!load.done) THR_Schedule();
        return load.result == 1;
    }
};

// Wall time of a shell command, its start included, or -1 when it exits with an error, such as a
// program that is not installed. Callers leave out the ratio in that case.
double Seconds(const std::string &cmd) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_HttpBigBody(benchmark::State &state) {
    testpeers::Nginx *nginx = Server();
    if (!nginx) {
        state.SkipWithError("nginx did not start");
        return;
    }
    HttpSetUp setUp;
    std::string url = "http://127.0.0.1:" + std::to_string(nginx->port) + "/big";
    long total = 0;
    double ours = 0;
    for (auto _ : state) {
        Load load;
        auto start = std::chrono::steady_clock::now();
        // A load counts only if it succeeds and delivers exactly 209,715,200 bytes.
        if (!setUp.Get(load, url, nullptr) || load.bytes != kBigSize)
            state.SkipWithError("short body");
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += load.bytes;
    }
    state.SetBytesProcessed(total);
    // The same file by the command-line fetchers, once each, for the ratios.
    double perLoad = ours / double(state.iterations());
    double curl = Seconds("curl -s -o /dev/null " + url);
    double wget = Seconds("wget -q -O /dev/null " + url);
    if (curl > 0) state.counters["vs_curl"] = curl / perLoad;
    if (wget > 0) state.counters["vs_wget"] = wget / perLoad;
}
BENCHMARK(BM_HttpBigBody)->Unit(benchmark::kMillisecond)->UseRealTime();

// curl and wget fetching the same file from the same server.
void FetchBigBody(benchmark::State &state, const char *program, const std::string &command) {
    testpeers::Nginx *nginx = Server();
    if (!nginx) {
        state.SkipWithError("nginx did not start");
        return;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(nginx->port) + "/big";
    // The URL is appended directly, so each command passed in ends with a space.
    bench::TimeTool(state, program, command + url, kBigSize);
}
void BM_CurlBigBody(benchmark::State &state) {
    FetchBigBody(state, "/usr/bin/curl", "curl -s -o /dev/null ");
}
BENCHMARK(BM_CurlBigBody)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_WgetBigBody(benchmark::State &state) {
    FetchBigBody(state, "/usr/bin/wget", "wget -q -O /dev/null ");
}
BENCHMARK(BM_WgetBigBody)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration: 100 GETs of /serial through the handler, each asking for
// keep-alive, so that all but the first reuse the pooled connection.
void BM_HttpKeepAliveGets(benchmark::State &state) {
    testpeers::Nginx *nginx = Server();
    if (!nginx) {
        state.SkipWithError("nginx did not start");
        return;
    }
    HttpSetUp setUp;
    std::string url = "http://127.0.0.1:" + std::to_string(nginx->port) + "/serial";
    HeaderList *headers = nullptr;
    HDR_Add(&headers, "Connection", "Keep-Alive", -1);
    for (auto _ : state) {
        for (int i = 0; i < 100; i++) {
            // A fresh Load for each GET: with done still true from the one before, Get would
            // return without waiting.
            Load load;
            if (!setUp.Get(load, url, headers)) state.SkipWithError("request failed");
        }
    }
    // Read while setUp still keeps the handler initialised.
    state.counters["pooled"] = CONNPOOL_Occupied(HTTP_KeepAlivePool());
    // Items are single GETs, so 3 iterations count as 300.
    state.SetItemsProcessed(state.iterations() * 100);
    HDR_Free(headers);
}
BENCHMARK(BM_HttpKeepAliveGets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
