// The load-URL entry, the request start, net chains and the standard header.
#include "conductor/loadurl.h"
#include "conductor/lowmem.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "conductor/blankview.h"
#include "conductor/comptabl.h"
#include "conductor/custom.h"
#include "conductor/diskcache.h"
#include "conductor/errorpage.h"
#include "conductor/errreport.h"
#include "conductor/keyhash.h"
#include "conductor/mime.h"
#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "conductor/reqtable.h"
#include "conductor/window.h"
#include "include/api_document.h"
#include "include/api_net.h"
#include "include/api_options.h"
#include "include/api_url.h"
#include "include/api_view.h"
#include "runtime/dict.h"
#include "runtime/header.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/message_filled.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "runtime/stream.h"
#include "runtime/url.h"

namespace {

enum {
    SCHEME_TEXT_MAX = 29,
    ERROR_PAGE_FLAGS = 0x0AE,  // skip both caches, unshared, no second error page, no disk cache
};

const EngineServices kNoServices = {};
const EngineServices *g_services = &kNoServices;
std::string g_userAgent;
HeaderList *g_standardHeader;
DList *g_chains;  // NetChainEntry, shared chains for the program's life

struct NetChainEntry {
    NetInstance *top;
    char *name;
};

int g_atomHttp, g_atomDcache, g_atomFile;

// The requests started and not yet freed. A Stop looks up each request it
// cancels, and a page of many frames has thousands.
std::unordered_set<const RequestRecord *> &LiveRecords() {
    static std::unordered_set<const RequestRecord *> live;
    return live;
}

const char *DefaultUserAgent(void) {
    if (!g_userAgent.empty()) return g_userAgent.c_str();
    if (CM_Values.uaString && CM_Values.uaString[0]) return CM_Values.uaString;
    return "Ostrel/1.0";
}

// Copies of a load's extra record (five strings).
ObjectInfo *CopyExtra(const ObjectInfo *extra, bool *failed) {
    *failed = false;
    if (!extra) return nullptr;
    auto *copy = static_cast<ObjectInfo *>(MEM_Calloc(1, sizeof(ObjectInfo)));
    if (!copy) {
        *failed = true;
        return nullptr;
    }
    const char *from[5] = {extra->codebase, extra->classid, extra->codetype, extra->type,
                           extra->data};
    char **to[5] = {&copy->codebase, &copy->classid, &copy->codetype, &copy->type, &copy->data};
    for (int i = 0; i < 5; ++i)
        if (from[i] && !(*to[i] = STR_Dup(from[i]))) *failed = true;
    return copy;
}

void FreeExtra(ObjectInfo *extra) {
    if (!extra) return;
    MEM_Free(extra->codebase);
    MEM_Free(extra->classid);
    MEM_Free(extra->codetype);
    MEM_Free(extra->type);
    MEM_Free(extra->data);
    MEM_Free(extra);
}

bool IsSharedScheme(int atom) { return atom && (atom == g_atomHttp || atom == g_atomDcache); }

// A complete document of the shared request table and its tables.
struct SharedDocument {
    void *document = nullptr;
    const API_View *viewApi = nullptr;
    const API_Document *documentApi = nullptr;
};

// Shows a complete shared document in the window without traffic; the
// request gives the method, URL and the element's attributes.
int ShowSharedDocument(const UrlRequest &request, const char *fragment, const PostCopy &post,
                       const LoadDestination &to, const SharedDocument &shared) {
    RequestRecord record = {};
    record.method = request.method;
    record.url = const_cast<char *>(request.url);
    record.fragment = const_cast<char *>(fragment);
    record.postType = post.contentType;
    record.postLength = post.length;
    record.targetKind = to.kind;
    record.startTargetKind = to.kind;
    record.documentApi = shared.documentApi;
    record.viewApi = shared.viewApi;
    record.window = to.window;
    WaitingWindow waiter = {};
    waiter.window = to.window;
    waiter.request = &record;
    waiter.frameArgument = to.frameArgument;
    waiter.targetData = to.data;
    waiter.loadFlags = to.flags;
    waiter.attrCount = request.attr_count;
    waiter.attrNames = request.attr_names;
    waiter.attrValues = request.attr_values;
    return g_services->StartMediaInWindow(&waiter, shared.document);
}

}  // namespace

void CD_SetEngineServices(const EngineServices *services) {
    g_services = services ? services : &kNoServices;
}

const EngineServices *CD_GetEngineServices(void) { return g_services; }

void CD_SetUserAgent(const char *text) { g_userAgent = text ? text : ""; }

LoadRequest *LOADREQ_Init(LoadRequest *request, const char *url, const char *method) {
    if (!request) return nullptr;
    memset(request, 0, sizeof *request);
    request->url = url;
    request->method = method;
    return request;
}

uint32_t CD_MakeLoadFlags(int notNavigation, int, int skipDocumentCache, int skipShared) {
    uint32_t flags = 0;
    if (notNavigation == 0) flags |= LOAD_HISTORY_NAVIGATION;
    if (skipDocumentCache) flags |= LOAD_SKIP_DOC_CACHE;
    if (skipShared) flags |= LOAD_SKIP_SHARED;
    return flags;
}

void CD_InternNames(void) {
    static const char *const kNames[] = {"tcp",        "http",   "file",      "ftp",
                                         "gopher",     "dcache", "text/html", "image/gif",
                                         "image/jpeg", "*/*",    "Accept"};
    for (const char *name : kNames) ATOM_FromString(name);
    g_atomHttp = ATOM_FromString("http");
    g_atomDcache = ATOM_FromString("dcache");
    g_atomFile = ATOM_FromString("file");
}

