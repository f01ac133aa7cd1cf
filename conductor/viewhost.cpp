// The media stage and the top view host.
#include "conductor/viewhost.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "conductor/comptabl.h"
#include "conductor/history.h"
#include "conductor/loadurl.h"
#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "conductor/reqservices.h"
#include "conductor/reqtable.h"
#include "conductor/window.h"
#include "include/api_document.h"
#include "include/api_stream.h"
#include "include/api_view.h"
#include "include/load_request.h"
#include "include/rect.h"
#include "runtime/dict.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

enum { SECONDS_PER_DAY = 86400, TITLE_MAX = 256 };

const ViewHostServices kNoHostServices = {nullptr, nullptr};
const ViewHostServices *g_hostServices = &kNoHostServices;

RequestRecord *Record(void *request) { return static_cast<RequestRecord *>(request); }

// A snapshot of the waiting list: showing a document may change the list.
std::vector<WaitingWindow *> Waiters(RequestRecord *request) {
    std::vector<WaitingWindow *> waiters;
    if (!request || !request->waiting) return waiters;
    for (DListNode *n = request->waiting->head.next; n != &request->waiting->tail; n = n->next)
        waiters.push_back(static_cast<WaitingWindow *>(n->data));
    return waiters;
}

// ---- caller data sinks ----

// A caller's data sink and the request that feeds it: the record stays
// until that request has ended.
struct SinkLoad {
    SinkTarget *target;
    RequestRecord *request;
};
std::vector<SinkLoad> g_sinkLoads;

RequestRecord *RequestHolding(Plan *window, const SinkTarget *target) {
    if (!window || !window->pending) return nullptr;
    for (DListNode *n = window->pending->head.next; n != &window->pending->tail; n = n->next) {
        auto *waiter = static_cast<WaitingWindow *>(n->data);
        if (waiter->targetData == target) return waiter->request;
    }
    return nullptr;
}

int LoadIntoSink(Plan *window, LoadRequest *load, int32_t word, const API_Stream *stream,
                 void *instance) {
    CD_SweepSinkTargets(0);
    auto *target = static_cast<SinkTarget *>(MEM_Calloc(1, sizeof(SinkTarget)));
    if (!target) return RC_FAIL;
    target->word = word;
    target->api = stream;
    target->instance = instance;
    std::string referer = window ? window->url : "";
    CD_LoadURL(load,
               {window, window ? referer.c_str() : nullptr, LOAD_UNSHARED, TARGET_SINK, target});
    RequestRecord *request = RequestHolding(window, target);
    if (request) g_sinkLoads.push_back(SinkLoad{target, request});
    else MEM_Free(target);  // over already, or never started
    return 1;
}

// ---- the media stage ----

int StageNoDatasink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **stage,
                    const API_Stream **stream, void **instance) {
    if (stage) *stage = nullptr;
    if (stream) *stream = nullptr;
    if (instance) *instance = nullptr;
    return 1;
}
int StageProgress(void *, const UrlProgress *) { return 1; }
int StageStatus(void *, const char *) { return 1; }
int StageComplete(void *, int) { return 1; }
int StageRedirect(void *, UrlRequest *, uint32_t) { return RC_FAIL; }
int StageWindowId(void *, void **out) {
    if (out) *out = nullptr;
    return RC_FAIL;
}
int StageFindHandler(void *, int type, const void *key, HandlerInfo **out) {
    if (!out) return RC_BAD_ARGUMENT;
    *out = const_cast<HandlerInfo *>(COMPTABL_FindHandler(type, key));
    return *out ? 1 : RC_FAIL;
}

// Only documents that loaded are visits: an error page is none. A URL
// whose query holds a password is not kept in the global history, nor the
// browser's own temporary copy that View Source shows.
bool Historic(const RequestRecord *request, Plan *window) {
    return window && window->url[0] && !CD_IsErrorPage(request) && !PLAN_IsSecretURL(window->url) &&
           !PLAN_ShowsOwnTempFile(window);
}

void AddVisit(const RequestRecord *request, Plan *window) {
    if (Historic(request, window)) GHIST_AddVisit(window->url, window->title, time(nullptr));
}

