/*
 * Starts gopher requests and describes the handler to the library. A start first offers the URL to
 * the configured HTTP proxy; if that declines, the URL is split into host, port, item type and
 * selector, and a network request is built that sends the selector as its line. The response
 * headers are derived from the item type before the connection starts. Pool, option texts and the
 * initialised flag are shared by all requests, so InitializeHandler has to succeed before the
 * first start.
 */
#include "protocols/gopher.h"

#include <cstdlib>
#include <cstring>

#include "protocols/handler_common.h"
#include "protocols/netrequest.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

// ---- Gopher options -------------------------------------------------------------------------

BufferPool *g_gopherPool = nullptr;
// Set as the last step of initialisation, so a failed attempt leaves requests refused and allows
// another try.
int g_gopherInitialised = 0;
// These three texts are filled in through the pointers in kGopherOptions and released through the
// same table on termination.
char *g_proxyHost = nullptr;
char *g_proxyPort = nullptr;
char *g_proxyOverrides = nullptr;

const PROTO_TextOption kGopherOptions[] = {
    {"gopher_proxy_host", "", "Name of host machine where GOPHER proxy is running", &g_proxyHost},
    {"gopher_proxy_port", URL_DefaultPortText("http"),
     "Port no on host machine where GOPHER proxy is running", &g_proxyPort},
    {"gopher_proxy_overrides", "",
     "Comma separated list of host names for which to override the Proxy", &g_proxyOverrides},
};
const PROTO_OptionTable kGopherTable = {kGopherOptions, 3, 1};

using Options = PROTO_Options<kGopherTable>;

// ---- Gopher requests ------------------------------------------------------------------------

int GOPHER_StartRequest(UrlRequest *request, uint32_t flags, void **out) {
    // Arguments are checked before the state, and *out is cleared early, so every later failure
    // leaves it null.
    if (!request || !out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    if (!request->parms || request->parm_count <= 0) return RC_MISSING_REQUEST_API;
    if (!g_gopherInitialised) return RC_WRONG_STATE;
    // The URL sits in a fixed array inside the request; ending it here keeps the string reads
    // below within that array.
    request->url[sizeof request->url - 1] = '\0';
    // Through a proxy a gopher item is always fetched with GET.
    if (const int handed =
            SIMPLE_HandToProxy(request, flags, g_proxyHost, g_proxyPort, g_proxyOverrides, "GET"))
        return handed > 0 ? 2 : handed;
    // A result of 2 tells the caller that the proxy path took the request, and *out stays null
    // then; 1 means that a request of this handler is in *out.
    char *host = nullptr, *selector = nullptr;
    int port = 0;
    char type = '1';
    int rc = GOPHER_ParseURL(Url(request->url), &host, &port, &type, &selector);
    if (rc != 1) return rc;
    NetRequest *r = nullptr;
    rc = NETREQ_New(request->url, host, port, flags, request->parms, request->parm_count,
                    g_gopherPool, &r);
    // The host is needed only for NETREQ_New and is released whether that worked or not. The
    // selector lives on until the line is set, so the error path has to free it too.
    MEM_Free(host);
    if (rc != 1) {
        MEM_Free(selector);
        return rc;
    }
    const char *contentType = nullptr, *encoding = nullptr;
    // A gopher answer carries no headers of its own, so its labels come from the item type and
    // must be in place before data can arrive.
    GOPHER_TypeHeaders(type, &contentType, &encoding);
    rc = HDR_Add(&r->headers, "Content-Type", contentType, -1) == 1 &&
                 (!encoding || HDR_Add(&r->headers, "Content-Encoding", encoding, -1) == 1)
             ? NETREQ_SetLine(r, selector)
             : RC_LOW_MEMORY;
    MEM_Free(selector);
    // Until the start succeeds the request belongs to this function, which frees it on any error;
    // *out is set only afterwards.
    if (rc == 1) rc = NETREQ_Start(r, flags);
    if (rc != 1) {
        NETREQ_Free(r);
        return rc;
    }
    *out = r;
    return 1;
}

int GOPHER_GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_URL, &GOPHER_UrlApi}, {API_ID_OPTIONS, &GOPHER_OptionsApi}};
    return PROTO_KeyedHandlerInfo(info, HANDLER_URL, CRITERIA_SCHEME, "gopher", apis, 2, "Gopher");
}

