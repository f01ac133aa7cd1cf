// The disk cache component: the "dcache" URL handler, which serves a
// document from a local file (a cached copy, a read-only copy of an
// additional index, or a file behind a URL-prefix alias), and the
// authentication handler of category 4 that validates cached copies.
#pragma once

#include "include/api_url.h"
#include "include/handler.h"

extern const API_URL DCACHE_UrlApi;

// Stores the component's entry table; 1, -1 for a NULL pointer.
int DCACHE_GetComponentEntryPoints(const ComponentEntryTable **out);

// The size of one buffer of the pool the URL handler was given; 0 before
// it was initialised.
int DCACHE_PoolBufferSize(void);