// A document shown in a frame is visited as one shown in the window: its
// own address goes into the history (the window's is the frameset's), and
// the window's views mark the links to it, in the frame's neighbours too.
void AddFrameVisit(const RequestRecord *request, Plan *window, const char *title) {
    const char *url = request->url;
    if (!window || !url || !url[0] || CD_IsErrorPage(request) || PLAN_IsSecretURL(url)) return;
    GHIST_AddVisit(url, title && title[0] ? title : url, time(nullptr));
    if (window->view && window->viewTable && window->viewTable->DoCommand)
        window->viewTable->DoCommand(window->view, VIEW_CMD_VISITS_CHANGED,
                                     const_cast<char *>(url));
}

// ---- the host ----

Plan *Window(void *host) { return static_cast<Plan *>(host); }

int HostContextMenu(void *host, void *view, void *element, intptr_t, int x, int y, const char *kind,
                    uint32_t flags, int elementKind) {
    Plan *window = Window(host);
    if (!window || !view) return RC_BAD_ARGUMENT;
    window->popupView = view;
    window->popupElement = element;
    if (g_hostServices->ShowPopup)
        g_hostServices->ShowPopup(window, kind, flags, elementKind, x, y);
    return 1;
}

int HostStatus(void *host, void *, const char *text) {
    // A view's words: an address among them still shows no password.
    if (g_hostServices->ShowStatus)
        g_hostServices->ShowStatus(Window(host), ShownText::Words(text));
    return 1;
}

int HostOne(void *, void *) { return 1; }
int HostZero(void *, void *) { return 0; }
int HostMinusOne(void *, void *) { return RC_FAIL; }

int HostIsVisited(void *, void *, const char *url) {
    if (!url) return 0;
    int horizon = PREFS_GetInt(PREFS_VENDOR, PREFS_BROWSER, "Visitation_Horizon");
    if (horizon <= 0) return 0;
    if (url[0] == '#') return 1;
    // The history reads the link as it keeps its entries: the page, as shown.
    uintptr_t when = 0;
    if (!GHIST_FindVisit(url, &when)) return 0;
    long age = (static_cast<long>(time(nullptr)) - static_cast<long>(when)) / SECONDS_PER_DAY;
    return horizon - 1 >= age ? 1 : 0;
}

struct FrameSearch {
    const char *name;
    void *found;
    const API_View *api;
};

int SearchChild(void *user, ViewChildEntry *entry) {
    auto *search = static_cast<FrameSearch *>(user);
    if ((entry->name && STR_CaseCompare(entry->name, search->name) == 0) ||
        (entry->id && STR_CaseCompare(entry->id, search->name) == 0)) {
        search->found = entry->child;
        search->api = entry->api;
        return 0;
    }
    if (entry->api && entry->api->EnumerateChildren && entry->child)
        entry->api->EnumerateChildren(entry->child, SearchChild, search);
    return search->found ? 0 : 1;
}

int HostLoadURL(void *host, void *, void *targetData, LoadRequest *load, uint32_t flags,
                const char *target, intptr_t) {
    Plan *window = Window(host);
    if (!load || !load->url) return RC_BAD_ARGUMENT;
    uint32_t loadFlags = 0;
    if (flags & VIEW_LOAD_AUTOMATIC) {
        // Client pull: nothing after the user's Stop, and never to mail or
        // to local files from a remote document.
        if (window && window->pullStopped) return 1;
        if (!CD_AutomaticLoadAllowed(window ? window->url : "", load->url)) {
            CD_ShowStatus(window, ShownText::Words(CD_RefusalText(load->url).c_str()));
            return RC_FAIL;
        }
        // A page that keeps reloading itself must not fill the history:
        // Back leaves it for the page before.
        loadFlags |= LOAD_REPLACE_HISTORY;
    }
    int32_t kind = TARGET_WINDOW;
    int32_t frameArgument = 0;
    if (target && STR_CaseCompare(target, "_subview") == 0) {
        kind = TARGET_FRAME;
        frameArgument = 1;
    } else {
        if (target && STR_CaseCompare(target, "_blank") == 0) loadFlags |= LOAD_NEW_WINDOW;
        if (target && target[0] && target[0] != '_') {
            FrameSearch search = {target, nullptr, nullptr};
            for (Plan *w = PLAN_First(); w && !search.found; w = w->next)
                if (w->view && w->viewTable && w->viewTable->EnumerateChildren)
                    w->viewTable->EnumerateChildren(w->view, SearchChild, &search);
            if (search.found && search.api && search.api->LoadTarget)
                return search.api->LoadTarget(search.found, load, flags, "_self");
        }
    }
    if (flags & 1) loadFlags |= LOAD_NEW_WINDOW;
    // The page's own reload while the user types into the URL field would
    // change the page under the address being typed: it waits for Return,
    // which drops it, or Escape, which lets it go.
    if ((flags & VIEW_LOAD_AUTOMATIC) && window && window->urlTyped && kind == TARGET_WINDOW &&
        !(loadFlags & LOAD_NEW_WINDOW))
        return PLAN_HoldRefresh(window, load->url);
    // A link the user follows in this window; a frame's or a picture's
    // load, or the page's own, leaves the URL field to the user.
    if (kind == TARGET_WINDOW && !(flags & (1 | 2 | VIEW_LOAD_AUTOMATIC)) &&
        !(loadFlags & LOAD_NEW_WINDOW))
        PLAN_UserLoads(window);
    if (flags & 2) {
        loadFlags |= LOAD_SKIP_DOC_CACHE | LOAD_SKIP_SHARED | LOAD_RELOAD;
        kind = TARGET_SAVE;
        frameArgument = 0;
    }
    if (flags & 4) loadFlags |= LOAD_SKIP_DOC_CACHE | LOAD_SKIP_SHARED | LOAD_RELOAD;
    if (flags & VIEW_LOAD_SECRET_QUERY) loadFlags |= LOAD_SECRET_QUERY;
    if (flags & VIEW_LOAD_PICTURE) loadFlags |= LOAD_PICTURE;
    std::string referer = window ? window->url : "";
    return CD_LoadURL(load, {window, window ? referer.c_str() : nullptr, loadFlags, kind,
                             targetData, frameArgument});
}

