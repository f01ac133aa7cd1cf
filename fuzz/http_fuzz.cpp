// A hostile server as the HTTP handler meets it: the server's byte stream
// arrives in pieces of random size through a net handler of its own, over
// the whole request road (keep-alive, redirects and retries followed as the
// conductor does, cookies, Basic and Digest with a user who always answers,
// server push in front of the data sink). Every load ends, every Buffer
// goes back.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "include/api_auth.h"
#include "include/api_dialog.h"
#include "include/api_ids.h"
#include "include/api_net.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_url.h"
#include "protocols/basicauth.h"
#include "protocols/cookies.h"
#include "protocols/digestauth.h"
#include "protocols/http.h"
#include "protocols/serverpush.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "runtime/url.h"

namespace {

// ---- The server: one byte stream, consumed by whatever connects.

fuzz::Pieces *g_server;
std::string g_pending;  // the rest of the piece being handed out
int g_nextSocket = 10;

int Take(char *out, int room) {
    if (g_pending.empty()) g_pending = g_server->Next();
    int n = static_cast<int>(g_pending.size()) < room ? static_cast<int>(g_pending.size()) : room;
    std::memcpy(out, g_pending.data(), static_cast<size_t>(n));
    g_pending.erase(0, static_cast<size_t>(n));
    return n;
}
bool Exhausted() { return g_pending.empty() && g_server->done(); }

NetInstance *NetCreate(NetInstance *, void *) { return nullptr; }
int NetDestroy(NetInstance *) { return 1; }
int NetConnect(NetInstance *, int *status, NetAddressList *, uint16_t, int *socket) {
    *socket = g_nextSocket++;
    *status = 0;
    return 1;
}
int NetResolve(NetInstance *, int *status, const char *host, NetAddressList *list) {
    if (!host || !list) return 0;
    list->count = 1;
    list->current = 0;
    list->addresses[0] = 0x0100007f;
    *status = 0;
    return 1;
}
int NetConnectByName(NetInstance *net, int *status, const char *host, uint16_t port, NetAddressList *list,
                     int *socket) {
    NetResolve(net, status, host, list);
    return NetConnect(net, status, list, port, socket);
}
int NetClose(NetInstance *, int) { return 1; }
int NetReceive(NetInstance *, int *status, int, char *buffer, int size) {
    *status = Take(buffer, size);
    return 1;
}
int NetSend(NetInstance *, int *status, int, const char *, int length) {
    *status = length;
    return 1;
}
int NetReceiveBuffer(NetInstance *, int *status, int, Buffer *buffer) {
    int room = buffer->capacity - static_cast<int>(buffer->write_pos - buffer->block);
    int n = Take(buffer->write_pos, room);
    buffer->write_pos += n;
    buffer->length += n;
    *status = n;
    return 1;
}
int NetSendBuffer(NetInstance *, int *status, int, Buffer *buffer) {
    *status = buffer->length;
    return 1;
}
int NetListen(NetInstance *, uint16_t) { return -1; }
int NetAccept(NetInstance *, int, uint32_t *) { return -1; }
int NetResolveSync(NetInstance *net, int *status, const char *host, NetAddressList *list) {
    return NetResolve(net, status, host, list) ? 1 : -1;
}
int NetHostName(NetInstance *, char *buffer) {
    std::strcpy(buffer, "localhost");
    return 1;
}
int NetDrain(NetInstance *, int) { return 0; }
int NetPeek(NetInstance *, int) { return Exhausted() ? 0 : 1; }
int NetReserved(NetInstance *, int) { return -1; }

const API_Net kServerNet = {NetCreate,  NetDestroy,       NetConnect,    NetConnectByName, NetClose,      NetReceive,
                            NetSend,    NetReceiveBuffer, NetSendBuffer, NetListen,        NetAccept,     NetResolveSync,
                            NetResolve, NetHostName,      NetDrain,      NetPeek,          NetReserved};
NetInstance g_net = {&kServerNet, nullptr, nullptr};

// ---- The user: every credentials question is answered at the next queue step.

std::vector<DialogRequest *> g_questions;

int DialogOpenWithArg(void *owner, void *context, const DialogCallbacks *callbacks, DialogRequest **request,
                      int *status, uint32_t flags, intptr_t argument) {
    auto *r = static_cast<DialogRequest *>(MEM_Calloc(1, sizeof(DialogRequest)));
    if (!r) return -3;
    *r = {callbacks, flags, DIALOG_PENDING, owner, -1, context, status, argument};
    *request = r;
    *status = DIALOG_STATUS_QUEUED;
    g_questions.push_back(r);
    return 1;
}
int DialogOpen(void *owner, void *context, const DialogCallbacks *callbacks, DialogRequest **request, int *status,
               uint32_t flags) {
    return DialogOpenWithArg(owner, context, callbacks, request, status, flags, 0);
}
int DialogFinish(void *, DialogRequest *, int *status) {
    *status = 1;
    return 1;
}
int DialogNop(void) { return 1; }
void DialogRelease(void *context, DialogRequest *request) {
    if (!request) return;
    for (auto it = g_questions.begin(); it != g_questions.end(); ++it)
        if (*it == request) {
            g_questions.erase(it);
            break;
        }
    const DialogCallbacks *callbacks = request->callbacks;
    MEM_Free(request);
    if (callbacks && callbacks->Release) callbacks->Release(context);
}
const API_Dialog kDialog = {DialogOpen, DialogOpenWithArg, DialogFinish, DialogNop, DialogRelease};

void DialogStep() {
    std::vector<DialogRequest *> now = g_questions;
    for (DialogRequest *r : now) {
        bool still = false;
        for (DialogRequest *q : g_questions) still = still || q == r;
        if (!still || r->state != DIALOG_PENDING) continue;
        r->state = DIALOG_OPEN;
        const DialogCallbacks *cb = r->callbacks;
        void *context = r->context;
        int *status = r->status;
        if (cb->Start(r->owner, context, r, &r->result, status) != 1) {
            *status = DIALOG_STATUS_DONE;
            cb->Finish(context, r, status, 1);
        }
    }
}

int AnswerBasic(void *, void *exchange, DialogRequest *, int *result, int *) {
    *result = 1;
    BASIC_AnswerDialog(static_cast<BasicExchange *>(exchange), 1, "user", "secret");
    return 1;
}
int AnswerDigest(void *, void *exchange, DialogRequest *, int *result, int *) {
    *result = 1;
    DIGEST_AnswerDialog(static_cast<DigestExchange *>(exchange), 1, "user", "secret");
    return 1;
}
void Destroy(void *) {}
const AuthDialogOps kBasicOps = {AnswerBasic, Destroy};
const AuthDialogOps kDigestOps = {AnswerDigest, Destroy};

// ---- The conductor's side of one load.

struct Load {
    void *handle = nullptr;
    bool completed = false;
    std::string redirect;
    std::string method;
    HeaderList *redirectHeaders = nullptr;
    uint32_t redirectFlags = 0;
    bool redirected = false;
    int sinks = 0;
    int partsOpen = 0;
};

int ReqDatasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **, const API_Stream **, void **);
int ReqProgress(void *, const UrlProgress *) { return 1; }
int ReqStatus(void *, const char *) { return 1; }
int ReqComplete(void *request, int) {
    auto *load = static_cast<Load *>(request);
    fuzz::Check(!load->completed);
    load->completed = true;
    if (load->handle) HTTP_UrlApi.FreeRequest(load->handle);
    load->handle = nullptr;
    return 1;
}
int ReqDocReady(void *, void *) { return 1; }
int ReqVisited(void *, void *, int) { return 1; }
int ReqProperty(void *, void *, const char *, const char *) { return 1; }
int ReqRedirect(void *request, UrlRequest *next, uint32_t flags) {
    auto *load = static_cast<Load *>(request);
    load->redirected = true;
    load->redirect = next->url;
    load->method = next->method ? next->method : "GET";
    HDR_Free(load->redirectHeaders);
    load->redirectHeaders = nullptr;
    HDR_Copy(next->headers, &load->redirectHeaders);
    load->redirectFlags = flags;
    if (load->handle) HTTP_UrlApi.CancelRequest(load->handle, nullptr);
    return 1;
}
int ReqWindow(void *, void **out) {
    *out = reinterpret_cast<void *>(0x1234);
    return 1;
}
int ReqLoad(void *, LoadRequest *, int32_t, void *, const API_Stream *, void *) { return -1; }
int ReqFind(void *, int, const void *, HandlerInfo **) { return -1; }
const API_Request kRequest = {ReqDatasink, ReqProgress, ReqStatus,  ReqComplete, ReqDocReady, ReqVisited,
                              ReqProperty, ReqRedirect, ReqWindow, ReqLoad,     ReqFind};

