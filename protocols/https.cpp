/*
 * Serves https requests by lending them to the http handler. HTTPS_StartRequest puts a rewritten
 * URL in request->url for the length of one http StartRequest call, then restores the original,
 * which also travels in the X-URL header. The handle passed back through out comes from the http
 * handler, so the remaining request calls forward to HTTP_UrlApi unchanged.
 */
#include "protocols/https.h"

#include <cstdio>
#include <cstring>

#include "protocols/handler_common.h"
#include "protocols/http.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

// Set on the first start; only HTTPS_StartRequest goes through it.
const API_URL *g_http = nullptr;

int HTTPS_StartRequest(UrlRequest *request, uint32_t flags, void **out) {
    if (!request || !out) return RC_BAD_ARGUMENT;
    if (!g_http) g_http = &HTTP_UrlApi;
    // The string calls below need a terminator even if the caller filled the whole buffer.
    request->url[sizeof request->url - 1] = '\0';
    char *host = nullptr;
    char *path = nullptr;
    int port = 0;
    int rc = HTTP_ParseUrl(Url(request->url), URL_DefaultPort("https"), flags, &host, &port, &path);
    if (rc != 1) return rc;
    size_t size = strlen(host) + strlen(path) + 32;
    auto *rewritten = static_cast<char *>(MEM_Alloc(size));
    char *original = STR_Dup(request->url);
    if (!rewritten || !original) {
        MEM_Free(host);
        MEM_Free(path);
        MEM_Free(rewritten);
        MEM_Free(original);
        return RC_LOW_MEMORY;
    }
    snprintf(rewritten, size, path[0] == '/' ? "http://%s:%d%s" : "http://%s:%d/%s", host, port,
             path);
    MEM_Free(host);
    MEM_Free(path);
    // An X-URL the request already carries is kept.
    if (!HDR_Get(request->headers, 0, "X-URL", nullptr)) {
        int added = request->headers ? HDR_Insert(&request->headers, "X-URL", original, -1)
                                     : HDR_Add(&request->headers, "X-URL", original, -1);
        // request->url is still untouched here, so this exit has nothing to restore.
        if (added != 1) {
            MEM_Free(rewritten);
            MEM_Free(original);
            return added == RC_LOW_MEMORY ? RC_LOW_MEMORY : RC_FAIL;
        }
    }
    // The http handler reads the URL during the call only. The rewritten
    // URL names the port, so it may not fit where the original did: it is
    // refused then, never cut.
    rc = URL_CopyWhole(request->url, rewritten)
             ? g_http->StartRequest(request, flags | URL_USE_X_URL | URL_NO_PROXY, out)
             : RC_URL_TOO_LONG;
    if (!URL_CopyWhole(request->url, original)) rc = RC_URL_TOO_LONG;  // it fitted before
    MEM_Free(rewritten);
    MEM_Free(original);
    return rc;
}

int HTTPS_IsDone(void *request) { return HTTP_UrlApi.IsDone(request); }
int HTTPS_SetProgressInterval(void *request, int seconds) {
    return HTTP_UrlApi.SetProgressInterval(request, seconds);
}
int HTTPS_GetProgress(void *request, UrlProgress *out) {
    return HTTP_UrlApi.GetProgress(request, out);
}
int HTTPS_CancelRequest(void *request, UrlProgress *out) {
    return HTTP_UrlApi.CancelRequest(request, out);
}
int HTTPS_FreeRequest(void *request) { return HTTP_UrlApi.FreeRequest(request); }

int HTTPS_GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_URL, &HTTPS_UrlApi}};
    return PROTO_KeyedHandlerInfo(info, HANDLER_URL, CRITERIA_SCHEME, "https", apis, 1, "HTTPS");
}

// Releases what HTTPS_GetHandlerInfo filled in.
int HTTPS_FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeKeyedHandlerInfo(info); }

int HTTPS_InitializeHandler(int, void *, ServiceList, int) { return 1; }
int HTTPS_TerminateHandler(int, int) { return 1; }

}  // namespace

// Initialized by position, so the order must match the fields of API_URL.
const API_URL HTTPS_UrlApi = {
    HTTPS_StartRequest, HTTPS_IsDone,        HTTPS_SetProgressInterval,
    HTTPS_GetProgress,  HTTPS_CancelRequest, HTTPS_FreeRequest,
};

const HandlerEntryTable HTTPS_HandlerEntry = {
    HTTPS_GetHandlerInfo,
    HTTPS_FreeHandlerInfo,
    HTTPS_InitializeHandler,
    HTTPS_TerminateHandler,
};