int HostLoadWithArgs(void *host, void *, LoadRequest *load, intptr_t word, intptr_t,
                     const API_Stream *stream, void *instance) {
    return LoadIntoSink(Window(host), load, static_cast<int32_t>(word), stream, instance);
}

int HostSizeHint(void *host, void *view, int width, int height) {
    Plan *window = Window(host);
    if (!window) return 1;
    if (view && view == window->view) {
        if (width > window->sizeHintWidth) window->sizeHintWidth = width;
        if (height > window->sizeHintHeight) window->sizeHintHeight = height;
    }
    window->viewSizeHinted = 1;
    return 1;
}

int HostSetValue(void *host, void *, void *value) {
    if (Window(host)) Window(host)->viewValue = value;
    return 1;
}

int HostFocusHandOver(void *host, void *view, int) {
    Plan *window = Window(host);
    if (!window) return RC_BAD_ARGUMENT;
    if (window->focusPending) {
        PLAN_ClearFocusPending(window);
    } else if (window->focusedView) {
        window->focusedView = view;
        if (window->view && window->viewTable && window->viewTable->Focus)
            window->viewTable->Focus(window->view, 3);
    }
    return 1;
}

int HostRequestFocus(void *host, void *, int level) {
    Plan *window = Window(host);
    if (!window) return RC_BAD_ARGUMENT;
    if (level >= 1 && level <= 3) PLAN_SetFocusPending(window);
    return 1;
}

int HostDocumentUnshared(void *, void *document) {
    return REQTABLE_HoldsDocument(document) ? 0 : 1;
}
int HostBackground(void *, void *, intptr_t, const RECT *) { return 1; }
int HostChildState(void *, void *, int) { return 1; }

// Shows the document as a frame of the window's current view.
int ShowInFrame(WaitingWindow *waiter, RequestRecord *request, void *document, uint32_t mode) {
    Plan *window = waiter->window;
    const API_View *api = request->viewApi;
    void *view = nullptr;
    int result = api && api->Create ? api->Create(document, mode, waiter->attrCount,
                                                  waiter->attrNames, waiter->attrValues, &view)
                                    : -1;
    if (result == 1 && request->serverPush) result = 4;
    // A link into a frame may name a place in its document, as one into
    // the window does.
    if (view && request->fragment && api->DoCommand)
        api->DoCommand(view, VIEW_CMD_GOTO_FRAGMENT, request->fragment);
    if (window->view && window->viewTable && window->viewTable->AttachObject) {
        window->viewTable->AttachObject(window->view, view, api, waiter->targetData, result);
    } else if (view && api->Destroy) {
        api->Destroy(view);  // no parent view is left to take it
    }
    return 1;
}

}  // namespace

