// A hostile server as a URL handler meets it, for the fuzz targets of the
// handlers: the server's byte stream arrives in pieces of random size
// through a net handler of its own (every connection reads on where the last
// one stopped), the conductor's side of a load (data sinks, server push in
// front of them, redirects and retries followed), and a user who answers
// every credentials question at once.
#pragma once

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
#include "protocols/digestauth.h"
#include "protocols/serverpush.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "runtime/url.h"

namespace fuzz {

// ---- The server: one byte stream, consumed by whatever connects.

inline Pieces *g_server = nullptr;
inline std::string g_pending;  // the rest of the piece being handed out
inline int g_nextSocket = 10;

// Hands out bytes of at most one piece per call, so a result shorter than room does not mean the
// stream has ended. A piece larger than room is split: 10 bytes read with a room of 4 come out as
// 4, 4 and 2. StartServer must have set g_server first.
inline int Take(char *out, int room) {
    if (g_pending.empty()) g_pending = g_server->Next();
    int n = static_cast<int>(g_pending.size()) < room ? static_cast<int>(g_pending.size()) : room;
    std::memcpy(out, g_pending.data(), static_cast<size_t>(n));
    g_pending.erase(0, static_cast<size_t>(n));
    return n;
}
// Both tests are needed: the source can be done while the tail of its last piece still waits in
// g_pending.
inline bool Exhausted() { return g_pending.empty() && g_server->done(); }

inline NetInstance *NetCreate(NetInstance *, void *) { return nullptr; }
inline int NetDestroy(NetInstance *) { return 1; }
inline int NetConnect(NetInstance *, int *status, NetAddressList *, uint16_t, int *socket) {
    *socket = g_nextSocket++;
    *status = 0;
    return 1;
}
inline int NetResolve(NetInstance *, int *status, const char *host, NetAddressList *list) {
    if (!host || !list) return 0;
    list->count = 1;
    list->current = 0;
    list->addresses[0] = 0x0100007f;
    *status = 0;
    return 1;
}
inline int NetConnectByName(NetInstance *net, int *status, const char *host, uint16_t port,
                            NetAddressList *list, int *socket) {
    NetResolve(net, status, host, list);
    return NetConnect(net, status, list, port, socket);
}
inline int NetClose(NetInstance *, int) { return 1; }
// The return value stays 1 even when the stream is dry; only the byte count in *status tells, with
// 0 when Take hands out nothing.
inline int NetReceive(NetInstance *, int *status, int, char *buffer, int size) {
    *status = Take(buffer, size);
    return 1;
}
inline int NetSend(NetInstance *, int *status, int, const char *, int length) {
    *status = length;
    return 1;
}
inline int NetReceiveBuffer(NetInstance *, int *status, int, Buffer *buffer) {
    // Only the space behind write_pos is free: with a capacity of 100 and 30 bytes already
    // written, at most 70 are taken. write_pos and length then move by the same n and stay in
    // step.
    int room = buffer->capacity - static_cast<int>(buffer->write_pos - buffer->block);
    int n = Take(buffer->write_pos, room);
    buffer->write_pos += n;
    buffer->length += n;
    *status = n;
    return 1;
}
inline int NetSendBuffer(NetInstance *, int *status, int, Buffer *buffer) {
    *status = buffer->length;
    return 1;
}
inline int NetListen(NetInstance *, uint16_t) { return -1; }
inline int NetAccept(NetInstance *, int, uint32_t *) { return -1; }
inline int NetResolveSync(NetInstance *net, int *status, const char *host, NetAddressList *list) {
    return NetResolve(net, status, host, list) ? 1 : -1;
}
inline int NetHostName(NetInstance *, char *buffer) {
    std::strcpy(buffer, "localhost");
    return 1;
}
inline int NetDrain(NetInstance *, int) { return 0; }
inline int NetPeek(NetInstance *, int) { return Exhausted() ? 0 : 1; }
inline int NetReserved(NetInstance *, int) { return RC_FAIL; }

inline const API_Net kServerNet = {
    NetCreate,  NetDestroy,       NetConnect,    NetConnectByName, NetClose,   NetReceive,
    NetSend,    NetReceiveBuffer, NetSendBuffer, NetListen,        NetAccept,  NetResolveSync,
    NetResolve, NetHostName,      NetDrain,      NetPeek,          NetReserved};
inline NetInstance g_net = {&kServerNet, nullptr, nullptr, {}};

// ---- The user: every credentials question is answered at the next queue step

inline std::vector<DialogRequest *> g_questions;

// Only queues the question: no callback runs before DialogStep, so the caller has its request
// pointer by then. The request is freed by DialogRelease, or by RunLoads when it is still queued
// at the end of a run.
inline int DialogOpenWithArg(void *owner, void *context, const DialogCallbacks *callbacks,
                             DialogRequest **request, int *status, uint32_t flags,
                             intptr_t argument) {
    auto *r = static_cast<DialogRequest *>(MEM_Calloc(1, sizeof(DialogRequest)));
    if (!r) return RC_LOW_MEMORY;
    *r = {callbacks, flags, DIALOG_PENDING, owner, -1, context, status, argument};
    *request = r;
    *status = DIALOG_STATUS_QUEUED;
    g_questions.push_back(r);
    return 1;
}
inline int DialogOpen(void *owner, void *context, const DialogCallbacks *callbacks,
                      DialogRequest **request, int *status, uint32_t flags) {
    return DialogOpenWithArg(owner, context, callbacks, request, status, flags, 0);
}
inline int DialogFinish(void *, DialogRequest *, int *status) {
    *status = 1;
    return 1;
}
inline int DialogNop(void) { return 1; }
// Takes the request out of g_questions before freeing it; otherwise DialogStep would read freed
// memory and RunLoads would free it a second time. For a null request the Release callback does
// not run either.
inline void DialogRelease(void *context, DialogRequest *request) {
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
inline const API_Dialog kDialog = {DialogOpen, DialogOpenWithArg, DialogFinish, DialogNop,
                                   DialogRelease};

inline void DialogStep() {
    // A callback may open or release questions and so change g_questions, which would break a loop
    // over it. The copy also leaves questions opened during this step for the next one.
    std::vector<DialogRequest *> now = g_questions;
    for (DialogRequest *r : now) {
        bool still = false;
        // An earlier callback of this step may have released r, so the pointer is looked up among
        // the live questions before r is read. The state test then lets each question start only
        // once.
        for (DialogRequest *q : g_questions) still = still || q == r;
        if (!still || r->state != DIALOG_PENDING) continue;
        r->state = DIALOG_OPEN;
        // Copied out first, because Start gets the request and may release it; afterwards no field
        // of r is read.
        const DialogCallbacks *cb = r->callbacks;
        void *context = r->context;
        int *status = r->status;
        if (cb->Start(r->owner, context, r, &r->result, status) != 1) {
            *status = DIALOG_STATUS_DONE;
            cb->Finish(context, r, status, 1);
        }
    }
}

inline int AnswerBasic(void *, void *exchange, DialogRequest *, int *result, int *) {
    *result = 1;
    BASIC_AnswerDialog(static_cast<BasicExchange *>(exchange), 1, "user", "secret");
    return 1;
}
inline int AnswerDigest(void *, void *exchange, DialogRequest *, int *result, int *) {
    *result = 1;
    DIGEST_AnswerDialog(static_cast<DigestExchange *>(exchange), 1, "user", "secret");
    return 1;
}
inline void Destroy(void *) {}
inline const AuthDialogOps kBasicOps = {AnswerBasic, Destroy};
inline const AuthDialogOps kDigestOps = {AnswerDigest, Destroy};

// ---- The conductor's side of one load

struct Load {
    const API_URL *api = nullptr;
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

// Declared ahead because kRequest lists this function and its body in turn refers to kRequest.
inline int ReqDatasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **,
                       const API_Stream **, void **);
inline int ReqProgress(void *, const UrlProgress *) { return 1; }
inline int ReqStatus(void *, const char *) { return 1; }
inline int ReqComplete(void *request, int) {
    auto *load = static_cast<Load *>(request);
    fuzz::Check(!load->completed);
    load->completed = true;
    if (load->handle) load->api->FreeRequest(load->handle);
    load->handle = nullptr;
    return 1;
}
inline int ReqDocReady(void *, void *) { return 1; }
inline int ReqVisited(void *, void *, int) { return 1; }
inline int ReqProperty(void *, void *, const char *, const char *) { return 1; }
inline int ReqRedirect(void *request, UrlRequest *next, uint32_t flags) {
    auto *load = static_cast<Load *>(request);
    load->redirected = true;
    load->redirect = next->url;
    load->method = next->method ? next->method : "GET";
    // A load may be redirected more than once: the earlier copy is freed and the pointer cleared,
    // so that HDR_Copy starts from an empty list and the last redirect wins.
    HDR_Free(load->redirectHeaders);
    load->redirectHeaders = nullptr;
    HDR_Copy(next->headers, &load->redirectHeaders);
    load->redirectFlags = flags;
    // Comes last, after everything RunLoads needs is stored, since cancelling can lead to
    // ReqComplete, which frees the request and clears the handle.
    if (load->handle) load->api->CancelRequest(load->handle, nullptr);
    return 1;
}
inline int ReqWindow(void *, void **out) {
    *out = reinterpret_cast<void *>(0x1234);
    return 1;
}
inline int ReqLoad(void *, LoadRequest *, int32_t, void *, const API_Stream *, void *) {
    return RC_FAIL;
}
inline int ReqFind(void *, int, const void *, HandlerInfo **) { return RC_FAIL; }
inline const API_Request kRequest = {ReqDatasink, ReqProgress, ReqStatus,   ReqComplete,
                                     ReqDocReady, ReqVisited,  ReqProperty, ReqRedirect,
                                     ReqWindow,   ReqLoad,     ReqFind};

// The document sink, and the part sinks behind server push.
inline int SinkCreate(void *request, const API_Request *, void **instance) {
    *instance = request;
    return 1;
}
inline int SinkBegin(void *, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) {
    return 1;
}
inline int SinkWrite(void *, int32_t, Buffer *buffer, int *) {
    if (buffer->length) {
        // Touches the last byte the buffer claims to hold, so a memory checker can see a length
        // that runs past the block; volatile keeps the compiler from dropping the read. An empty
        // buffer has no last byte.
        volatile char last = buffer->read_pos[buffer->length - 1];
        (void)last;
    }
    // Write takes the buffer over, so it must be released here; kPartSink shares this function and
    // the rule.
    BUF_Release(buffer);
    return 1;
}
inline int SinkWriteFile(void *, const char *, int *) { return RC_FAIL; }
inline int SinkEnd(void *, int, int *) { return 1; }
inline const API_Stream kSink = {SinkCreate, SinkBegin, SinkWrite, SinkWriteFile, SinkEnd};

inline int PartBegin(void *instance, HeaderList *, HeaderList *, uint32_t, const BackTable *,
                     void *) {
    auto *load = static_cast<Load *>(instance);
    fuzz::Check(load->partsOpen == 0);
    load->partsOpen++;
    return 1;
}
inline int PartEnd(void *instance, int, int *) {
    static_cast<Load *>(instance)->partsOpen--;
    return 1;
}
// SinkCreate makes the request the instance and PartBegin casts it to Load, so the request passed
// to Create for a part has to be the Load.
inline const API_Stream kPartSink = {SinkCreate, PartBegin, SinkWrite, SinkWriteFile, PartEnd};
inline int PartDatasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage,
                        const API_Stream **stream, void **instance) {
    *stage = nullptr;
    *stream = &kPartSink;
    *instance = nullptr;
    return 1;
}
// Leaves the Load alone, because the end of a part is not the end of the load; ReqComplete would
// free the handle while further parts may follow.
inline int PartComplete(void *, int) { return 1; }
inline const API_Request kPartStage = {PartDatasink, nullptr, nullptr, PartComplete,
                                       nullptr,      nullptr, nullptr, nullptr,
                                       nullptr,      nullptr, nullptr};

inline int ReqDatasink(void *request, HeaderList *, HeaderList *response, Buffer *,
                       const API_Request **stage, const API_Stream **stream, void **instance) {
    auto *load = static_cast<Load *>(request);
    load->sinks++;
    const char *type = HDR_Get(response, 0, "Content-Type", nullptr);
    // Compares the 25 characters of the type and ignores what follows, so
    // "multipart/x-mixed-replace;boundary=x" matches too. Such a response goes through push with
    // kPartStage behind it; any other, or one without a type, goes straight to kSink.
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

// ---- Loads

// One URL handler's run over the server's stream: the first load and the
// re-issues it asks for (redirects, retries with credentials), at most 25,
// each run until it completes; loads of another scheme than `scheme` end the
// run. Every load must end (the stream runs dry at last) and close every
// part it opened. `services` are the request services the handler gets.
inline void RunLoads(const API_URL *api, const char *scheme, std::string url, std::string method,
                     HeaderList *headers, uint32_t flags, const std::vector<ParmEntry> &extra,
                     const API_Request *services = &kRequest) {
    for (int loads = 0; loads < 25; loads++) {
        Load load;
        load.api = api;
        UrlRequest request{};
        STR_CopyN(request.url, url.c_str(), sizeof request.url);
        request.method = &method[0];
        request.headers = headers;
        std::vector<ParmEntry> parms = {{API_ID_REQUEST, services, &load}};
        parms.insert(parms.end(), extra.begin(), extra.end());
        request.parms = parms.data();
        request.parm_count = static_cast<int>(parms.size());
        int rc = api->StartRequest(&request, flags | URL_NEW_THREAD, &load.handle);
        // The list stays the caller's, whatever the handler added to it.
        HDR_Free(request.headers);
        // The list has just been freed; clearing the pointer keeps the HDR_Free after the loop
        // from freeing it twice when a break follows.
        headers = nullptr;
        if (rc != 1) break;
        // Bounds the wait, so a handler that never completes fails the check below instead of
        // hanging the run.
        int steps = 0;
        while (!load.completed && steps++ < 200000) {
            if (THR_Schedule() == 0) DialogStep();
        }
        Check(load.completed);
        Check(load.partsOpen == 0);
        if (!load.redirected) {
            HDR_Free(load.redirectHeaders);
            break;
        }
        // Must come before url is overwritten, as a relative redirect is resolved against the
        // address of the load that has just ended. When resolving gives null, url becomes empty,
        // fails the scheme test below and ends the run.
        char *next = URL_Resolve(load.redirect.c_str(), url.c_str());
        url = next ? next : "";
        MEM_Free(next);
        method = load.method;
        // Ownership moves on: the list is freed after the next StartRequest, or after the loop if
        // that load is never started.
        headers = load.redirectHeaders;
        flags = load.redirectFlags | URL_FOLLOW_REDIRECTS;
        if (STR_CaseCompareN(url.c_str(), scheme, strlen(scheme)) != 0) break;
    }
    HDR_Free(headers);
    // Freed directly, not through DialogRelease, which would erase from g_questions under this
    // loop.
    for (DialogRequest *r : g_questions) MEM_Free(r);
    g_questions.clear();
}

// The server's stream for the next run, and the scheduler cleared.
inline void StartServer(Pieces *server) {
    // The pointer is borrowed, so the Pieces object must outlive the run. Clearing g_pending keeps
    // bytes left by the previous input out of this one; with them a failure could not be repeated
    // from its input alone.
    g_server = server;
    g_pending.clear();
    THR_Init();
}

}  // namespace fuzz
