/*
 * Runs a one-line request over a network connection as a state machine: resolve, connect, send the
 * line, then pass what arrives to a data sink until the server closes. A caller creates the
 * request with NETREQ_New, gives it a line with NETREQ_SetLine, and only then calls NETREQ_Start,
 * because the send step measures the line. NETREQ_Step does one stage per call and returns the
 * next state. Success and failure both normally leave through kFinish, which closes the socket and
 * reports completion.
 */
#include "protocols/netrequest.h"

#include <cstring>

#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"

namespace {

// The numbers don't give the running order: the first data goes from kReceive (5) through
// kOpenSink (8) to kDeliver (6), later data straight to kDeliver.
enum State {
    kResolve = 0,
    kConnect = 1,
    kSend = 2,
    kReceive = 5,
    kDeliver = 6,
    kFinish = 7,
    kOpenSink = 8,
    kSuccess = 9,
};

// The step result is the same for every failure, so the specific code is kept in status, where the
// failure state picks it up for the sink.
int Fail(NetRequest *r, int code) {
    r->s.status = code;
    return RC_FAIL;
}

int NETREQ_Step(int state, void **data) {
    NetRequest *r = *static_cast<NetRequest **>(*data);
    const API_Net *net = r->net->api;
    // Looked at before every step, so a cancel replaces whatever state was due and takes the
    // failure path.
    if (SIMPLE_TakeCancel(&r->s)) state = -1;
    switch (state) {
    case kResolve:
        SIMPLE_StatusText(&r->s, MSG_GetString(MSG_RESOLVING_HOST));
        // A call refused outright is a failure too, never a success.
        if (net->Resolve(r->net, &r->s.last, r->host, &r->addresses) == 0)
            return Fail(r, RC_DNS_FAILURE);
        return kConnect;
    case kConnect:
        // Network calls report their outcome through r->s.last, so each result is judged at the
        // start of the state that follows the call.
        if (r->s.last == -1) return Fail(r, RC_DNS_FAILURE);
        SIMPLE_StatusText(&r->s, MSG_GetString(MSG_CONNECTING_TO_SERVER));
        r->addresses.host = r->host;
        if (net->Connect(r->net, &r->s.last, &r->addresses, r->port, &r->socket) != 1)
            return Fail(r, RC_CONNECT_FAILURE);
        return kSend;
    case kSend:
        if (r->s.last == -1 || r->socket < 0) {
            SIMPLE_ConnectFailure(&r->s, r->net, &r->addresses, r->host, r->port);
            return Fail(r, RC_CONNECT_FAILURE);
        }
        SIMPLE_StatusText(&r->s, MSG_GetString(r->finger ? MSG_RECEIVING_REQUESTED_DATA
                                                         : MSG_RECEIVING_REQUESTED_FILE));
        if (net->Send(r->net, &r->s.last, r->socket, r->line, int(strlen(r->line))) != 1)
            return Fail(r, RC_NETWORK_ERROR);
        return kReceive;
    case kReceive:
        // Reading until the server closes the connection.
        if (r->s.last == -1) return Fail(r, RC_NETWORK_ERROR);
        if (net->Peek(r->net, r->socket) == 0) return kSuccess;
        // NETREQ_Start supplies the first buffer; kDeliver gives it away, so later rounds fetch
        // another from the pool.
        if (!r->buffer && !(r->buffer = BUFPOOL_Get(r->pool))) return Fail(r, RC_LOW_MEMORY);
        if (net->ReceiveBuffer(r->net, &r->s.last, r->socket, r->buffer) != 1)
            return Fail(r, RC_NETWORK_ERROR);
        return r->s.sink ? kDeliver : kOpenSink;
    case kOpenSink: {
        if (r->s.last == -1) return Fail(r, RC_NETWORK_ERROR);
        // Closed without a byte: nothing to show.
        if (r->s.last == 0) return kSuccess;
        int rc = SIMPLE_OpenDatasink(&r->s, r->headers, r->buffer, r->flags);
        if (rc < 0) return Fail(r, rc);
        return kDeliver;
    }
    case kDeliver: {
        if (r->s.last == -1) return Fail(r, RC_NETWORK_ERROR);
        // An empty buffer is a normal end only if last is 0; with any other result it counts as a
        // network error.
        if (!r->buffer || BUF_Length(r->buffer) == 0) {
            if (r->buffer) BUF_Reset(r->buffer, 0);
            if (r->s.last == 0) return kSuccess;
            return Fail(r, RC_NETWORK_ERROR);
        }
        Buffer *b = r->buffer;
        // Cleared before the write, so neither kFinish nor NETREQ_Free releases the buffer again,
        // even when the write fails.
        r->buffer = nullptr;
        // Must be read before bytes grows. Chunks of 100 and 50 bytes go out at offsets 0 and 100
        // for finger, and both at 0 otherwise.
        int32_t offset = r->finger ? r->s.bytes : 0;
        r->s.bytes += BUF_Length(b);
        SIMPLE_ReportProgress(&r->s, r->s.last);
        int rc = SIMPLE_WriteDatasink(&r->s, offset, b);
        if (rc != 1) return Fail(r, rc);
        r->s.last = 0;
        return kReceive;
    }
    case kSuccess:
        SIMPLE_EndSuccess(&r->s);
        return kFinish;
    case kFinish:
        SIMPLE_StatusText(&r->s, MSG_GetString(MSG_LOGGING_OUT));
        // kFinish is also reached by failures before a connection exists, when the socket is still
        // -1.
        if (r->socket != -1) net->Close(r->net, r->socket);
        r->socket = -1;
        if (r->buffer) {
            BUF_Release(r->buffer);
            r->buffer = nullptr;
        }
        // Complete may free the request: nothing of it is touched afterwards.
        SIMPLE_Complete(&r->s);
        return THR_FINISHED;
    case -1:
        if (!SIMPLE_StartFailure(&r->s)) return THR_FINISHED;
        SIMPLE_EndDatasink(&r->s, r->s.status);
        return kFinish;
    default:
        return Fail(r, RC_FAIL);
    }
}

}  // namespace

