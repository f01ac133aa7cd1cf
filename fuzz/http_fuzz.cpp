// A hostile server as the HTTP handler meets it: the server's byte stream
// arrives in pieces of random size over the whole request road (keep-alive,
// redirects and retries followed as the conductor does, cookies, Basic and
// Digest with a user who always answers, server push in front of the data
// sink). Every load ends, every Buffer goes back.
#include <cstdint>
#include <cstdlib>

#include "fuzz/server_fuzz.h"
#include "protocols/cookies.h"
#include "protocols/http.h"

namespace {

struct Hook {
    const HandlerEntryTable *entry;
    const API_Auth *api;
    HandlerInfo info;
};
Hook g_hooks[] = {{&COOKIE_HandlerEntry, &COOKIE_AuthApi, {}},
                  {&BASIC_HandlerEntry, &BASIC_AuthApi, {}},
                  {&DIGEST_HandlerEntry, &DIGEST_AuthApi, {}}};
BufferPool *g_pool;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("HOME", fuzz::ScratchDir().c_str(), 1);
    g_pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Pieces server(data, size);
    fuzz::StartServer(&server);
    void *pair[2] = {g_pool, nullptr};
    HTTP_HandlerEntry.InitializeHandler(0, pair, nullptr, 0);
    ApiEntry none = {0, nullptr};
    PUSH_HandlerEntry.InitializeHandler(16, g_pool, &none, 0);
    ApiEntry services[1] = {{API_ID_DIALOG, &fuzz::kDialog}};
    std::vector<ParmEntry> parms = {{API_ID_NET, &fuzz::kServerNet, &fuzz::g_net}};
    for (Hook &h : g_hooks) {
        h.entry->InitializeHandler(0, nullptr, services, 1);
        h.entry->GetHandlerInfo(0, &h.info);
        parms.push_back({API_ID_AUTH, h.api, h.info.criteria});
    }
    BASIC_SetDialogOps(&fuzz::kBasicOps);
    DIGEST_SetDialogOps(&fuzz::kDigestOps);

    HeaderList *headers = nullptr;
    if (server.Choose(2)) HDR_Add(&headers, "Connection", "Keep-Alive", -1);
    std::string method = server.Choose(4) ? "GET" : "HEAD";
    uint32_t flags = URL_FOLLOW_REDIRECTS | (server.Choose(2) ? URL_DELIVER_ERRORS : 0);
    fuzz::RunLoads(&HTTP_UrlApi, "http:", "http://host.test/dir/page.html", method, headers, flags,
                   parms);

    THR_Init();
    for (Hook &h : g_hooks) {
        h.entry->FreeHandlerInfo(0, &h.info);
        h.entry->TerminateHandler(0, 0);
    }
    BASIC_SetDialogOps(nullptr);
    DIGEST_SetDialogOps(nullptr);
    PUSH_HandlerEntry.TerminateHandler(16, 0);
    HTTP_HandlerEntry.TerminateHandler(0, 0);
    fuzz::Check(g_pool->used_list == nullptr);  // every Buffer came back
    return 0;
}
