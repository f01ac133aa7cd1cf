// A hostile FTP server as the ftp handler meets it: control replies
// (greetings, multi-line replies, passive-mode addresses, sizes) and the
// data of listings and files share one byte stream that arrives in pieces
// of random size; listings go on through the listing converter. Every load
// ends, every Buffer goes back.
#include <cstdint>

#include "fuzz/server_fuzz.h"
#include "protocols/ftp.h"
#include "protocols/ftplist.h"

namespace {

BufferPool *g_pool;

// Listings ("application/x-ftp-list") go through the converter, as the
// conductor's stream stage would put it in front of the page.
int ListingDatasink(void *request, HeaderList *requestHeaders, HeaderList *response, Buffer *first,
                    const API_Request **stage, const API_Stream **stream, void **instance) {
    const char *type = HDR_Get(response, 0, "Content-Type", nullptr);
    if (type && STR_CaseCompare(type, "application/x-ftp-list") == 0) {
        static_cast<fuzz::Load *>(request)->sinks++;
        *stage = &fuzz::kPartStage;
        *stream = &FTP2HTML_StreamApi;
        *instance = nullptr;
        return 1;
    }
    return fuzz::ReqDatasink(request, requestHeaders, response, first, stage, stream, instance);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kUrls[] = {
        "ftp://host.test/pub/dir/", "ftp://alice:secret@host.test:2121/a/file.txt",
        "ftp://host.test/file;type=a", "ftp://host.test/dir;type=d"};
    fuzz::Pieces server(data, size);
    fuzz::StartServer(&server);
    void *pair[2] = {g_pool, nullptr};
    FTP_HandlerEntry.InitializeHandler(7, pair, nullptr, 0);
    FTP2HTML_HandlerEntry.InitializeHandler(14, g_pool, nullptr, 0);
    static API_Request request = fuzz::kRequest;
    request.RequestDatasink = ListingDatasink;
    std::vector<ParmEntry> parms = {{API_ID_NET, &fuzz::kServerNet, &fuzz::g_net}};
    fuzz::RunLoads(&FTP_UrlApi, "ftp:", kUrls[server.Choose(4)], "GET", nullptr, 0, parms,
                   &request);
    THR_Init();
    FTP2HTML_HandlerEntry.TerminateHandler(14, 0);
    FTP_HandlerEntry.TerminateHandler(7, 0);
    fuzz::Check(g_pool->used_list == nullptr);
    return 0;
}
