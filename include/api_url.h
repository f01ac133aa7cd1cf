// API_URL (0x2005): a URL handler, found by scheme. The conductor starts a
// request with StartRequest and keeps the handler's per-request object.
#pragma once

#include <cstdint>

#include "include/handler.h"
#include "include/load_request.h"

struct HeaderList;

// What a URL handler receives in StartRequest. Built on the conductor's
// stack: the handler copies what it needs before StartRequest returns, and
// takes over nothing but the header list (which the conductor keeps with
// the request record).
struct UrlRequest {
    char url[1024];  // normalised, without fragment
    char *method;
    ObjectInfo *extra;    // copy of the load's extra record, or NULL
    HeaderList *headers;  // the request header list
    int32_t reserved;     // 0
    ParmEntry *parms;     // the per-request parameter list
    int32_t parm_count;
    int32_t attr_count;
    char **attr_names;
    char **attr_values;
};

// StartRequest flags.
enum UrlFlags : uint32_t {
    URL_NEW_THREAD = 0x001,        // run on a new thread, else push a step
    URL_FOLLOW_REDIRECTS = 0x002,  // follow 300 to 302
    URL_DELIVER_ERRORS = 0x004,    // responses of 400 and above as documents
    URL_ADDRESSES_PROXY = 0x008,   // the URL already addresses an HTTP proxy
    URL_FROM_DISK_CACHE = 0x010,
    URL_RELOAD = 0x020,
    URL_FLAG_0x040 = 0x040,
    URL_USE_X_URL = 0x100,  // the document URL is the "X-URL" header
    URL_NO_PROXY = 0x200,
};

// Progress of a request: expected total (-1 unknown), bytes so far, status.
struct UrlProgress {
    int32_t total;
    int32_t done;
    int32_t status;
};

struct API_URL {
    // Starts the request; *out gets the handler's request object, owned by
    // the handler until FreeRequest. 1 started, 2 handed to another
    // handler, or a negative code (-10 parameter list lacks the request
    // services or the net chain). Without URL_NEW_THREAD the request's
    // step is pushed on the thread whose step is running, so such a call
    // needs a running cooperative step; outside one it answers
    // RC_WRONG_STATE and nothing starts.
    int (*StartRequest)(UrlRequest *request, uint32_t flags, void **out);
    // Non-zero once the request has finished.
    int (*IsDone)(void *request);
    // Seconds between progress reports; 1, -2 bad argument.
    int (*SetProgressInterval)(void *request, int seconds);
    // Fills *out; 1, -2 (or -1) for a missing argument.
    int (*GetProgress)(void *request, UrlProgress *out);
    // Aborts the request's thread; *out (optional) gets the progress with
    // status -5. 1, -2 for NULL (some handlers answer -5).
    int (*CancelRequest)(void *request, UrlProgress *out);
    // Frees the request object and everything it owns; 1, -2 for NULL.
    int (*FreeRequest)(void *request);
};