void CD_FieldGivenBack(Plan *window) {
    char *held = window ? window->heldRefresh : nullptr;
    if (window) window->heldRefresh = nullptr;
    PLAN_UserLoads(window);
    if (!held) return;
    LoadRequest load;
    LOADREQ_Init(&load, held, "GET");
    HostLoadURL(window, window->view, nullptr, &load, VIEW_LOAD_AFRESH | VIEW_LOAD_AUTOMATIC,
                "_self", 0);
    MEM_Free(held);
}

int CD_DocumentReady(void *request, void *document) {
    RequestRecord *r = Record(request);
    if (!r || r->redirected) return 1;
    REQTABLE_MarkComplete(r, document, r->viewApi, r->documentApi);
    for (WaitingWindow *waiter : Waiters(r)) CD_StartMediaInWindow(waiter, document);
    return 1;
}

int CD_StartMediaInWindow(WaitingWindow *waiter, void *document) {
    if (!waiter || waiter->cancelled || !waiter->window || !waiter->request) return 1;
    RequestRecord *request = waiter->request;
    Plan *window = waiter->window;
    const uint32_t mode = (waiter->loadFlags & LOAD_UNSHARED) ? uint32_t{VIEW_OWNS_DOCUMENT} : 0u;
    request->shown = 1;
    if (request->targetKind == TARGET_FRAME) return ShowInFrame(waiter, request, document, mode);

    PLAN_DetachViewFor(window, request);
    window->pullStopped = 0;       // a new document may pull again
    PLAN_DropHeldRefresh(window);  // the reload was the document's before
    window->documentTable = request->documentApi;
    window->viewTable = request->viewApi;
    const char *url = nullptr;
    if (request->documentApi && request->documentApi->GetURL &&
        request->documentApi->GetURL(document, &url) == 1 && url) {
        // Never cut: a URL too long for the field leaves it empty.
        if (!URL_CopyWhole(window->url, url)) window->url[0] = '\0';
        if (waiter->loadFlags & LOAD_SECRET_QUERY) PLAN_MarkSecretURL(window->url);
        // A document shown again from the shared requests had its title
        // set while it loaded; it gives it now.
        const char *title = nullptr;
        if (!(request->documentApi->GetField &&
              request->documentApi->GetField(document, &title) == 1 && title && title[0]))
            title = PLAN_ShownURL(window);
        STR_CopyN(window->title, title, sizeof window->title);
        window->title[sizeof window->title - 1] = '\0';
        PLAN_UpdateTitle(window);
    } else {
        window->url[0] = '\0';
    }
    PLAN_Refresh(window);
    // A later part of a server push replaces the one shown: the same visit,
    // with no history entry of its own.
    if (!(request->serverPush && waiter->partShown))
        PLAN_RecordHistoryForWaiter(window->url, request, waiter);
    waiter->partShown = 1;
    PLAN_SetCurrentKey(window, request->method, window->url, request->postData, request->postLength,
                       request->targetKind);

    const API_View *api = request->viewApi;
    void *view = nullptr;
    if (api && api->Create) api->Create(document, mode, 0, nullptr, nullptr, &view);
    window->view = view;
    if (view && request->fragment && api->DoCommand)
        api->DoCommand(view, VIEW_CMD_GOTO_FRAGMENT, request->fragment);
    PLAN_SyncViewMode(window);
    if (view) {
        if (api->SetHost) api->SetHost(view, window, &CD_WindowViewHost);
        if (api->SetParent) api->SetParent(view, window->documentArea, 1, 2, 3);
        RECT area = {};
        PLAN_GetDocumentArea(window, &area);
        if (api->SetGeometry) api->SetGeometry(view, &area, &area, 2);
        if (api->Activate) api->Activate(view, 1);
    }
    // An error page stands for a failed load: asked for again, the URL is
    // fetched again rather than the failure shown from the cache.
    if (!CD_IsErrorPage(request)) PLAN_CacheCurrentDocument(window);
    if (window->focusPending) PLAN_FocusView(window, 1);
    // The controls were refreshed before the view existed; a document shown
    // from the shared table brings no progress entry whose end would do it.
    PLAN_Refresh(window);
    return 1;
}

int CD_MarkVisited(void *request, void *, int) {
    RequestRecord *r = Record(request);
    if (!r || r->visitRecorded) return 1;
    for (WaitingWindow *waiter : Waiters(r)) {
        if (r->targetKind == TARGET_WINDOW) AddVisit(r, waiter->window);
        else if (r->targetKind == TARGET_FRAME) AddFrameVisit(r, waiter->window, nullptr);
    }
    r->visitRecorded = 1;
    return 1;
}

