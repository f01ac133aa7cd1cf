// The "http" URL handler: HTTP/1.0 requests over the request's net chain,
// with proxies, keep-alive, the authentication hooks, redirects and the
// hand-over of the body to the data sink the conductor chooses. The https
// handler runs its requests through this one.
#pragma once

#include <cstdint>

#include "include/api_options.h"
#include "include/api_url.h"
#include "include/handler.h"
#include "runtime/url.h"

struct ConnPoolSlot;

extern const API_URL HTTP_UrlApi;
extern const API_Options HTTP_OptionsApi;
// The static component's record "HTTP". InitializeHandler takes the pair
// {BufferPool *, 0} as its argument.
extern const HandlerEntryTable HTTP_HandlerEntry;

// Splits a URL the way requests are addressed: host (%-decoded, a new
// string), port (default_port when none is given) and path (a new string,
// "/" when none; under URL_ADDRESSES_PROXY without its leading '/', so that
// a proxy receives the whole URL). 1, -1 without a ':' or a host, -3 out of
// memory.
int HTTP_ParseUrl(const Url &url, int default_port, uint32_t flags, char **host, int *port,
                  char **path);

// The handler's keep-alive pool (NULL before InitializeHandler): for the
// status pages and the tests.
ConnPoolSlot *HTTP_KeepAlivePool(void);

// Most redirects one load follows; the count travels with the redirected
// request in an internal header that is never sent.
enum { HTTP_MAX_REDIRECTS = 20 };
// Longest response header line and most header lines a response may carry;
// beyond them the response counts as broken.
enum { HTTP_MAX_LINE = 16384, HTTP_MAX_HEADERS = 256 };