char *CD_MakeRequestKey(const char *method, const char *url, const char *postData,
                        uint32_t postLength, int32_t targetKind) {
    int sum = 0;
    if (postData)
        for (uint32_t i = 0; i < postLength; ++i)
            sum ^= static_cast<int>(static_cast<signed char>(postData[i]));
    int length = postData ? static_cast<int>(postLength) : 0;
    if (!method) method = "GET";
    if (!url) url = "";
    int n = snprintf(nullptr, 0, "%s*%s*%d*0x%x*0x%x", url, method, length,
                     static_cast<unsigned>(sum), static_cast<unsigned>(targetKind));
    auto *key = static_cast<char *>(MEM_Alloc(static_cast<size_t>(n) + 1));
    if (!key) return nullptr;
    snprintf(key, static_cast<size_t>(n) + 1, "%s*%s*%d*0x%x*0x%x", url, method, length,
             static_cast<unsigned>(sum), static_cast<unsigned>(targetKind));
    return key;
}

char *CD_MakeWindowKey(const char *method, const char *url, const char *postData,
                       uint32_t postLength, int32_t targetKind) {
    char *key = CD_MakeRequestKey(method, url, postData, postLength, targetKind);
    if (!key || !postData) return key;
    char hex[65];
    CD_Sha256Hex(postData, postLength, hex);
    size_t n = strlen(key);
    auto *longer = static_cast<char *>(MEM_Realloc(key, n + 1 + 64 + 1));
    if (!longer) {
        MEM_Free(key);
        return nullptr;
    }
    longer[n] = '*';
    memcpy(longer + n + 1, hex, 65);
    return longer;
}

// ---- net chains ----

void CD_DestroyNetChain(NetInstance *top) {
    while (top) {
        NetInstance *lower = top->lower;
        if (top->api && top->api->Destroy) top->api->Destroy(top);
        top = lower;
    }
}

int CD_GetNetChain(const Url &url, NetInstance **out, int *fresh) {
    if (out) *out = nullptr;
    if (fresh) *fresh = 0;
    auto tcp =
        static_cast<const API_Net *>(COMPTABL_FindHandlerApi(CRITERIA_NET, "tcp", API_ID_NET));
    if (!tcp || !out) return RC_FAIL;
    const API_Net *socks = nullptr;
    const HandlerInfo *socksInfo = COMPTABL_FindHandler(CRITERIA_NET, "socks");
    auto socksOptions =
        static_cast<const API_Options *>(COMPTABL_FindApi(socksInfo, API_ID_OPTIONS));
    if (socksOptions && socksOptions->GetOptionLength &&
        socksOptions->GetOptionLength("socks_server") > 0)
        socks = static_cast<const API_Net *>(COMPTABL_FindApi(socksInfo, API_ID_NET));
    auto ssl =
        static_cast<const API_Net *>(COMPTABL_FindHandlerApi(CRITERIA_NET, "ssl", API_ID_NET));

    const bool secure = URL_IsSecure(url);
    // An https document must never travel in the clear: without an ssl
    // layer it gets no chain at all.
    if (secure && !ssl) return RC_FAIL;
    std::string name = "tcp ";
    if (socks) name += "socks ";
    if (secure) name += "ssl ";

    if (!secure && g_chains) {
        for (DListNode *node = g_chains->head.next; node != &g_chains->tail; node = node->next) {
            auto *entry = static_cast<NetChainEntry *>(node->data);
            if (STR_CaseCompare(entry->name, name.c_str()) == 0) {
                *out = entry->top;
                return 1;
            }
        }
    }
    NetInstance *top = tcp->Create ? tcp->Create(nullptr, nullptr) : nullptr;
    if (top && socks) {
        NetInstance *layer = socks->Create ? socks->Create(top, nullptr) : nullptr;
        if (!layer) CD_DestroyNetChain(top);
        top = layer;
    }
    if (top && secure) {
        NetInstance *layer = ssl->Create ? ssl->Create(top, g_services->applicationShell) : nullptr;
        if (!layer) CD_DestroyNetChain(top);
        top = layer;
    }
    if (!top) return RC_FAIL;
    if (secure) {
        // Made for this request alone; the request destroys it when it ends.
        if (fresh) *fresh = 1;
        *out = top;
        return 1;
    }
    if (!g_chains && !(g_chains = DLIST_New())) {
        CD_DestroyNetChain(top);
        return RC_FAIL;
    }
    auto *entry = static_cast<NetChainEntry *>(MEM_Calloc(1, sizeof(NetChainEntry)));
    if (!entry || !(entry->name = STR_Dup(name.c_str())) || !DLIST_Append(g_chains, entry)) {
        if (entry) MEM_Free(entry->name);
        MEM_Free(entry);
        CD_DestroyNetChain(top);
        return RC_FAIL;
    }
    entry->top = top;
    *out = top;
    return 1;
}

void CD_FreeNetChains(void) {
    if (!g_chains) return;
    while (DLIST_Count(g_chains) > 0) {
        DListNode *node = g_chains->head.next;
        auto *entry = static_cast<NetChainEntry *>(node->data);
        DLIST_RemoveValue(g_chains, entry);
        CD_DestroyNetChain(entry->top);
        MEM_Free(entry->name);
        MEM_Free(entry);
    }
    DLIST_Free(g_chains, nullptr);
    g_chains = nullptr;
}