int CD_SetProperty(void *request, void *, const char *name, const char *value) {
    RequestRecord *r = Record(request);
    if (!r) return 1;
    if (name && strcmp(name, REQUEST_DOCUMENT_CUT) == 0) {
        // A document cut at the limit is its view's alone (text and HTML
        // are never shared): the page of each window showing it, in itself
        // or a frame, is not kept once the user leaves it.
        for (WaitingWindow *waiter : Waiters(r))
            if (waiter->window && !waiter->cancelled) waiter->window->holdsCutDocument = 1;
        return 1;
    }
    const bool title =
        r->targetKind == TARGET_WINDOW && name && STR_CaseCompare(name, "title") == 0;
    for (WaitingWindow *waiter : Waiters(r)) {
        Plan *window = waiter->window;
        if (!window) continue;
        if (title) {
            size_t n = value ? strlen(value) : 0;
            if (n > TITLE_MAX) n = TITLE_MAX;
            memcpy(window->title, value ? value : "", n);
            window->title[n] = '\0';
            PLAN_UpdateTitle(window);
        }
        // One visit per document; a later title only renames it.
        if (r->targetKind == TARGET_FRAME) {
            const bool named = name && STR_CaseCompare(name, "title") == 0;
            if (!r->visitRecorded || named) AddFrameVisit(r, window, named ? value : nullptr);
            continue;
        }
        if (!r->visitRecorded) AddVisit(r, window);
        else if (title && Historic(r, window)) GHIST_SetTitle(window->url, window->title);
    }
    r->visitRecorded = 1;
    return 1;
}

int CD_MediaLoadURL(void *context, LoadRequest *load, int32_t word, void *,
                    const API_Stream *stream, void *instance) {
    Plan *window = static_cast<Plan *>(context);
    // A handler that holds only its request passes the request record.
    auto *record = static_cast<RequestRecord *>(context);
    if (record && CD_IsLiveRequest(record)) {
        WaitingWindow *first = nullptr;
        if (record->waiting && record->waiting->head.next != &record->waiting->tail)
            first = static_cast<WaitingWindow *>(record->waiting->head.next->data);
        window = first && first->window ? first->window : record->window;
    }
    return LoadIntoSink(window, load, word, stream, instance);
}

void CD_SetViewHostServices(const ViewHostServices *services) {
    g_hostServices = services ? services : &kNoHostServices;
}

void CD_ShowStatus(Plan *window, const ShownText &text) {
    if (window && g_hostServices->ShowStatus) g_hostServices->ShowStatus(window, text);
}

void CD_SweepSinkTargets(int all) {
    size_t kept = 0;
    for (SinkLoad &load : g_sinkLoads) {
        if (!all && CD_IsLiveRequest(load.request)) {
            g_sinkLoads[kept++] = load;
        } else {
            MEM_Free(load.target);
        }
    }
    g_sinkLoads.resize(kept);
    if (all) g_sinkLoads.shrink_to_fit();
}

const API_Request CD_MediaStageTable = {StageNoDatasink, StageProgress,    StageStatus,
                                        StageComplete,   CD_DocumentReady, CD_MarkVisited,
                                        CD_SetProperty,  StageRedirect,    StageWindowId,
                                        CD_MediaLoadURL, StageFindHandler};

const ViewHost CD_WindowViewHost = {
    HostContextMenu, HostStatus,   HostOne,           HostOne,          HostIsVisited,
    HostLoadURL,     HostOne,      HostLoadWithArgs,  HostSizeHint,     HostZero,
    HostZero,        HostSetValue, HostFocusHandOver, HostRequestFocus, HostDocumentUnshared,
    HostMinusOne,    HostMinusOne, HostBackground,    HostChildState};

void CD_InstallMediaStage(void) {
    static const MediaStageServices kStage = {&CD_MediaStageTable, CD_DocumentReady};
    CD_SetMediaStage(&kStage);
    static EngineServices engine;
    engine = *CD_GetEngineServices();
    if (!engine.requestApi) engine.requestApi = &CD_RequestApi;
    engine.StartMediaInWindow = CD_StartMediaInWindow;
    if (!engine.RunExternalViewer) engine.RunExternalViewer = CD_RunExternalViewer;
    CD_SetEngineServices(&engine);
}
