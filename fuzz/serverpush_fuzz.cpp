// multipart/x-mixed-replace streams from hostile servers, split into parts
// as the bytes arrive in pieces of random size: one part sink at a time,
// every Buffer given back.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "include/api_ids.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "protocols/serverpush.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"

namespace {

// One Collector serves all part sinks of an input, so its counts run over the whole body; open is
// 0 or 1.
struct Collector {
    int open = 0;
    int parts = 0;
    size_t bytes = 0;
    int completed = 0;
};

int SinkCreate(void *request, const API_Request *, void **instance) {
    *instance = request;
    return 1;
}
int SinkBegin(void *instance, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) {
    auto *c = static_cast<Collector *>(instance);
    fuzz::Check(c->open == 0);
    c->open++;
    c->parts++;
    return 1;
}
int SinkWrite(void *instance, int32_t, Buffer *b, int *) {
    auto *c = static_cast<Collector *>(instance);
    fuzz::Check(c->open == 1);
    c->bytes += static_cast<size_t>(BUF_Length(b));
    BUF_Release(b);
    return 1;
}
int SinkWriteFile(void *, const char *, int *) { return RC_FAIL; }
int SinkEnd(void *instance, int, int *) {
    auto *c = static_cast<Collector *>(instance);
    fuzz::Check(c->open == 1);
    c->open--;
    return 1;
}
const API_Stream kSink = {SinkCreate, SinkBegin, SinkWrite, SinkWriteFile, SinkEnd};

int StageDatasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage,
                  const API_Stream **stream, void **instance) {
    *stage = nullptr;
    *stream = &kSink;
    *instance = nullptr;
    return 1;
}
int StageComplete(void *request, int) {
    static_cast<Collector *>(request)->completed++;
    return 1;
}
const API_Request kStage = {StageDatasink, nullptr, nullptr, StageComplete, nullptr, nullptr,
                            nullptr,       nullptr, nullptr, nullptr,       nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Pieces pieces(data, size);
    // The first line is the Content-Type value; the rest is the body.
    std::string first, rest;
    // Pieces are joined until a newline turns up, as the first line may be spread over several. An
    // input of "a;b=c", a newline and "xyz" gives the type "a;b=c" and a body starting with "xyz";
    // without a newline the whole input is the type and the body is empty.
    while (!pieces.done()) {
        first += pieces.Next();
        size_t end = first.find('\n');
        if (end != std::string::npos) {
            rest = first.substr(end + 1);
            first.erase(end);
            break;
        }
    }
    BufferPool *pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    ApiEntry none = {0, nullptr};
    PUSH_HandlerEntry.InitializeHandler(16, pool, &none, 0);
    HeaderList *headers = nullptr;
    HDR_Add(&headers, "Content-Type", first.c_str(), -1);
    Collector c;
    void *stream = nullptr;
    if (PUSH_StreamApi.Create(&c, &kStage, &stream) == 1) {
        if (PUSH_StreamApi.Begin(stream, headers, headers, 0, nullptr, nullptr) == 1) {
            int rc = 1;
            while (rc == 1 && (!rest.empty() || !pieces.done())) {
                // The text left over behind the first line goes ahead of any new piece, which
                // keeps the body in order.
                std::string piece = rest.empty() ? pieces.Next() : rest;
                rest.clear();
                // At most BUFPOOL_SHARED_SIZE bytes go into one Buffer, so a longer piece is cut:
                // twice that size plus 5 makes two full Buffers and one of 5.
                for (size_t at = 0; rc == 1 && at < piece.size(); at += BUFPOOL_SHARED_SIZE) {
                    Buffer *b = BUFPOOL_Get(pool);
                    size_t n = std::min<size_t>(piece.size() - at, BUFPOOL_SHARED_SIZE);
                    BUF_Write(b, piece.data() + at, static_cast<int>(n));
                    int hold = 0;
                    // Nothing here releases b after a failed Write either, so the stream has to
                    // give it back in both cases.
                    rc = PUSH_StreamApi.Write(stream, 0, b, &hold);
                }
            }
            int hold = 0;
            // Runs after a failed Write too, then with -5 in place of 1, and must close a part
            // that is still open.
            PUSH_StreamApi.End(stream, rc == 1 ? 1 : -5, &hold);
            fuzz::Check(c.open == 0);
            // Parts are cut from the input, so their bytes cannot outnumber it; data delivered
            // twice could show here.
            fuzz::Check(c.bytes <= size);
        }
    }
    HDR_Free(headers);
    // The handler was given the pool, so it is shut down before the pool is freed.
    PUSH_HandlerEntry.TerminateHandler(16, 0);
    fuzz::Check(BUFPOOL_Free(pool) == 1);  // every Buffer came back
    return 0;
}
