// The "ssl" net handler: stacked over "tcp" (or "socks") for https
// requests. Connect runs the SSL handshake after the lower connect, one
// engine step per scheduler pass; Send and Receive move application data
// through the engine's records; the engine's socket hooks read and write
// exactly n bytes through the lower instance. Everything runs as steps on
// the caller's cooperative thread.
#pragma once

#include "include/api_net.h"
#include "include/handler.h"

extern const API_Net SSLNET_NetApi;

// The SSL component's entry function, for the conductor: stores the
// component's table; 1, RC_FAIL for a NULL argument.
int SSLCOMP_GetEntryPoints(const ComponentEntryTable **out);
