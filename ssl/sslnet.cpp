// The "ssl" net handler and the SSL component.
#include "ssl/sslnet.h"

#include <cstring>

#include "runtime/handlerinfo.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/netlayer.h"
#include "runtime/thread.h"
#include "runtime/url.h"
#include "ssl/ssl_engine.h"
#include "ssl/sslcert.h"

namespace {

enum { kCacheSize = 32 };

// The state a step is called in when its thread is aborted.
enum { kAborted = -1 };

// The instance's data word is its engine connection (null until a connect
// step makes one); the connection's user data is this context.
struct ConnectionContext {
    NetInstance *net;
};

SslConnection *ConnectionOf(NetInstance *net) {
    return net ? static_cast<SslConnection *>(net->data) : nullptr;
}

// Releases the instance's connection and its context.
void Release(NetInstance *net) {
    SslConnection *c = ConnectionOf(net);
    if (!c) return;
    MEM_Free(SSL_GetUserData(c));
    SSL_Destroy(c);
    net->data = nullptr;
}

// ---- Where the engine's answers and the conductor's codes meet --------------
// Nothing else turns one into the other: an engine answer never reaches the
// caller's status word, nor a conductor code the engine's I/O status word.

// A receive's or send's count for the caller's status word: a failed engine
// call is RC_FAIL (why it failed stays in the engine's text).
int CallerCount(SslStatus status, int count) {
    return status == SslStatus::Failed ? int(RC_FAIL) : count;
}

// The lower handler's status of a transfer for the engine's I/O status word:
// the bytes moved, or SSL_IO_FAILED whatever code the lower handler failed with.
int EngineIOStatus(int lower_status) { return lower_status < 0 ? SSL_IO_FAILED : lower_status; }

// ---- Socket hooks: exactly n bytes through the lower instance -------------

struct SocketTask {
    NetInstance *lower;
    int socket;
    unsigned char *buffer;
    int n;
    int *engine_status;  // the connection's I/O status word
    int done;            // bytes moved so far
    int lower_status;
};

enum { kMoved = 2 };

// An aborted socket step leaves the engine alone: the steps below it end
// without another engine call.
int SocketReadStep(int state, void **data) {
    auto *t = static_cast<SocketTask *>(*data);
    if (state == kAborted || !t) return THR_FINISHED;
    if (state == kMoved) {
        if (EngineIOStatus(t->lower_status) == SSL_IO_FAILED) {
            *t->engine_status = SSL_IO_FAILED;
            return THR_FINISHED;
        }
        if (t->lower_status == 0) {
            // The peer closed: a short count, so that a close inside a
            // header is no clean end of the stream.
            *t->engine_status = t->done;
            return THR_FINISHED;
        }
        t->done += t->lower_status;
        if (t->done >= t->n) {
            *t->engine_status = t->n;
            return THR_FINISHED;
        }
    }
    t->lower_status = RC_FAIL;
    if (t->lower->api->Receive(t->lower, &t->lower_status, t->socket,
                               reinterpret_cast<char *>(t->buffer) + t->done,
                               t->n - t->done) != 1) {
        *t->engine_status = SSL_IO_FAILED;
        return THR_FINISHED;
    }
    return kMoved;
}

int SocketWriteStep(int state, void **data) {
    auto *t = static_cast<SocketTask *>(*data);
    if (state == kAborted || !t) return THR_FINISHED;
    if (state == kMoved) {
        // The lower send sends everything or fails.
        *t->engine_status = EngineIOStatus(t->lower_status);
        return THR_FINISHED;
    }
    t->lower_status = RC_FAIL;
    if (t->lower->api->Send(t->lower, &t->lower_status, t->socket,
                            reinterpret_cast<const char *>(t->buffer), t->n) != 1) {
        *t->engine_status = SSL_IO_FAILED;
        return THR_FINISHED;
    }
    return kMoved;
}

void PushSocketTask(ThreadStep step, int *status, int socket, unsigned char *buffer, int n,
                    void *user) {
    auto *context = static_cast<ConnectionContext *>(user);
    auto *t = static_cast<SocketTask *>(MEM_Calloc(1, sizeof(SocketTask)));
    if (!t || !context || !context->net || !context->net->lower) {
        MEM_Free(t);
        *status = SSL_IO_FAILED;
        return;
    }
    t->lower = context->net->lower;
    t->socket = socket;
    t->buffer = buffer;
    t->n = n;
    t->engine_status = status;
    if (THR_PushStep(step, t) != 1) *status = SSL_IO_FAILED;
}

void SocketRead(int *status, int socket, unsigned char *buffer, int n, void *user) {
    PushSocketTask(SocketReadStep, status, socket, buffer, n, user);
}

void SocketWrite(int *status, int socket, unsigned char *buffer, int n, void *user) {
    PushSocketTask(SocketWriteStep, status, socket, buffer, n, user);
}

// ---- Connect ----------------------------------------------------------------

struct ConnectTask {
    NetInstance *net;
    int *status;
    NetAddressList *list;
    uint16_t port;
    int *socket;
    int by_name;
    const char *host;
};

enum { kHandshake = 1 };

// Why the connect failed: a refused certificate's refusal, which names the
// certificate, else the first line of the engine's text.
void KeepReason(NetInstance *net, const SslConnection *c) {
    const char *refusal = SSL_GetRefusal(c);
    const char *text = refusal ? refusal : SSL_GetLastError();
    size_t length = text ? strcspn(text, "\r\n") : 0;
    if (length >= sizeof net->reason) length = sizeof net->reason - 1;
    if (length) memcpy(net->reason, text, length);
    net->reason[length] = '\0';
}

int ConnectFail(ConnectTask *t) {
    if (t && t->status) *t->status = RC_FAIL;
    return THR_FINISHED;
}

int ConnectStep(int state, void **data) {
    auto *t = static_cast<ConnectTask *>(*data);
    if (!t || state == kAborted || (state != 0 && *t->status < 0)) return ConnectFail(t);
    NetInstance *net = t->net;
    NetInstance *lower = net->lower;
    if (state == 0) {
        Release(net);
        net->reason[0] = '\0';
        int rc = t->by_name ? lower->api->ConnectByName(lower, t->status, t->host, t->port, t->list,
                                                        t->socket)
                            : lower->api->Connect(lower, t->status, t->list, t->port, t->socket);
        if (rc != 1) return ConnectFail(t);
        return kHandshake;
    }
    if (state != kHandshake) return ConnectFail(t);
    SslConnection *c = ConnectionOf(net);
    if (!c) {
        auto *context = static_cast<ConnectionContext *>(MEM_Calloc(1, sizeof(ConnectionContext)));
        c = context ? SSL_New() : nullptr;
        if (!c) {
            MEM_Free(context);
            return ConnectFail(t);
        }
        context->net = net;
        // The host is the session-cache key and what the certificate must name.
        if (t->list->host) SSL_SetServerName(c, t->list->host, t->port);
        SSL_SetSocket(c, *t->socket);
        SSL_SetUserData(c, context);
        net->data = c;
    }
    // The engine's error text is the last failure's: emptied first, it says
    // only what this step found.
    SSL_SetLastError("%s", "");
    switch (SSL_Step(c)) {
    case SslStatus::Done:
        return THR_FINISHED;
    case SslStatus::Again:
        return kHandshake;
    case SslStatus::Failed:
        break;
    }
    KeepReason(net, c);
    return ConnectFail(t);
}

int StartConnect(NetInstance *net, int *status, const char *host, NetAddressList *list,
                 uint16_t port, int *socket, int by_name) {
    if (!net || !status || !list || !socket || !net->lower) return RC_BAD_ARGUMENT;
    auto *t = static_cast<ConnectTask *>(MEM_Calloc(1, sizeof(ConnectTask)));
    if (!t) return RC_LOW_MEMORY;
    if (by_name) list->host = host;
    t->net = net;
    t->status = status;
    t->list = list;
    t->port = port ? port : uint16_t(URL_DefaultPort("https"));
    t->socket = socket;
    t->by_name = by_name;
    t->host = host;
    return THR_PushStep(ConnectStep, t);
}

// ---- Receive and send -------------------------------------------------------

struct TransferTask {
    SslConnection *c;
    unsigned char *data;
    int length;
    int *count;
    Buffer *buffer;  // a ReceiveBuffer's node, extended by the count
};

int ReceiveStep(int state, void **data) {
    auto *t = static_cast<TransferTask *>(*data);
    if (!t || state == kAborted) {
        if (t) *t->count = RC_FAIL;
        return THR_FINISHED;
    }
    SslStatus status = SslStatus::Failed;
    int n = SSL_Recv(&status, t->c, t->data, t->length);
    if (status == SslStatus::Again) return 0;
    // A record that failed its check is no end of the data: RC_FAIL, not 0.
    *t->count = CallerCount(status, n);
    if (status == SslStatus::Done && t->buffer && n > 0)
        BUF_SetLength(t->buffer, BUF_Length(t->buffer) + n);
    return THR_FINISHED;
}

int SendStep(int state, void **data) {
    auto *t = static_cast<TransferTask *>(*data);
    if (!t || state == kAborted) {
        if (t) *t->count = RC_FAIL;
        return THR_FINISHED;
    }
    SslStatus status = SslStatus::Failed;
    int n = SSL_Send(&status, t->c, t->data, t->length);
    if (status == SslStatus::Again) return 0;
    *t->count = CallerCount(status, n);
    return THR_FINISHED;
}

int PushTransfer(NetInstance *net, int *status, unsigned char *data, int length, Buffer *buffer,
                 ThreadStep step) {
    SslConnection *c = ConnectionOf(net);
    if (!c) {
        *status = RC_FAIL;
        return RC_WRONG_STATE;
    }
    auto *t = static_cast<TransferTask *>(MEM_Calloc(1, sizeof(TransferTask)));
    if (!t) {
        *status = RC_FAIL;
        return RC_LOW_MEMORY;
    }
    t->c = c;
    t->data = data;
    t->length = length;
    t->count = status;
    t->buffer = buffer;
    return THR_PushStep(step, t);
}

// ---- API_Net ------------------------------------------------------------------

NetInstance *SSLNET_Create(NetInstance *lower, void *) {
    auto *net = static_cast<NetInstance *>(MEM_Calloc(1, sizeof(NetInstance)));
    if (!net) return nullptr;
    net->api = &SSLNET_NetApi;
    net->lower = lower;
    return net;
}

int SSLNET_Destroy(NetInstance *net) {
    if (!net) return RC_BAD_ARGUMENT;
    Release(net);
    MEM_Free(net);
    return 1;
}

int SSLNET_Connect(NetInstance *net, int *status, NetAddressList *list, uint16_t port,
                   int *socket) {
    return StartConnect(net, status, nullptr, list, port, socket, 0);
}

int SSLNET_ConnectByName(NetInstance *net, int *status, const char *host, uint16_t port,
                         NetAddressList *list, int *socket) {
    if (!host) return RC_BAD_ARGUMENT;
    return StartConnect(net, status, host, list, port, socket, 1);
}

int SSLNET_Close(NetInstance *net, int socket) {
    if (!net) return RC_BAD_ARGUMENT;
    if (net->lower) net->lower->api->Close(net->lower, socket);
    Release(net);
    return 1;
}

int SSLNET_Receive(NetInstance *net, int *status, int socket, char *buffer, int size) {
    (void)socket;
    if (!net || !status || !buffer || size <= 0) {
        if (status) *status = RC_FAIL;
        return RC_BAD_ARGUMENT;
    }
    return PushTransfer(net, status, reinterpret_cast<unsigned char *>(buffer), size, nullptr,
                        ReceiveStep);
}

int SSLNET_Send(NetInstance *net, int *status, int socket, const char *data, int length) {
    (void)socket;
    if (!net || !status || !data || length <= 0) {
        if (status) *status = RC_FAIL;
        return RC_BAD_ARGUMENT;
    }
    return PushTransfer(net, status, reinterpret_cast<unsigned char *>(const_cast<char *>(data)),
                        length, nullptr, SendStep);
}

int SSLNET_ReceiveBuffer(NetInstance *net, int *status, int socket, Buffer *buffer) {
    (void)socket;
    if (!net || !status || !buffer) return RC_BAD_ARGUMENT;
    if (BUF_Space(buffer) <= 0) {
        *status = RC_FAIL;
        return RC_BAD_ARGUMENT;
    }
    return PushTransfer(net, status, reinterpret_cast<unsigned char *>(BUF_WritePtr(buffer)),
                        BUF_Space(buffer), buffer, ReceiveStep);
}

int SSLNET_SendBuffer(NetInstance *net, int *status, int socket, Buffer *buffer) {
    (void)socket;
    if (!net || !status || !buffer) return RC_BAD_ARGUMENT;
    if (BUF_Length(buffer) <= 0) {
        *status = RC_FAIL;
        return RC_BAD_ARGUMENT;
    }
    return PushTransfer(net, status, reinterpret_cast<unsigned char *>(BUF_ReadPtr(buffer)),
                        BUF_Length(buffer), nullptr, SendStep);
}

// Decrypted bytes still held count as input waiting.
int SSLNET_Peek(NetInstance *net, int socket) {
    if (SSL_Pending(ConnectionOf(net))) return 1;
    NetInstance *l = NETLAYER_Lower(net);
    return l ? l->api->Peek(l, socket) : 0;
}

// ---- The component ----------------------------------------------------------

const HandlerVersion kVersion = {3, 0, 0, 0, 0, 1};
const char kDate[] = "Sep  4 1996";

int GetComponentInfo(ComponentInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    HINFO_FillComponent(info, kVersion, kDate);
    return 1;
}

int GetHandlerCount(void) { return 1; }

int GetHandlerInfo(int index, HandlerInfo *info) {
    if (index != 0 || !info) return RC_BAD_ARGUMENT;
    const ApiEntry apis[] = {{API_ID_NET, &SSLNET_NetApi}};
    if (HINFO_SetKeyed(info, HANDLER_NET, CRITERIA_NET, "ssl", apis, 1) != 1) return RC_LOW_MEMORY;
    HINFO_FillIdentity(info, "SSL", HINFO_COPYRIGHT, kVersion, kDate);
    return 1;
}

int FreeHandlerInfo(int, HandlerInfo *info) {
    if (info && info->criteria_form == CRITERIA_NET) HINFO_FreeKeyed(info);
    return 1;
}

// The store reads the SSL_* variables; what it finds does not stop the
// handler (a store without a root or a database refuses every server).
int InitializeHandler(int, void *, ServiceList services, int count) {
    if (count > 0 && !services) return RC_BAD_ARGUMENT;
    SSLCERT_Setup(nullptr, nullptr, nullptr, nullptr, nullptr);
    SSL_SetIOHooks(SocketRead, SocketWrite);
    // Without a session cache every handshake is a full one.
    (void)SSL_Init(kCacheSize);
    return 1;
}

int TerminateHandler(int, int) {
    SSL_CleanUp();
    return 1;
}

int TerminateComponent(void) { return 1; }

const ComponentEntryTable kComponent = {
    GetComponentInfo,  GetHandlerCount,  GetHandlerInfo,     FreeHandlerInfo,
    InitializeHandler, TerminateHandler, TerminateComponent,
};

}  // namespace

// What the SSL layer adds nothing to goes to the layer below (NETLAYER_).
const API_Net SSLNET_NetApi = {
    SSLNET_Create,       SSLNET_Destroy,
    SSLNET_Connect,      SSLNET_ConnectByName,
    SSLNET_Close,        SSLNET_Receive,
    SSLNET_Send,         SSLNET_ReceiveBuffer,
    SSLNET_SendBuffer,   NETLAYER_Listen,
    NETLAYER_Accept,     NETLAYER_ResolveSync,
    NETLAYER_Resolve,    NETLAYER_GetLocalHostName,
    NETLAYER_Drain,      SSLNET_Peek,
    NETLAYER_Reserved16,
};

int SSLCOMP_GetEntryPoints(const ComponentEntryTable **out) {
    if (!out) return RC_FAIL;
    *out = &kComponent;
    return 1;
}
