// The "finger" URL handler.
#include "protocols/finger.h"

#include <cstring>

#include "include/api_ids.h"
#include "protocols/handler_common.h"
#include "protocols/netrequest.h"
#include "protocols/simpleurl.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/url.h"

const char FINGER_DEFAULT_HOST[] = "localhost";

namespace {

BufferPool *g_fingerPool = nullptr;
int g_fingerInitialised = 0;
char *g_defaultHost = nullptr;

// SetDefaults and PROTO_FreeOptionTexts reach g_defaultHost through this row, so its text is
// released with the table and not by hand.
const PROTO_TextOption kFingerOptions[] = {
    {"finger_default_host", FINGER_DEFAULT_HOST, "Name of host machine where Finger is running",
     &g_defaultHost},
};
const PROTO_OptionTable kFingerTable = {kFingerOptions, 1, 1};

using Options = PROTO_Options<kFingerTable>;

// With valid arguments, *out is null unless the result is 1; a failure after NETREQ_New frees the
// half-built request. The parms are checked before the handler state, so a call without them gives
// RC_MISSING_REQUEST_API even before initialisation.
int FINGER_StartRequest(UrlRequest *request, uint32_t flags, void **out) {
    if (!request || !out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    if (!request->parms || request->parm_count <= 0) return RC_MISSING_REQUEST_API;
    if (!g_fingerInitialised) return RC_WRONG_STATE;
    // Url reads up to a NUL, and the array may have been filled to its last byte.
    request->url[sizeof request->url - 1] = '\0';
    char *host = nullptr, *user = nullptr;
    int port = 0;
    int rc = FINGER_ParseURL(Url(request->url), &host, &port, &user);
    if (rc != 1) return rc;
    NetRequest *r = nullptr;
    rc = NETREQ_New(request->url, host, port, flags, request->parms, request->parm_count,
                    g_fingerPool, &r);
    MEM_Free(host);
    if (rc != 1) {
        MEM_Free(user);
        return rc;
    }
    // The request must be complete before NETREQ_Start: the mark, the header for the sink and the
    // line with the user name all come first.
    r->finger = 1;
    rc = HDR_Add(&r->headers, "Content-Type", "text/plain", -1) == 1 ? NETREQ_SetLine(r, user)
                                                                     : RC_LOW_MEMORY;
    MEM_Free(user);
    if (rc == 1) rc = NETREQ_Start(r, flags);
    if (rc != 1) {
        NETREQ_Free(r);
        return rc;
    }
    *out = r;
    return 1;
}

int FINGER_GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_URL, &FINGER_UrlApi}, {API_ID_OPTIONS, &FINGER_OptionsApi}};
    return PROTO_KeyedHandlerInfo(info, HANDLER_URL, CRITERIA_SCHEME, "finger", apis, 2, "Finger");
}

int FINGER_FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeKeyedHandlerInfo(info); }

int FINGER_InitializeHandler(int, void *arg, ServiceList, int) {
    // A second start is refused before the pool is replaced, so a running handler keeps the one it
    // has.
    if (g_fingerInitialised) return RC_MULTIPLE_INIT;
    if (!arg) return RC_BAD_ARGUMENT;
    g_fingerPool = static_cast<BufferPool **>(arg)[0];
    if (Options::SetDefaults() != 1) return RC_FAIL;
    g_fingerInitialised = 1;
    return 1;
}

int FINGER_TerminateHandler(int, int) {
    g_fingerPool = nullptr;
    g_fingerInitialised = 0;
    PROTO_FreeOptionTexts(&kFingerTable);
    return 1;
}

}  // namespace

int FINGER_ParseURL(const Url &url, char **host, int *port, char **user) {
    *host = nullptr;
    *user = nullptr;
    *port = URL_DefaultPort("finger");
    if (!url.IsScheme("finger")) return RC_FAIL;
    const UrlRecord &record = url.Record();
    std::string rest = SIMPLE_PathAndQuery(record);
    int rc;
    if (record.HasAuthority()) {
        rc = SIMPLE_RecordAddress(record, URL_DefaultPort("finger"), host, port);
        if (rc != 1) return rc;
        if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    } else {
        // Without a host the whole text after the scheme asks the default one.
        *host = STR_Dup(g_defaultHost ? g_defaultHost : FINGER_DEFAULT_HOST);
        if (!*host) return RC_LOW_MEMORY;
    }
    rc = SIMPLE_DecodePart(rest.c_str(), rest.size(), user);
    if (rc != 1) {
        // StartRequest frees nothing when parsing fails, so the host already made must go here.
        MEM_Free(*host);
        *host = nullptr;
    }
    return rc;
}

const API_URL FINGER_UrlApi = {
    FINGER_StartRequest, SIMPLE_IsDone,        SIMPLE_SetProgressInterval,
    SIMPLE_GetProgress,  SIMPLE_CancelRequest, NETREQ_FreeRequest,
};

const API_Options FINGER_OptionsApi = Options::Api();

const HandlerEntryTable FINGER_HandlerEntry = {
    FINGER_GetHandlerInfo,
    FINGER_FreeHandlerInfo,
    FINGER_InitializeHandler,
    FINGER_TerminateHandler,
};