// ---- the standard header ----

HeaderList *MakeStandardHeader(void) {
    HeaderList *list = nullptr;
    bool ok = HDR_Add(&list, "User-Agent", DefaultUserAgent(), -1) == 1;
    if (ok && PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Use_Explicit_Accept_Headers")) {
        HandlerIterator *it = nullptr;
        while (ok) {
            const HandlerInfo *info = COMPTABL_NextHandler(0, &it);
            if (!info) break;
            const HeaderPair *pairs = nullptr;
            int count = 0;
            if (info->iHandlerType == HANDLER_MEDIA && info->criteria_form == CRITERIA_MEDIA &&
                info->criteria) {
                auto media = static_cast<const MediaCriteria *>(info->criteria);
                pairs = media->headers;
                count = media->header_count;
            } else if (info->iHandlerType == HANDLER_STREAM &&
                       info->criteria_form == CRITERIA_STREAM && info->criteria) {
                auto stream = static_cast<const StreamCriteria *>(info->criteria);
                pairs = stream->inputs;
                count = stream->input_count;
            }
            for (int i = 0; pairs && i < count; ++i) {
                if (pairs[i].name && pairs[i].value &&
                    STR_CaseCompare(pairs[i].name, "content-type") == 0) {
                    ok = HDR_Add(&list, "Accept", pairs[i].value, -1) == 1;
                    break;
                }
            }
        }
        COMPTABL_FreeIterator(it);
        if (ok) ok = HDR_Add(&list, "Accept", "*/*; q=0.100", -1) == 1;
    } else if (ok) {
        ok = HDR_Add(&list, "Accept", "*/*", -1) == 1;
    }
    if (!ok) {
        if (list) HDR_Free(list);
        return nullptr;
    }
    return list;
}

int CD_InitRequestEngine(void) {
    CD_InternNames();
    if (g_standardHeader) HDR_Free(g_standardHeader);
    g_standardHeader = MakeStandardHeader();
    return g_standardHeader ? 1 : 0;
}

void CD_TerminateRequestEngine(void) {
    CD_FreeNetChains();
    if (g_standardHeader) HDR_Free(g_standardHeader);
    g_standardHeader = nullptr;
}

const HeaderList *CD_StandardHeader(void) { return g_standardHeader; }

// ---- request records ----

int CD_IsLiveRequest(const RequestRecord *record) {
    return record && LiveRecords().count(record) ? 1 : 0;
}

int CD_LiveRequestCount(void) { return static_cast<int>(LiveRecords().size()); }

void CD_FreeRequestRecord(RequestRecord *record) {
    if (!record) return;
    LiveRecords().erase(record);
    if (record->handlerRequest && record->urlApi && record->urlApi->FreeRequest)
        record->urlApi->FreeRequest(record->handlerRequest);
    if (record->bodyStream && record->bodyApi) {
        if (record->bodyApi->Close) record->bodyApi->Close(record->bodyStream);
        if (record->bodyApi->Free) record->bodyApi->Free(record->bodyStream);
    }
    if (record->postBody.data) BBUF_Destroy(&record->postBody);
    if (record->headers) HDR_Free(record->headers);
    if (record->waiting) DLIST_Free(record->waiting, nullptr);
    CD_DestroyNetChain(record->ownedChain);
    MEM_Free(record->method);
    MEM_Free(record->url);
    MEM_Free(record->fragment);
    MEM_Free(record->postData);
    MEM_Free(record->postType);
    MEM_Free(record->failureReason);
    MEM_Free(record->failurePage);
    MEM_Free(record);
}

// ---- external viewers for local files ----

int CD_OpenLocalWithViewer(const Url &url) {
    if (!g_services->RunExternalViewer || url.Empty()) return 0;
    const char *extension = URL_Extension(url.Text());
    if (!extension) return 0;
    std::string suffix(extension);
    for (char &c : suffix) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const char *type = MIME_TypeForSuffix(suffix.c_str());
    if (!type) return 0;
    std::string lowered(type);
    for (char &c : lowered) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    ViewerList *viewers = MIME_ViewersForType(lowered.c_str());
    if (!viewers || viewers->count < 1 || viewers->entries[0].kind != VIEWER_EXTERNAL) return 0;
    char *path = URL_LocalPath(url.Text());
    if (!path) return 0;
    g_services->RunExternalViewer(viewers->entries[0].viewer, path);
    MEM_Free(path);
    return 1;
}

// ---- loads a document or server makes by itself ----

namespace {

// Whether the URL (blanks before it skipped, as the load itself trims them)
// has the scheme `name`, without regard to case.
bool HasScheme(const char *url, const char *name) {
    const char *p = url ? url : "";
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    const size_t length = URL_SchemeLength(p);
    return length == strlen(name) && strncasecmp(p, name, length) == 0;
}

// Whether the URL, read as the load will read it (a scheme guessed for
// "user.name:pw@ftp.host/x" too), is an ftp: URL that names a user: its load
// logs in with that name and the URL's password, or one remembered for it.
// Without the memory to tell, the answer is yes.
bool NamesFtpUser(const char *url) {
    char *normal = STR_Dup(url ? url : "");
    char *fragment = nullptr;
    if (!normal || URL_Canonicalize(&normal, &fragment) != 1) {
        MEM_Free(normal);
        return true;
    }
    size_t from = 0, to = 0;
    const bool named = HasScheme(normal, "ftp") && URL_FindUserPart(normal, &from, &to);
    MEM_Free(normal);
    MEM_Free(fragment);
    return named;
}

}  // namespace