// The document sink, and the part sinks behind server push.
int SinkCreate(void *request, const API_Request *, void **instance) {
    *instance = request;
    return 1;
}
int SinkBegin(void *, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) { return 1; }
int SinkWrite(void *, int32_t, Buffer *buffer, int *) {
    if (buffer->length) {
        volatile char last = buffer->read_pos[buffer->length - 1];
        (void)last;
    }
    BUF_Release(buffer);
    return 1;
}
int SinkWriteFile(void *, const char *, int *) { return -1; }
int SinkEnd(void *, int, int *) { return 1; }
const API_Stream kSink = {SinkCreate, SinkBegin, SinkWrite, SinkWriteFile, SinkEnd};

int PartBegin(void *instance, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) {
    auto *load = static_cast<Load *>(instance);
    fuzz::Check(load->partsOpen == 0);
    load->partsOpen++;
    return 1;
}
int PartEnd(void *instance, int, int *) {
    static_cast<Load *>(instance)->partsOpen--;
    return 1;
}
const API_Stream kPartSink = {SinkCreate, PartBegin, SinkWrite, SinkWriteFile, PartEnd};
int PartDatasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage, const API_Stream **stream,
                 void **instance) {
    *stage = nullptr;
    *stream = &kPartSink;
    *instance = nullptr;
    return 1;
}
int PartComplete(void *, int) { return 1; }
const API_Request kPartStage = {PartDatasink, nullptr, nullptr, PartComplete, nullptr, nullptr,
                                nullptr,      nullptr, nullptr, nullptr,      nullptr};

