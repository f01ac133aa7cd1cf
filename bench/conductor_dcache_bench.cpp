// Delivering a 50 MB cached document through the "dcache" URL handler into
// a sink that only releases its Buffers: one chunk of at most 4095 bytes per
// scheduler step, from the shared pool of 20 Buffers.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "conductor/dcache.h"
#include "conductor/diskcache.h"
#include "conductor/prefs.h"
#include "include/api_ids.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"
#include "runtime/thread.h"

namespace {

// Serves one 50 MB document from a cache index through DCACHE_UrlApi, with stub services and a
// stub sink in place of the browser's. StartRequest receives the services through a parameter
// entry, Choose hands it the sink, and THR_Schedule then moves the delivery on until Complete is
// called. The loop and the callbacks meet only in three globals: the byte count, the done flag and
// the request. The pool and the handler must be set up before the first request and outlast the
// last one.
const long long kSize = 50LL * 1024 * 1024;
const char kUrl[] = "http://host.example/big.bin";

long long g_bytes;
bool g_done;
void *g_request;

// The address of g_bytes merely serves as a non-null instance; the other callbacks ignore the
// instance and use the globals.
int NullCreate(void *, const API_Request *, void **instance) {
    *instance = &g_bytes;
    return 1;
}
int NullBegin(void *, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) { return 1; }
// The length is read before the release, since the Buffer belongs to the pool again afterwards. At
// 4095 bytes a chunk, the 52,428,800 bytes need at least 12,804 calls, far more than the pool's 20
// Buffers, so each one has to go back.
int NullWrite(void *, int32_t, Buffer *buffer, int *hold) {
    g_bytes += BUF_Length(buffer);
    BUF_Release(buffer);
    *hold = 0;
    return 1;
}
int NullFile(void *, const char *, int *) { return RC_FAIL; }
int NullEnd(void *, int, int *hold) {
    *hold = 0;
    return 1;
}
const API_Stream kNullSink = {NullCreate, NullBegin, NullWrite, NullFile, NullEnd};

// Both objects handed out are static, so the pointers stay valid after the return.
int Choose(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage,
           const API_Stream **stream, void **instance) {
    static const API_Request kStage = {};
    *stage = &kStage;
    *stream = &kNullSink;
    *instance = nullptr;
    return 1;
}
// Uses the pointer that StartRequest stored in g_request, so the request is freed here and the
// loop must not free it again.
int Complete(void *, int) {
    DCACHE_UrlApi.FreeRequest(g_request);
    g_done = true;
    return 1;
}
// Starts from zeroes and fills in two callbacks; the other members stay null.
API_Request Services() {
    API_Request api = {};
    api.RequestDatasink = Choose;
    api.Complete = Complete;
    return api;
}
const API_Request kServices = Services();

void BM_DcacheDelivery(benchmark::State &state) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ostrel-dcache-bench-XXXXXX").string();
    if (!mkdtemp(&pattern[0])) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string dir = pattern;
    const std::string file = dir + "/big.bin";
    // The file is extended without writing data, so it reads back as zeroes.
    std::ofstream(file, std::ios::binary).close();
    if (truncate(file.c_str(), kSize) != 0) {
        state.SkipWithError("cannot make the document");
        return;
    }
    // The temporary stream closes at the end of this statement, so the index is complete on disk
    // before DCACHE_ReadIndex opens it.
    std::ofstream(dir + "/extra.ndx")
        << "F\t" << kUrl << "\t" << kSize << "\t100\t0\t100\tapplication/octet-stream\t" << file
        << "\n";
    PREFS_Initialize();
    DCACHE_Reset();
    DCACHE_Options.SetOption("main_cache_dir", (dir + "/cache/").c_str());
    DCACHE_Start();
    DCACHE_ReadIndex((dir + "/extra.ndx").c_str(), 0);
    THR_Init();
    BufferPool *pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    const ComponentEntryTable *component = nullptr;
    DCACHE_GetComponentEntryPoints(&component);
    void *argument[2] = {pool, nullptr};
    component->InitializeHandler(0, argument, nullptr, 0);

    HeaderList *headers = nullptr;
    // One header list serves all the requests and is freed only after the loop.
    HDR_Add(&headers, "User-Agent", "bench", -1);
    ParmEntry parm = {API_ID_REQUEST, &kServices, nullptr};
    for (auto _ : state) {
        UrlRequest request;
        // The fields not set below have to be zero in each new request.
        memset(&request, 0, sizeof request);
        snprintf(request.url, sizeof request.url, "%s", kUrl);
        request.headers = headers;
        request.parms = &parm;
        request.parm_count = 1;
        g_bytes = 0;
        g_done = false;
        if (DCACHE_UrlApi.StartRequest(&request, URL_NEW_THREAD, &g_request) != 1) {
            state.SkipWithError("the cache does not serve the document");
            break;
        }
        // Stops on completion or when the scheduler reports nothing more to do; the byte count
        // then tells a stalled delivery from a full one.
        while (!g_done && THR_Schedule()) {}
        if (g_bytes != kSize) state.SkipWithError("short delivery");
    }
    state.SetBytesProcessed(state.iterations() * kSize);

    HDR_Free(headers);
    component->TerminateHandler(0, 0);
    THR_Init();
    BUFPOOL_Free(pool);
    DCACHE_Reset();
    PREFS_Terminate();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DcacheDelivery)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