int GOPHER_FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeKeyedHandlerInfo(info); }

int GOPHER_InitializeHandler(int, void *arg, ServiceList, int) {
    if (g_gopherInitialised) return RC_MULTIPLE_INIT;
    if (!arg) return RC_BAD_ARGUMENT;
    // The argument is an array of pointers, of which the first is the pool.
    g_gopherPool = static_cast<BufferPool **>(arg)[0];
    if (Options::SetDefaults() != 1) return RC_FAIL;
    g_gopherInitialised = 1;
    return 1;
}

int GOPHER_TerminateHandler(int, int) {
    g_gopherPool = nullptr;
    g_gopherInitialised = 0;
    PROTO_FreeOptionTexts(&kGopherTable);
    return 1;
}

}  // namespace

int GOPHER_ParseURL(const Url &url, char **host, int *port, char *type, char **selector) {
    *host = nullptr;
    *selector = nullptr;
    *port = URL_DefaultPort("gopher");
    *type = '1';
    if (!url.IsScheme("gopher")) return RC_FAIL;
    const UrlRecord &record = url.Record();
    int rc = SIMPLE_RecordAddress(record, URL_DefaultPort("gopher"), host, port);
    if (rc != 1) return rc;
    // The path after its '/' starts with the item type; the rest of it, with
    // a search's '?' and words, is the selector.
    const std::string rest = SIMPLE_PathAndQuery(record);
    const char *p = rest.c_str();
    if (*p == '/') p++;
    // A '?' directly after the slash is no item type: "/?cats" keeps type '1' and has the selector
    // "?cats".
    if (*p && *p != '?') *type = *p++;
    rc = *p ? SIMPLE_DecodePart(p, strlen(p), selector)
            : ((*selector = STR_Dup("/")) ? 1 : RC_LOW_MEMORY);
    // An empty decoded selector is replaced too, so both ways of having none end in "/".
    if (rc == 1 && !**selector) {
        MEM_Free(*selector);
        *selector = STR_Dup("/");
        if (!*selector) rc = RC_LOW_MEMORY;
    }
    // The address was parsed first, so a selector that fails has to give the host back.
    if (rc != 1) {
        MEM_Free(*host);
        *host = nullptr;
    }
    return rc;
}

// Both results point to string literals, so the caller must not free them. Types without a case,
// such as 'i', get "www/unknown".
void GOPHER_TypeHeaders(char type, const char **content_type, const char **encoding) {
    *encoding = nullptr;
    switch (type) {
    case '0':
    case '3':
    case '8':
    case 'T':
    case '+':
        *content_type = "text/plain";
        break;
    case '1':
    case '2':
    case '7':
        *content_type = "application/x-gopher-menu";
        break;
    case '4':
        *content_type = "application/mac-binhex40";
        *encoding = "8bit";
        break;
    case '5':
        *content_type = "application/mac-binhex40";
        break;
    case '6':
        *content_type = "application/uuencoded";
        *encoding = "8bit";
        break;
    case '9':
        *content_type = "application/octet-stream";
        break;
    case 'I':
    case 'g':
        *content_type = "image/gif";
        break;
    case 'h':
    case 'w':
        *content_type = "text/html";
        break;
    case 's':
        *content_type = "audio/basic";
        break;
    default:
        *content_type = "www/unknown";
        break;
    }
}

// Only the start is specific to gopher; the other entries are shared functions working on the
// NetRequest that it returned.
const API_URL GOPHER_UrlApi = {
    GOPHER_StartRequest, SIMPLE_IsDone,        SIMPLE_SetProgressInterval,
    SIMPLE_GetProgress,  SIMPLE_CancelRequest, NETREQ_FreeRequest,
};

const API_Options GOPHER_OptionsApi = Options::Api();

const HandlerEntryTable GOPHER_HandlerEntry = {
    GOPHER_GetHandlerInfo,
    GOPHER_FreeHandlerInfo,
    GOPHER_InitializeHandler,
    GOPHER_TerminateHandler,
};