int CD_AutomaticLoadAllowed(const char *fromUrl, const char *url) {
    // A page may not make the browser log in anywhere by itself.
    if (NamesFtpUser(url)) return 0;
    // The scheme the load will use: a URL without one gets http.
    char *normal = STR_Dup(url ? url : "");
    char *fragment = nullptr;
    if (!normal || URL_Canonicalize(&normal, &fragment) != 1) {
        MEM_Free(normal);
        return 0;
    }
    const UrlScheme *scheme = URL_FindScheme(normal, URL_SchemeLength(normal));
    MEM_Free(normal);
    MEM_Free(fragment);
    // Only what the scheme's row allows: a scheme added later, or one that
    // acts (mail) or shows the browser's own words (error pages), is never
    // reached by a redirect, a frame, a picture or a client pull.
    switch (scheme ? scheme->automatic : URL_AUTOMATIC_NEVER) {
    case URL_AUTOMATIC_ALWAYS:
        return 1;
    case URL_AUTOMATIC_FROM_LOCAL: {
        const char *from = fromUrl ? fromUrl : "";
        while (*from == ' ' || *from == '\t' || *from == '\r' || *from == '\n') ++from;
        return URL_SchemeLength(from) == 0 || HasScheme(from, "file") ? 1 : 0;
    }
    default:
        return 0;
    }
}