int ReqDatasink(void *request, HeaderList *, HeaderList *response, Buffer *, const API_Request **stage,
                const API_Stream **stream, void **instance) {
    auto *load = static_cast<Load *>(request);
    load->sinks++;
    const char *type = HDR_Get(response, 0, "Content-Type", nullptr);
    if (type && STR_CaseCompareN(type, "multipart/x-mixed-replace", 25) == 0) {
        *stage = &kPartStage;
        *stream = &PUSH_StreamApi;
    } else {
        *stage = &kRequest;
        *stream = &kSink;
    }
    *instance = nullptr;
    return 1;
}

struct Hook {
    const HandlerEntryTable *entry;
    const API_Auth *api;
    int index;
    HandlerInfo info;
};
Hook g_hooks[] = {{&COOKIE_HandlerEntry, &COOKIE_AuthApi, 0, {}},
                  {&BASIC_HandlerEntry, &BASIC_AuthApi, 0, {}},
                  {&DIGEST_HandlerEntry, &DIGEST_AuthApi, 0, {}}};
BufferPool *g_pool;

void StartHandlers() {
    void *pair[2] = {g_pool, nullptr};
    HTTP_HandlerEntry.InitializeHandler(0, pair, nullptr, 0);
    ApiEntry none = {0, nullptr};
    PUSH_HandlerEntry.InitializeHandler(16, g_pool, &none, 0);
    ApiEntry services[1] = {{API_ID_DIALOG, &kDialog}};
    for (Hook &h : g_hooks) {
        h.entry->InitializeHandler(h.index, nullptr, services, 1);
        h.entry->GetHandlerInfo(h.index, &h.info);
    }
    BASIC_SetDialogOps(&kBasicOps);
    DIGEST_SetDialogOps(&kDigestOps);
}

void StopHandlers() {
    for (Hook &h : g_hooks) {
        h.entry->FreeHandlerInfo(h.index, &h.info);
        h.entry->TerminateHandler(h.index, 0);
    }
    BASIC_SetDialogOps(nullptr);
    DIGEST_SetDialogOps(nullptr);
    PUSH_HandlerEntry.TerminateHandler(16, 0);
    HTTP_HandlerEntry.TerminateHandler(0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("HOME", fuzz::ScratchDir().c_str(), 1);
    g_pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Pieces server(data, size);
    g_server = &server;
    g_pending.clear();
    THR_Init();
    StartHandlers();

    std::string url = "http://host.test/dir/page.html";
    std::string method = server.Choose(4) ? "GET" : "HEAD";
    HeaderList *headers = nullptr;
    if (server.Choose(2)) HDR_Add(&headers, "Connection", "Keep-Alive", -1);
    uint32_t flags = URL_FOLLOW_REDIRECTS | (server.Choose(2) ? URL_DELIVER_ERRORS : 0);
    for (int loads = 0; loads < 25; loads++) {
        Load load;
        UrlRequest request{};
        STR_CopyN(request.url, url.c_str(), sizeof request.url);
        request.method = &method[0];
        request.headers = headers;
        std::vector<ParmEntry> parms = {{API_ID_NET, &kServerNet, &g_net}, {API_ID_REQUEST, &kRequest, &load}};
        for (Hook &h : g_hooks) parms.push_back({API_ID_AUTH, h.api, h.info.criteria});
        request.parms = parms.data();
        request.parm_count = static_cast<int>(parms.size());
        int rc = HTTP_UrlApi.StartRequest(&request, flags | URL_NEW_THREAD, &load.handle);
        HDR_Free(headers);
        headers = nullptr;
        if (rc != 1) break;
        // Every load ends: the stream runs dry at last.
        int steps = 0;
        while (!load.completed && steps++ < 200000) {
            if (THR_Schedule() == 0) DialogStep();
        }
        fuzz::Check(load.completed);
        fuzz::Check(load.partsOpen == 0);
        if (!load.redirected) {
            HDR_Free(load.redirectHeaders);
            break;
        }
        char *next = URL_Resolve(load.redirect.c_str(), url.c_str());
        url = next ? next : "";
        MEM_Free(next);
        method = load.method;
        headers = load.redirectHeaders;
        flags = load.redirectFlags | URL_FOLLOW_REDIRECTS;
        if (STR_CaseCompareN(url.c_str(), "http:", 5) != 0) {
            HDR_Free(headers);
            headers = nullptr;
            break;
        }
    }
    HDR_Free(headers);
    THR_Init();
    StopHandlers();
    for (DialogRequest *r : g_questions) MEM_Free(r);
    g_questions.clear();
    // Every Buffer of the shared pool came back.
    fuzz::Check(g_pool->used_list == nullptr);
    return 0;
}
