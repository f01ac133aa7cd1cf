// The network request machine that gopher: and finger: share: resolve,
// connect, send one line, and stream the answer into a data sink until the
// server closes the connection.
#pragma once

#include <cstdint>

#include "include/api_net.h"
#include "protocols/simpleurl.h"

struct Buffer;
struct BufferPool;
struct HeaderList;

struct NetRequest {
    SimpleRequest s;  // s.last is the net status word; expected size stays -1
    char *host;
    uint16_t port;
    char *line;  // sent as it is, ending in CR LF
    uint32_t flags;
    Buffer *buffer;
    BufferPool *pool;
    HeaderList *headers;  // "X-URL", "Content-Type" and perhaps "Content-Encoding"
    NetInstance *net;
    NetAddressList addresses;
    int socket;
    int finger;  // finger's wording and write offsets
};

// A new request for the URL with the tables of the parameter list and the
// header "X-URL". 1; -3 out of memory; -10 without the net chain or the
// request services.
int NETREQ_New(const char *url, const char *host, int port, uint32_t flags, const ParmEntry *parms,
               int count, BufferPool *pool, NetRequest **out);
// Frees the request (the socket is the final step's to close).
void NETREQ_Free(NetRequest *r);
// Sets the line: the text and CR LF. 1, -3.
int NETREQ_SetLine(NetRequest *r, const char *text);
// Starts the machine on a new thread (flags bit 0) or the current one. 1,
// -3, or RC_WRONG_STATE without the flag outside a cooperative step (the
// request is then the caller's to free).
int NETREQ_Start(NetRequest *r, uint32_t flags);
// FreeRequest of both handlers.
int NETREQ_FreeRequest(void *request);
