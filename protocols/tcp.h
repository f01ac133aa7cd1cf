// The "tcp" net handler (Unix_TCP): non-blocking BSD stream sockets driven
// as cooperative-thread steps, the host cache, and the connection semaphore
// that limits how many connections are open at once. It is the bottom layer
// of every net chain; other layers reach it through its API_Net table.
#pragma once

#include <cstdint>

#include "include/api_net.h"
#include "include/api_options.h"
#include "include/handler.h"

// The handler's tables.
extern const API_Net TCP_NetApi;
extern const API_Options TCP_OptionsApi;
// GetHandlerInfo, FreeHandlerInfo, InitializeHandler, TerminateHandler of
// the static component's record "Unix_TCP".
extern const HandlerEntryTable TCP_HandlerEntry;

enum { TCP_HOST_CACHE_SIZE = 30, TCP_HOST_NAME_SIZE = 132, TCP_LOOKUP_NAME_SIZE = 256 };

// Reads `host` as four dot-separated decimal parts of one to three digits
// and at most 255 each. 1 with the address (network byte order) in *address;
// 0 when the host is not in that form. The host is not altered.
int TCP_ParseDottedQuad(const char *host, uint32_t *address);

// A new non-blocking, close-on-exec stream socket without lingering; -1 when
// socket() fails.
int TCP_NewSocket(void);

// Every connection that Connect opens holds one unit of the connection
// semaphore until Close gives it back. A connection that goes idle in the
// keep-alive pool gives its unit back early through this call, so idle
// connections never keep new ones from opening; 1 when the socket held a
// unit, else 0. The socket stays open.
int TCP_ReleaseUnit(int socket);

// Called with every descriptor that Close is about to close, so that a
// holder of descriptor numbers (the keep-alive pool) forgets it before the
// number can name another connection. One hook; NULL removes it.
using TCP_CloseHook = void (*)(int socket);
void TCP_SetCloseHook(TCP_CloseHook hook);

// Free units of the current connection semaphore (-1 before the handler is
// initialised): for the status pages and the tests.
int TCP_FreeUnits(void);

// The current socket timeout in seconds.
int TCP_SocketTimeout(void);

// Empties the host cache (the tests start from a known state).
void TCP_ResetHostCache(void);
// Number of gethostbyname() calls made by the handler so far.
long TCP_LookupCount(void);