std::string CD_RefusalText(const char *url) {
    if (NamesFtpUser(url)) return MSG_GetString(MSG_REFUSED_LOGIN);
    const char *p = url ? url : "";
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    std::string scheme(p, std::min<size_t>(URL_SchemeLength(p), SCHEME_TEXT_MAX));
    for (char &c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const char *format = MSG_GetString(MSG_REFUSED_SCHEME);
    const int n = snprintf(nullptr, 0, format, scheme.c_str());
    std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    snprintf(&text[0], text.size(), format, scheme.c_str());
    text.pop_back();
    return text;
}

// ---- errors ----

const char CD_FailureReasonHeader[] = "X-Failure-Reason";
const char CD_FailurePageHeader[] = "X-Failure-Page";

namespace {

// A header value holds no line break: the failure's words and the server's
// page, and every '%' in them, go as "%0D", "%0A" and "%25", which the
// "error:" handler reads back.
std::string Carried(const char *text) {
    std::string carried;
    for (const char *p = text; *p; ++p)
        carried += *p == '%' ? "%25" : *p == '\r' ? "%0D" : *p == '\n' ? "%0A" : std::string(1, *p);
    return carried;
}

// Loads the "error:" page of a failure into the window.
int LoadErrorPage(const LoadDestination &to, const Url &url, int code, const char *reason,
                  const char *serverPage) {
    int n = snprintf(nullptr, 0, "error:%d?%s", code, url.Text());
    std::string page(static_cast<size_t>(n) + 1, '\0');
    snprintf(&page[0], page.size(), "error:%d?%s", code, url.Text());
    page.resize(static_cast<size_t>(n));
    // The failed URL may be as long as the entry allows; when the page's own
    // URL cannot hold it whole it is left out, never cut: the page links to
    // it, and a cut URL may name another host.
    if (page.size() >= URL_BUFFER_SIZE) page = "error:" + std::to_string(code);
    LoadRequest load;
    LOADREQ_Init(&load, page.c_str(), "GET");
    HeaderList *headers = nullptr;
    // Headers, not the URL: a page linking to an "error:" URL cannot put
    // words of its own on it.
    const struct {
        const char *name, *value;
    } carried[] = {{CD_FailureReasonHeader, reason}, {CD_FailurePageHeader, serverPage}};
    for (const auto &header : carried) {
        if (!header.value || !header.value[0]) continue;
        const int added = HDR_Add(&headers, header.name, Carried(header.value).c_str(), -1);
        if (added != 1) {
            if (headers) HDR_Free(headers);
            return added;
        }
    }
    load.headers = headers;
    // The page comes from the "error:" handler, never from the disk cache's
    // handler that a failed cached load was sent to.
    LoadDestination errorPage = to;
    errorPage.flags = (to.flags & ~static_cast<uint32_t>(LOAD_FROM_DISK_CACHE)) | ERROR_PAGE_FLAGS;
    errorPage.handlerFlags = 0;
    const int result = CD_LoadURL(&load, errorPage);
    if (headers) HDR_Free(headers);
    return result;
}

}  // namespace

int CD_ShowError(const LoadDestination &to, const Url &url, int code, const char *reason,
                 const char *serverPage) {
    Plan *window = to.window;
    if (to.kind == TARGET_SAVE && to.frameArgument == 0) {
        // A link saved to disk has no page to show its failure on.
        const ShownUrl shown(url);
        const std::string text =
            MSG_Filled(MSG_DOWNLOAD_FAILED, shown.Text().c_str()) + ERRPAGE_Summary(code, reason);
        ERR_Report(window, MSG_TWO_TEXTS, ShownText::Words(text.c_str()), ShownText());
        return 1;
    }
    if (to.kind == TARGET_FRAME) {
        void *blank = nullptr;
        int created = BLANK_ViewApi.Create(nullptr, 0, 0, nullptr, nullptr, &blank);
        if (created != 1 || !blank) return created < 0 ? created : RC_LOW_MEMORY;
        BLANK_SetError(blank, code, url.Text());
        if (!window || !window->view || !window->viewTable || !window->viewTable->AttachObject) {
            BLANK_ViewApi.Destroy(blank);
            return RC_FAIL;
        }
        return window->viewTable->AttachObject(window->view, blank, &BLANK_ViewApi, to.data,
                                               created);
    }
    if (to.kind != TARGET_WINDOW) return 1;
    if (to.flags & LOAD_RETURN_FAILURE) return RC_FAIL;
    const int result = LoadErrorPage(to, url, code, reason, serverPage);
    // Without its page the failure is told all the same.
    if (result < 0 && window) {
        const std::string text = ShownUrl(url).Text() + ": " + ERRPAGE_Summary(code, reason);
        ERR_Report(window, MSG_TWO_TEXTS, ShownText::Words(text.c_str()), ShownText());
    }
    return result;
}

int CD_IsErrorPage(const RequestRecord *request) {
    return request && URL_AfterScheme(request->url, "error") ? 1 : 0;
}

// ---- the request start ----

namespace {

// The record of a new request: copies of its method, URL, fragment and post
// data, and where its document goes. NULL when memory runs short.
RequestRecord *NewRequestRecord(const UrlRequest &request, const char *fragment,
                                const LoadDestination &to, const PostCopy *post,
                                const HandlerInfo *handler, const API_URL *urlApi) {
    auto *record = static_cast<RequestRecord *>(MEM_Calloc(1, sizeof(RequestRecord)));
    if (!record) return nullptr;
    try {
        LiveRecords().insert(record);
    } catch (const std::bad_alloc &) {
        MEM_Free(record);
        return nullptr;
    }
    record->method = STR_Dup(request.method ? request.method : "GET");
    record->url = STR_Dup(request.url);
    record->fragment = fragment ? STR_Dup(fragment) : nullptr;
    if (post && post->data) {
        record->postData = static_cast<char *>(MEM_Alloc(post->length ? post->length : 1));
        if (record->postData && post->length) memcpy(record->postData, post->data, post->length);
        record->postType = post->contentType ? STR_Dup(post->contentType) : nullptr;
        record->postLength = post->length;
    }
    if (!record->method || !record->url || (fragment && !record->fragment) ||
        (post && post->data && (!record->postData || (post->contentType && !record->postType)))) {
        CD_FreeRequestRecord(record);
        return nullptr;
    }
    record->targetKind = to.kind;
    record->urlApi = urlApi;
    record->documentApi =
        static_cast<const API_Document *>(COMPTABL_FindApi(handler, API_ID_DOCUMENT));
    record->viewApi = static_cast<const API_View *>(COMPTABL_FindApi(handler, API_ID_VIEW));
    record->window = to.window;
    record->startTargetKind = to.kind;
    record->frameArgument = to.frameArgument;
    record->targetData = to.data;
    record->loadFlags = to.flags;
    return record;
}

// The headers of a request that brings none of its own: the standard ones,
// a POST's body type and length, no-cache on a reload, and the Referer.
// 0 with the list in *made, or the load's failure.
int MakeHeaders(const RequestRecord &record, const LoadDestination &to, bool isGet, bool isPost,
                HeaderList **made) {
    HeaderList *headers = nullptr;
    int failure = 0;
    if (isGet || isPost) {
        if (HDR_Copy(g_standardHeader, &headers) != 1) failure = -3;
        if (!failure && isPost) {
            char length[16];
            snprintf(length, sizeof length, "%u", record.postLength);
            if (HDR_Add(&headers, "Content-Type", record.postType, -1) != 1 ||
                HDR_Add(&headers, "Content-Length", length, -1) != 1)
                failure = -1;
        }
    } else {
        failure = -1;
    }
    if (!failure && (to.flags & LOAD_RELOAD) && HDR_Add(&headers, "pragma", "no-cache", -1) != 1)
        failure = -1;
    // A URL whose query carries a password never goes to a server as
    // Referer; one with a user part goes without it, as names of who
    // logged in and passwords are for no other server.
    std::string referer(to.referer ? to.referer : "");
    size_t userFrom = 0, userTo = 0;
    if (URL_FindUserPart(referer.c_str(), &userFrom, &userTo))
        referer.erase(userFrom, userTo - userFrom);
    if (!failure && !referer.empty() && !PLAN_IsSecretURL(to.referer) &&
        HDR_Add(&headers, "Referer", referer.c_str(), -1) != 1)
        failure = -1;
    if (failure) {
        if (headers) HDR_Free(headers);
        return failure;
    }
    *made = headers;
    return 0;
}

// The parameters the handler starts with: the network chain, the request
// services over the record, and a POST's body as a stream. 1, or the
// load's failure.
int HandParameters(UrlRequest *request, RequestRecord *record, NetInstance *chain, bool isGet,
                   bool isPost) {
    int parmCount = 0;
    ParmList parms = COMPTABL_ParmList(&parmCount);
    if (!parms && MakeParmList() == 1) parms = COMPTABL_ParmList(&parmCount);
    if (!parms) return RC_LOW_MEMORY;
    parms[0].table = chain ? chain->api : nullptr;
    parms[0].context = chain;
    parms[1].table = g_services->requestApi;
    parms[1].context = record;
    parms[2].table = nullptr;
    parms[2].context = nullptr;
    if (isPost) {
        const API_Upload *memory = STREAM_GetMemoryOps();
        bool opened = BBUF_Init(&record->postBody) == 0;
        if (opened && record->postLength)
            opened = BBUF_AppendBytes(&record->postBody, record->postData,
                                      static_cast<int>(record->postLength)) >= 0;
        if (opened) opened = memory->Open(&record->bodyStream, &record->postBody) == 1;
        if (!opened) return RC_LOW_MEMORY;
        record->bodyApi = memory;
        parms[2].table = memory;
        parms[2].context = record->bodyStream;
    } else if (!isGet) {
        return RC_FAIL;
    }
    request->parms = parms;
    request->parm_count = parmCount;
    return 1;
}

// Starts the handler, the window waiting for it. True when the request runs
// on and is to be registered; else false with the load's result in *result,
// the record freed unless the handler keeps it (2).
bool StartHandler(UrlRequest *request, RequestRecord *record, const LoadDestination &to,
                  int *result) {
    Plan *window = to.window;
    if (to.kind == TARGET_WINDOW) {
        PLAN_CancelRequests(window);
        PLAN_WaitPush(window, 3);
    } else {
        PLAN_WaitPush(window, 2);
    }

    uint32_t handlerFlags = URL_NEW_THREAD | URL_FOLLOW_REDIRECTS;
    if (to.flags & LOAD_RELOAD) handlerFlags |= URL_RELOAD;
    if (to.flags & LOAD_HANDLER_0x040) handlerFlags |= URL_FLAG_0x040;
    handlerFlags |= to.handlerFlags;
    record->handlerFlags = handlerFlags;

    record->starting = 1;
    *result = record->urlApi->StartRequest(request, handlerFlags, &record->handlerRequest);
    record->starting = 0;
    // The record owns the header list from here on.
    request->headers = nullptr;
    if (record->releasedEarly) {
        // Complete came from inside StartRequest: nothing is left to wait for.
        PLAN_WaitPop(window);
        CD_FreeRequestRecord(record);
        return false;
    }
    if (*result != 1) {
        PLAN_WaitPop(window);
        if (*result != 2) {
            record->handlerRequest = nullptr;
            CD_FreeRequestRecord(record);
        }
        return false;
    }
    return true;
}

// Registers a running request, in the table of shared requests or as the
// window's own waiter. One nobody would see is stopped.
int RegisterRequest(UrlRequest *request, RequestRecord *record, const LoadDestination &to,
                    int schemeAtom) {
    Plan *window = to.window;
    int registered;
    if (IsSharedScheme(schemeAtom) && !(to.flags & LOAD_UNSHARED)) {
        char *key = CD_MakeRequestKey(record->method, record->url, record->postData,
                                      record->postLength, to.kind);
        registered = key ? REQTABLE_AddRequest(key, window, to.frameArgument, to.data, to.flags,
                                               record, request->attr_count, request->attr_names,
                                               request->attr_values)
                         : REQTABLE_NO_MEMORY;
        MEM_Free(key);
    } else {
        registered =
            REQTABLE_AddWaiter(window, to.frameArgument, to.data, to.flags, record,
                               request->attr_count, request->attr_names, request->attr_values);
    }
    if (registered == REQTABLE_DONE) {
        // The waiter owns the attribute copy now.
        request->attr_names = nullptr;
        request->attr_values = nullptr;
        return 1;
    }
    // Running but unregistered: nobody would ever see it. Stop it; its
    // Complete still releases the record, but no waiter pops the progress.
    PLAN_WaitPop(window);
    if (record->urlApi->CancelRequest)
        record->urlApi->CancelRequest(record->handlerRequest, nullptr);
    return registered == REQTABLE_NO_MEMORY ? RC_LOW_MEMORY : RC_FAIL;
}

}  // namespace

int CD_StartRequest(UrlRequest *request, LoadRequest *, const Url &url, int schemeAtom,
                    const char *fragment, const LoadDestination &to, const PostCopy *post) {
    const char *scheme = ATOM_ToString(schemeAtom);
    const HandlerInfo *handler = scheme ? COMPTABL_FindHandler(CRITERIA_SCHEME, scheme) : nullptr;
    auto urlApi = static_cast<const API_URL *>(COMPTABL_FindApi(handler, API_ID_URL));
    if (!urlApi || !urlApi->StartRequest) return CD_ShowError(to, url, RC_UNKNOWN_URL);

    RequestRecord *record = NewRequestRecord(*request, fragment, to, post, handler, urlApi);
    if (!record) return RC_LOW_MEMORY;
    const bool isPost = request->method && strcmp(request->method, "POST") == 0;
    const bool isGet = request->method && strcmp(request->method, "GET") == 0;

    NetInstance *chain = nullptr;
    int fresh = 0;
    if (CD_GetNetChain(url, &chain, &fresh) == 1 && fresh) record->ownedChain = chain;

    if (!request->headers) {
        const int failure = MakeHeaders(*record, to, isGet, isPost, &request->headers);
        if (failure) {
            CD_FreeRequestRecord(record);
            return failure;
        }
    }
    record->headers = request->headers;

    const int handed = HandParameters(request, record, chain, isGet, isPost);
    if (handed != 1) {
        request->headers = nullptr;
        CD_FreeRequestRecord(record);
        return handed;
    }
    int result = 0;
    if (!StartHandler(request, record, to, &result)) return result;
    return RegisterRequest(request, record, to, schemeAtom);
}

// ---- the load entry ----

namespace {

// What one load holds while CD_LoadURL runs. Each copy is freed once, when
// the load ends, unless a step handed it on and cleared it here.
struct LoadCopies {
    Url url;                   // canonical, without fragment
    char *fragment = nullptr;  // or NULL
    char *method = nullptr;
    ObjectInfo *extra = nullptr;
    HeaderList *headers = nullptr;
    PostCopy post = {nullptr, 0, nullptr};
    char **names = nullptr, **values = nullptr;
    char *key = nullptr;

    LoadCopies() = default;
    LoadCopies(const LoadCopies &) = delete;
    LoadCopies &operator=(const LoadCopies &) = delete;
    ~LoadCopies() {
        MEM_Free(key);
        CD_FreeAttributes(names);
        MEM_Free(post.data);
        MEM_Free(post.contentType);
        if (headers) HDR_Free(headers);
        FreeExtra(extra);
        MEM_Free(method);
        MEM_Free(fragment);
    }
};

// The error page for a load refused before it started, with the window's
// URL as it stands now for the referer.
int ShowRefusal(const LoadDestination &to, const Url &url, int code) {
    std::string windowUrl = to.window ? to.window->url : "";
    LoadDestination failed = to;
    failed.referer = to.window ? windowUrl.c_str() : nullptr;
    return CD_ShowError(failed, url, code);
}

// Over-long URLs and line breaks are refused before anything else: 1 when
// the URL may be loaded, else the load's result in *result.
bool AcceptsUrlText(const char *url, const LoadDestination &to, bool madeWindow, int *result) {
    if (strlen(url) >= URL_BUFFER_SIZE) {
        ERR_Report(to.window, MSG_URL_TOO_LONG, {}, {});
        // A window made for this load waits for nothing: its controls say so.
        if (madeWindow) PLAN_Refresh(to.window);
        *result = RC_FAIL;
        return false;
    }
    // A line break would let the URL end a request line or header early.
    if (strpbrk(url, "\r\n")) {
        *result = (to.flags & LOAD_RETURN_FAILURE) ? RC_BAD_ARGUMENT
                                                   : ShowRefusal(to, Url(), RC_BAD_ARGUMENT);
        return false;
    }
    return true;
}

// A page load notes the window's reload; its frames and pictures reload with it.
void NoteReload(Plan *window, int32_t targetKind, uint32_t &flags) {
    if (!window) return;
    if (targetKind == TARGET_WINDOW) {
        window->reloadFlag = (flags & LOAD_RELOAD) ? 1 : 0;
        if (window->reloadFlag) window->reloadTime = time(nullptr);
    } else if (window->reloadFlag) {
        flags |= LOAD_RELOAD;
    }
}

// Makes the URL canonical and splits off its fragment, then asks the disk
// cache for it in that form, the form its entries are kept in. A host that
// cannot be read is refused here, for every scheme, before a handler reads
// it some other way than the cookies, the history or the URL field do.
bool NormaliseUrl(const char *typed, LoadCopies &load, LoadDestination &to, bool madeWindow,
                  int *result) {
    char *canonical = STR_Dup(typed);
    if (!canonical || URL_Canonicalize(&canonical, &load.fragment) != 1) {
        MEM_Free(canonical);
        *result = RC_LOW_MEMORY;
        return false;
    }
    try {
        load.url = Url(canonical);
    } catch (const std::bad_alloc &) {
        MEM_Free(canonical);
        *result = RC_LOW_MEMORY;
        return false;
    }
    MEM_Free(canonical);
    if (strlen(load.url.Text()) >= URL_BUFFER_SIZE) {
        // A guessed scheme can push a URL at the limit past it.
        ERR_Report(to.window, MSG_URL_TOO_LONG, {}, {});
        if (madeWindow) PLAN_Refresh(to.window);
        *result = RC_FAIL;
        return false;
    }
    const int cached = g_services->CacheHasEntry ? g_services->CacheHasEntry(load.url.Text())
                                                 : DCACHE_HasEntry(load.url.Text());
    if (cached == 1) {
        to.flags |= LOAD_FROM_DISK_CACHE;
        return true;
    }
    char *host = nullptr;
    const int readable = URL_GetHost(load.url, &host);
    MEM_Free(host);
    if (readable == 1) return true;
    *result = (to.flags & LOAD_RETURN_FAILURE) ? readable : ShowRefusal(to, load.url, readable);
    return false;
}

// Copies of what the request keeps: method, extra record, headers,
// attributes, post data and the request key. 1, or the load's result.
int CopyRequest(const LoadRequest *request, LoadCopies &load, LoadDestination &to) {
    load.method = STR_Dup(request->method ? request->method : "GET");
    bool extraFailed = false;
    load.extra = CopyExtra(request->extra, &extraFailed);
    if (!load.method || extraFailed) return RC_LOW_MEMORY;
    if (request->headers && HDR_Copy(request->headers, &load.headers) != 1) return 0;
    if (CD_PackAttributes(request->attr_count, request->attr_names, request->attr_values,
                          &load.names, &load.values) != 1)
        return RC_LOW_MEMORY;
    PostCopy &post = load.post;
    if (request->post && request->post->data) {
        post.length = request->post->length;
        post.data = static_cast<char *>(MEM_Alloc(post.length ? post.length : 1));
        if (post.data && post.length) memcpy(post.data, request->post->data, post.length);
        if (request->post->content_type) post.contentType = STR_Dup(request->post->content_type);
        if (!post.data || (request->post->content_type && !post.contentType)) return RC_LOW_MEMORY;
        to.flags |= LOAD_NO_DISK_CACHE;
    }
    load.key = CD_MakeRequestKey(load.method, load.url.Text(), post.data, post.length, to.kind);
    return load.key ? 1 : RC_LOW_MEMORY;
}

// The window's document cache answers a page load that neither reloads nor
// skips it.
bool RestoredFromWindow(const LoadCopies &load, const LoadDestination &to) {
    if (!to.window || to.kind != TARGET_WINDOW || (to.flags & (LOAD_SKIP_DOC_CACHE | LOAD_RELOAD)))
        return false;
    char *windowKey =
        CD_MakeWindowKey(load.method, load.url.Text(), load.post.data, load.post.length, to.kind);
    const bool restored =
        windowKey && PLAN_RestoreCachedDocument(windowKey, to, load.method, load.url.Text(),
                                                load.fragment, &load.post) == 1;
    MEM_Free(windowKey);
    return restored;
}

// Joins a pending shared request, shows a complete one, or starts a new one.
int JoinShowOrStart(LoadRequest *request, LoadCopies &load, LoadDestination &to, int schemeAtom) {
    Plan *window = to.window;
    uint32_t &flags = to.flags;
    if (load.extra || load.headers || request->attr_count > 0 || load.post.data)
        flags |= LOAD_UNSHARED;
    enum { START, JOIN, SHOW } action = START;
    SharedDocument shared;
    if (IsSharedScheme(schemeAtom) && !(flags & (LOAD_SKIP_SHARED | LOAD_UNSHARED))) {
        int found =
            REQTABLE_Lookup(load.key, &shared.document, &shared.viewApi, &shared.documentApi);
        if (found != REQTABLE_ABSENT) {
            bool stale = (flags & LOAD_RELOAD) &&
                         REQTABLE_CheckReload(load.key, window ? window->reloadTime : 0) ==
                             REQTABLE_RELOAD_NEW;
            if (!stale) action = found == REQTABLE_PENDING ? JOIN : SHOW;
            if (action == SHOW && !g_services->StartMediaInWindow) action = START;
        }
    }
    UrlRequest urlRequest;
    memset(&urlRequest, 0, sizeof urlRequest);
    // NormaliseUrl refused a longer URL; the copy checks again, never cuts.
    if (!URL_CopyWhole(urlRequest.url, load.url.Text())) return RC_URL_TOO_LONG;
    urlRequest.method = load.method;
    urlRequest.attr_count = request->attr_count;
    urlRequest.attr_names = load.names;
    urlRequest.attr_values = load.values;
    if (action == JOIN) {
        // The window waits for this document now, not for a refresh.
        if (to.kind == TARGET_WINDOW) PLAN_StopRefresh(window);
        int joined = REQTABLE_JoinRequest(load.key, window, to.kind, to.frameArgument, to.data,
                                          flags, request->attr_count, load.names, load.values);
        if (joined != REQTABLE_DONE) return joined == REQTABLE_NO_MEMORY ? RC_LOW_MEMORY : RC_FAIL;
        load.names = load.values = nullptr;
        PLAN_WaitPush(window, 2);
        return 1;
    }
    if (action == SHOW) return ShowSharedDocument(urlRequest, load.fragment, load.post, to, shared);
    urlRequest.extra = load.extra;
    urlRequest.headers = load.headers;
    load.headers = nullptr;  // the request start owns it now
    const int result =
        CD_StartRequest(&urlRequest, request, load.url, schemeAtom, load.fragment, to, &load.post);
    if (urlRequest.headers) HDR_Free(urlRequest.headers);
    load.names = urlRequest.attr_names;
    load.values = urlRequest.attr_values;
    return result;
}

}  // namespace

int CD_LoadURL(LoadRequest *request, const LoadDestination &target) {
    LoadDestination to = target;  // a new window and the flags are settled below
    if (!request || !request->url) return RC_BAD_ARGUMENT;
    // Room held back again for the toolkit once a shortage has passed.
    CD_MemoryForNewLoad(to.flags & LOAD_NEW_WINDOW ? nullptr : to.window, to.kind);
    const bool madeWindow = (to.flags & LOAD_NEW_WINDOW) != 0;
    if (madeWindow) {
        to.window = PLAN_NewWindow();
        if (!to.window) return RC_LOW_MEMORY;
        to.flags &= ~static_cast<uint32_t>(LOAD_NEW_WINDOW);
    }
    int result = 0;
    if (!AcceptsUrlText(request->url, to, madeWindow, &result)) return result;
    if (!g_atomHttp) CD_InternNames();
    NoteReload(to.window, to.kind, to.flags);

    LoadCopies load;
    if (!NormaliseUrl(request->url, load, to, madeWindow, &result)) return result;
    const int schemeAtom =
        (to.flags & LOAD_FROM_DISK_CACHE) ? g_atomDcache : URL_GetSchemeAtom(load.url);
    if (schemeAtom && schemeAtom == g_atomFile && to.kind == TARGET_WINDOW &&
        CD_OpenLocalWithViewer(load.url))
        return 1;

    result = CopyRequest(request, load, to);
    if (result == 1)
        result = RestoredFromWindow(load, to) ? 1 : JoinShowOrStart(request, load, to, schemeAtom);
    // The window's URL changes as documents come and go: the referer is
    // taken as it stands now.
    if (result < 0 && !(to.flags & LOAD_RETURN_FAILURE)) result = ShowRefusal(to, load.url, result);
    return result;
}
