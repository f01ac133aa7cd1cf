// A hostile mail server as the smtp handler meets it: its replies (one
// line or many, any code) arrive in pieces of random size while a message
// with several recipients and a body goes out; every load ends.
#include <cstdint>

#include "fuzz/server_fuzz.h"
#include "include/api_upload.h"
#include "protocols/smtp.h"
#include "runtime/bytebuf.h"
#include "runtime/stream.h"

namespace {

BufferPool *g_pool;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Pieces server(data, size);
    fuzz::StartServer(&server);
    void *pair[2] = {g_pool, nullptr};
    SMTP_HandlerEntry.InitializeHandler(9, pair, nullptr, 0);

    HeaderList *headers = nullptr;
    HDR_Add(&headers, "From", "me@here.example", -1);
    HDR_Add(&headers, "To", "Ann <ann@x.example>, bob@x.example", -1);
    HDR_Add(&headers, "Bcc", "secret@x.example", -1);
    HDR_Add(&headers, "Subject", "dots", -1);
    ByteBuffer body;
    BBUF_Init(&body);
    const char text[] = ".first\n..second\nmiddle . dot\n.\nlast line";
    BBUF_AppendBytes(&body, text, static_cast<int>(sizeof text - 1));
    const API_Upload *memory = STREAM_GetMemoryOps();
    void *stream = nullptr;
    memory->Open(&stream, &body);
    std::vector<ParmEntry> parms = {{API_ID_NET, &fuzz::kServerNet, &fuzz::g_net},
                                    {API_ID_UPLOAD, memory, stream}};
    fuzz::RunLoads(&SMTP_UrlApi, "smtp:", "smtp://mail.test/", "PUT", headers, 0, parms);
    THR_Init();
    memory->Free(stream);
    BBUF_Destroy(&body);
    SMTP_HandlerEntry.TerminateHandler(9, 0);
    fuzz::Check(g_pool->used_list == nullptr);
    return 0;
}
