// The disk-cache writer and validation hook. The writer is a data sink put
// in front of the real one: it copies every byte into a new cache file and
// enters the file into the index when the transfer has ended whole. The
// hook (API_Auth, category 4) tells the HTTP handler whether the cached
// copy may be used without asking the server and, after a response, whether
// the copy is still current; it adds If-Modified-Since by the verify policy.
#pragma once

#include <cstdint>

#include "include/api_auth.h"
#include "include/api_stream.h"

struct HeaderList;

const API_Stream *DCACHE_GetWriterApi(void);
extern const API_Auth DCACHE_AuthApi;

enum { DCACHE_CHECK_PREPARE = 1, DCACHE_CHECK_RESPONSE = 2 };

// Whether the cached copy of the URL serves the request (prepare mode,
// request headers) or is still current (response mode, response headers);
// `flags` are the request's handler flags (0x20 reload, 0x40 trusted). 1
// use the copy, -1 go to the network.
int DCACHE_CheckEntry(const char *url, HeaderList *headers, int mode, uint32_t flags);