// Leaves *out NULL on every failure. If several entries carry API_ID_NET the last one counts, and
// its context is preferred over its table.
int NETREQ_New(const char *url, const char *host, int port, uint32_t flags, const ParmEntry *parms,
               int count, BufferPool *pool, NetRequest **out) {
    *out = nullptr;
    NetInstance *net = nullptr;
    for (int i = 0; parms && i < count; i++)
        if (parms[i].id == API_ID_NET)
            net = static_cast<NetInstance *>(parms[i].context ? parms[i].context
                                                              : const_cast<void *>(parms[i].table));
    auto *r = static_cast<NetRequest *>(MEM_Calloc(1, sizeof(NetRequest)));
    if (!r) return RC_LOW_MEMORY;
    // Nothing but the structure itself is owned yet, so a plain MEM_Free is enough; later failures
    // need NETREQ_Free.
    if (SIMPLE_FindRequestApi(&r->s, parms, count) != 1 || !net || !net->api) {
        MEM_Free(r);
        return RC_MISSING_REQUEST_API;
    }
    r->net = net;
    r->pool = pool;
    r->port = uint16_t(port);
    r->flags = flags;
    // The zero from MEM_Calloc would pass for an open socket and be closed in kFinish.
    r->socket = -1;
    r->s.expected = -1;
    r->host = STR_Dup(host);
    if (!r->host || HDR_Add(&r->headers, "X-URL", url, -1) != 1) {
        NETREQ_Free(r);
        return RC_LOW_MEMORY;
    }
    *out = r;
    return 1;
}

void NETREQ_Free(NetRequest *r) {
    if (!r) return;
    MEM_Free(r->host);
    MEM_Free(r->line);
    if (r->buffer) BUF_Release(r->buffer);
    HDR_Free(r->headers);
    MEM_Free(r);
}

// Stores a copy with CR LF and a NUL, 3 bytes more than the text: "abc" takes 6. The old line is
// freed only once the new one is complete, so running out of memory leaves it in place.
int NETREQ_SetLine(NetRequest *r, const char *text) {
    size_t n = strlen(text);
    auto *line = static_cast<char *>(MEM_Alloc(n + 3));
    if (!line) return RC_LOW_MEMORY;
    memcpy(line, text, n);
    memcpy(line + n, "\r\n", 3);
    MEM_Free(r->line);
    r->line = line;
    return 1;
}

// The buffer is fetched before any step runs, so a shortage shows up as a return value here. If
// the second allocation fails, the buffer stays with the request for NETREQ_Free to release.
int NETREQ_Start(NetRequest *r, uint32_t flags) {
    if (!r->buffer && !(r->buffer = BUFPOOL_Get(r->pool))) return RC_LOW_MEMORY;
    // The step function gets a separately allocated cell holding the request pointer, which is why
    // it dereferences its data twice.
    auto *data = static_cast<NetRequest **>(MEM_Alloc(sizeof(NetRequest *)));
    if (!data) return RC_LOW_MEMORY;
    *data = r;
    return SIMPLE_StartStep(&r->s, NETREQ_Step, data, flags);
}

int NETREQ_FreeRequest(void *request) {
    if (!request) return RC_BAD_ARGUMENT;
    NETREQ_Free(static_cast<NetRequest *>(request));
    return 1;
}
