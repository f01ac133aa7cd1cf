// Window records: navigation history, the window's document cache of ready
// views, cancelling, teardown, find, view source and printing.
#include "conductor/window.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "conductor/comptabl.h"
#include "conductor/dialogq.h"
#include "conductor/errreport.h"
#include "conductor/hotlist.h"
#include "conductor/loadurl.h"
#include "conductor/prefs.h"
#include "conductor/reqtable.h"
#include "conductor/tempfiles.h"
#include "include/api_document.h"
#include "include/api_url.h"
#include "include/api_view.h"
#include "include/rect.h"
#include "include/window_services.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "runtime/url.h"

namespace {

// Keeps the list of windows and, for each one, its history, its cache of ready views, its pending
// loads and the view it shows. A load cancels what the window waits for, detaches the view shown
// and puts a new one in its place; with a cached key the view comes from a slot instead of a
// request. The window and a slot can refer to the same view, so each path that destroys a view
// first settles which of them still holds it. Requests are shared between windows and are
// cancelled only when no window wants them any more. Before PLAN_Free, PLAN_ReleaseDocuments has
// to give up views, lists and cache.
enum {
    TITLE_COPY_MAX = 256,
    SAVE_PATH_SIZE = 1024,
};

Plan *g_windows;  // newest first

// Also takes an entry built only in part: PLAN_RecordHistory hands one over when a copy fails,
// with the missing fields still null from its allocation.
void FreeHistoryEntry(void *item) {
    auto *entry = static_cast<HistoryEntry *>(item);
    if (!entry) return;
    MEM_Free(entry->method);
    MEM_Free(entry->url);
    MEM_Free(entry->fragment);
    MEM_Free(entry->postData);
    MEM_Free(entry->postType);
    MEM_Free(entry);
}

// Frees only the slot's own strings. The view is not destroyed here, so a caller that drops it has
// to do that first, while the slot still names it. A null key afterwards marks the slot as free.
void ClearSlot(DocCacheSlot *slot) {
    MEM_Free(slot->key);
    MEM_Free(slot->url);
    memset(slot, 0, sizeof *slot);
}

// Print clients whose jobs have not ended yet.
std::vector<PrintClient *> &LivePrintClients() {
    // PLAN_Print adds a client and ClientRelease takes it out again just before freeing it, so a
    // pointer found in this list is still valid.
    static std::vector<PrintClient *> clients;
    return clients;
}

// A job printing the view would keep drawing it after it is gone: every
// such job is cancelled first, which makes it let go of the view at once.
void CancelPrintsOf(void *view) {
    // A cancel may end a job and release its client at once: look again
    // after each one.
    for (;;) {
        const auto &live = LivePrintClients();
        auto found = std::find_if(live.begin(), live.end(),
                                  [view](const PrintClient *c) { return c->view == view; });
        if (found == live.end()) return;
        PrintClient *client = *found;
        // Cleared before the cancel, so the client no longer matches the search. The loop
        // therefore ends even when the job lives on after its cancel, and the client's callbacks
        // find no window.
        client->view = nullptr;
        client->window = nullptr;
        if (client->output && client->output->Cancel) client->output->Cancel(client, client->job);
    }
}

void DestroyView(void *view, const API_View *api) {
    if (!view) return;
    CancelPrintsOf(view);
    if (api && api->Destroy) api->Destroy(view);
}

// A null text gives an empty title, and a longer one is cut at 256 bytes. The title field needs
// one byte more for the end mark.
void CopyTitle(Plan *window, const char *text) {
    size_t n = text ? strlen(text) : 0;
    if (n > TITLE_COPY_MAX) n = TITLE_COPY_MAX;
    if (n) memcpy(window->title, text, n);
    window->title[n] = '\0';
}

// A URL too long for the window's field leaves it empty, never cut: links
// and the referer are read from it.
void CopyUrl(Plan *window, const char *url) {
    if (!URL_CopyWhole(window->url, url)) window->url[0] = '\0';
}

// Loads a history entry again into its window.
void ReissueEntry(Plan *window, const HistoryEntry *entry, uint32_t loadFlags,
                  uint32_t handlerFlags) {
    // The history keeps the fragment apart from the URL, so the two are joined again here. The
    // entry's post data is only borrowed for the call, and a body makes the load send it again
    // with the entry's method.
    std::string url = entry->url ? entry->url : "";
    if (entry->fragment) url += "#" + std::string(entry->fragment);
    LoadRequest load;
    LOADREQ_Init(&load, url.c_str(), entry->method);
    PostData post = {entry->postData, static_cast<uint32_t>(entry->postLength), entry->postType};
    if (entry->postData) {
        load.post = &post;
        load.post_flag = 1;
    }
    // A copy, because the load may detach the view shown, and PLAN_DetachCurrentView empties
    // window->url.
    std::string referer = window->url;
    CD_LoadURL(&load,
               {window, referer.c_str(), loadFlags, TARGET_WINDOW, nullptr, 0, handlerFlags});
}

int64_t NowMilliseconds(void) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

// Stands in while no services are installed. The pointer below is therefore not null, and callers
// test only the slot they need.
const PlanServices kNoPlanServices = {};
const PlanServices *g_planServices = &kNoPlanServices;

const PlanServices *Services(void) { return g_planServices; }

// ---- services installed by the window code and the display services ----

void FallbackErrorMessage(Plan *, const char *text) {
    // The format comes from the message table. Without a "%s" in it the error text itself would be
    // lost, so the built-in line is used then.
    const char *format = MSG_GetString(MSG_ERROR_LINE);
    if (!format || !strstr(format, "%s")) format = "ERROR: %s\n";
    fprintf(stderr, format, text);
}

int FallbackSetTitle(Plan *, const char *) { return 0; }

uint32_t FallbackPixelForColor(uint16_t, uint16_t, uint16_t) { return 0; }

// In force until the window and display code install theirs, and again when null is installed, so
// the slots can be called without a test.
const WindowServices kFallbackWindow = {FallbackErrorMessage, FallbackSetTitle};
const DisplayServices kFallbackDisplay = {FallbackPixelForColor};
const WindowServices *g_window = &kFallbackWindow;
const DisplayServices *g_display = &kFallbackDisplay;

// ---- titles ----

enum { TITLE_MAX = 48 };

// Two separate buffers, because a shortened URL in the second is passed to FitTitle, which writes
// the first. Each text stays valid only until the next call that fills its buffer.
char g_titleText[TITLE_MAX + 1];
char g_shortUrl[TITLE_MAX + 1];

// Cuts a text longer than 48 characters to 45 and "...".
const char *FitTitle(const char *text) {
    size_t length = strlen(text);
    if (length > TITLE_MAX) {
        memcpy(g_titleText, text, TITLE_MAX - 3);
        // Four bytes, to take the end mark along: 45 and 3 characters fill 48, and the buffer has
        // 49.
        memcpy(g_titleText + TITLE_MAX - 3, "...", 4);
    } else {
        memcpy(g_titleText, text, length + 1);
    }
    return g_titleText;
}

}  // namespace

// ---- titles ----

const char *PLAN_GetTitleText(Plan *window) {
    // The first source that has something wins: no window, the address of a page whose source is
    // shown, the document's title, the URL in its display form, and last the text for an untitled
    // page.
    if (!window) return FitTitle(MSG_GetString(MSG_NO_DOCUMENT));
    // The source of a page is titled with the page's address, not with the
    // name of the temporary file that holds it.
    if (window->viewSourceOf && window->viewSourceOf[0] && PLAN_ShowsOwnTempFile(window))
        return FitTitle(PLAN_ShortenUrl(window->viewSourceOf));
    if (window->title[0]) return FitTitle(window->title);
    if (window->url[0]) return FitTitle(PLAN_ShortenUrl(PLAN_ShownURL(window)));
    return FitTitle(MSG_GetString(MSG_UNTITLED));
}

void PLAN_UpdateTitle(Plan *window) {
    if (window) g_window->SetTitle(window, PLAN_GetTitleText(window));
}

// Keeps the site and as much of the end of the path as fits, cutting only at a slash. A site of 22
// characters leaves 48 - 22 - 4 = 22 for the tail, the 4 being "/...". The result lies in
// g_shortUrl and is overwritten by the next call.
const char *PLAN_ShortenUrl(const char *url) {
    memset(g_shortUrl, 0, sizeof g_shortUrl);
    if (!url) return g_shortUrl;
    size_t length = strlen(url);
    if (length <= TITLE_MAX) {
        memcpy(g_shortUrl, url, length);
        return g_shortUrl;
    }
    // Both parts are allocated copies, freed below whether or not they were of use.
    char *site = URL_Parse(url, nullptr, URL_PART_SCHEME | URL_PART_HOST | URL_PART_PUNCTUATION);
    char *path = URL_Parse(url, nullptr, URL_PART_PATH);
    bool done = false;
    if (site && path && *site && *path) {
        size_t siteLength = strlen(site);
        if (siteLength < TITLE_MAX) {
            // Goes from the first slash to the last, so the first tail that fits is also the
            // longest.
            for (const char *slash = strchr(path, '/'); slash; slash = strchr(slash + 1, '/')) {
                size_t tail = strlen(slash);
                if (tail + siteLength + 4 <= TITLE_MAX) {
                    // site, "/..." and the tail: fits, as just measured.
                    memcpy(g_shortUrl, site, siteLength);
                    memcpy(g_shortUrl + siteLength, "/...", 4);
                    memcpy(g_shortUrl + siteLength + 4, slash, tail + 1);
                    done = true;
                    break;
                }
            }
        }
    }
    MEM_Free(site);
    MEM_Free(path);
    // When the site is too long or even the last path part does not fit, the end of the URL stands
    // alone: "..." and its last 45 characters, 48 in all.
    if (!done) snprintf(g_shortUrl, sizeof g_shortUrl, "...%s", url + length - (TITLE_MAX - 3));
    return g_shortUrl;
}

// ---- window services ----

void CD_SetPlanServices(const PlanServices *services) {
    // Null puts the empty table back, not a null pointer.
    g_planServices = services ? services : &kNoPlanServices;
}

void CD_SetWindowServices(const WindowServices *services) {
    g_window = services ? services : &kFallbackWindow;
}

void CD_SetDisplayServices(const DisplayServices *services) {
    g_display = services ? services : &kFallbackDisplay;
}

const WindowServices *CD_GetWindowServices(void) { return g_window; }
const DisplayServices *CD_GetDisplayServices(void) { return g_display; }

// Without a window service the result is a bare record with navigation but nothing on the screen.
// It is null when memory runs out.
Plan *PLAN_NewWindow(void) {
    const PlanServices *services = Services();
    if (services->NewWindow) return services->NewWindow();
    return PLAN_Alloc(PLAN_TYPE_BROWSER);
}

void PLAN_WaitPush(Plan *window, int level, const ShownText &text) {
    if (window && Services()->WaitPush) Services()->WaitPush(window, level, &text);
}

void PLAN_WaitPop(Plan *window) {
    if (window && Services()->WaitPop) Services()->WaitPop(window);
}

int PLAN_WaitLevel(Plan *window) {
    // Without the service the level is 0, which PLAN_SyncViewMode treats like level 1.
    return window && Services()->WaitGetLevel ? Services()->WaitGetLevel(window) : 0;
}

void PLAN_Refresh(Plan *window) {
    if (window && Services()->RefreshControls) Services()->RefreshControls(window);
}

void PLAN_GetDocumentArea(Plan *window, RECT *area) {
    // Cleared first, so that a missing window or service gives an empty rectangle and not whatever
    // the caller's variable held.
    memset(area, 0, sizeof *area);
    if (window && Services()->DocumentArea) Services()->DocumentArea(window, area);
}

// ---- window records ----

Plan *PLAN_First(void) { return g_windows; }

int PLAN_AnyLoading(void) {
    // Counts waits and not live loads: a cancelled wait stays in the list until its request lets
    // go of it, and the window counts as loading until then.
    for (const Plan *window = g_windows; window; window = window->next)
        if (DLIST_Count(window->pending) > 0) return 1;
    return 0;
}

// Only a browser window gets history, waiting list and cache. For other types these fields stay
// null, which is why the functions below test them. The window enters the list only once it is
// complete.
Plan *PLAN_Alloc(int type) {
    auto *window = static_cast<Plan *>(MEM_Calloc(1, sizeof(Plan)));
    if (window) {
        window->type = static_cast<int16_t>(type);
        // A new window waits for the focus, so the first view that accepts it in PLAN_FocusView
        // gets it.
        window->focusPending = 1;
        if (type == PLAN_TYPE_BROWSER && !PLAN_InitNavigation(window)) {
            MEM_Free(window);
            window = nullptr;
        }
    }
    if (!window) {
        ERR_Report(nullptr, MSG_NO_MEMORY, {}, {});
        return nullptr;
    }
    window->next = g_windows;
    g_windows = window;
    return window;
}

// Succeeds as a whole or leaves nothing behind. A cache size of 0 or less is no failure: the
// window then has no cache, and a view is destroyed as soon as it is replaced.
int PLAN_InitNavigation(Plan *window) {
    if (!window) return 0;
    int count = PREFS_GetInt(PREFS_VENDOR, PREFS_BROWSER, "Doc_Cache_Size");
    if (count < 0) count = 0;
    window->pending = DLIST_New();
    window->history = window->pending ? DLIST_New() : nullptr;
    window->historyCurrent = window->history ? DLIST_IterNew(window->history, 0) : nullptr;
    window->docCache = nullptr;
    bool ok = window->historyCurrent != nullptr;
    if (ok && count > 0) {
        window->docCache = static_cast<DocCacheSlot *>(MEM_Calloc(count, sizeof(DocCacheSlot)));
        ok = window->docCache != nullptr;
    }
    if (!ok) {
        // The iterator goes before the list it walks.
        if (window->historyCurrent) DLIST_IterFree(window->historyCurrent);
        DLIST_Free(window->history, nullptr);
        DLIST_Free(window->pending, nullptr);
        window->pending = nullptr;
        window->history = nullptr;
        window->historyCurrent = nullptr;
        return 0;
    }
    window->docCacheCount = count;
    window->view = nullptr;
    window->url[0] = '\0';
    window->title[0] = '\0';
    return 1;
}

// A window that is not of the browser type gets 0, even when it is the only one open.
int PLAN_IsLastBrowserWindow(Plan *window) {
    if (!window || window->type != PLAN_TYPE_BROWSER) return 0;
    for (Plan *other = g_windows; other; other = other->next)
        if (other != window && other->type == PLAN_TYPE_BROWSER) return 0;
    return 1;
}

void PLAN_Unlink(Plan *window) {
    // Walks the links rather than the windows, so removing the newest one, which g_windows points
    // to, needs no case of its own. A window no longer in the list is simply not found.
    for (Plan **link = &g_windows; window && *link; link = &(*link)->next) {
        if (*link == window) {
            *link = window->next;
            return;
        }
    }
}

// Frees the record and its strings only. Views, history, waiting list and cache belong to
// PLAN_ReleaseDocuments, which has to run first or they are lost.
void PLAN_Free(Plan *window) {
    if (!window) return;
    PLAN_Unlink(window);
    MEM_Free(window->requestKey);
    MEM_Free(window->viewSourceFile);
    MEM_Free(window->viewSourceOf);
    MEM_Free(window->heldRefresh);
    MEM_Free(window);
}

// Leaves the window allocated and returns it; PLAN_Free does the rest. The requests are cancelled
// and given time to end before any view is destroyed.
Plan *PLAN_ReleaseDocuments(Plan *window) {
    if (!window) return window;
    PLAN_CancelRequests(window);
    // The window is going: its waiters are detached now, so nothing reaches
    // it later, and the requests only it wanted get a bounded time to end.
    std::vector<RequestRecord *> ending;
    if (window->pending) {
        while (DLIST_Count(window->pending) > 0) {
            auto *waiter = static_cast<WaitingWindow *>(window->pending->head.next->data);
            DLIST_RemoveValue(window->pending, waiter);
            // The waiter is not freed here, since its request still lists it. The null window is
            // what tells the request that nobody is there any more.
            waiter->window = nullptr;
            RequestRecord *request = waiter->request;
            // A request that another window still wants was not cancelled and is not waited for.
            // The search keeps a request from being listed twice.
            if (request && request->cancelled &&
                std::find(ending.begin(), ending.end(), request) == ending.end())
                ending.push_back(request);
        }
    }
    const int64_t deadline = NowMilliseconds() + PLAN_DRAIN_MILLISECONDS;
    auto anyLive = [&ending]() {
        // Asks by pointer value whether the request still exists, because one may be freed during
        // any step of the loop below and must not be read then.
        for (RequestRecord *request : ending)
            if (CD_IsLiveRequest(request)) return true;
        return false;
    };
    while (anyLive() && NowMilliseconds() < deadline) {
        // Requests end through the work of the scheduler and the dialog queue, so both must run
        // while waiting. The sockets are polled only when neither had anything to do.
        int ran = THR_Schedule();
        ran |= CD_DialogQueueStep();
        if (!ran) THR_PollSockets(5);
    }
    if (window->historyCurrent) DLIST_IterFree(window->historyCurrent);
    window->historyCurrent = nullptr;
    DLIST_Free(window->history, FreeHistoryEntry);
    window->history = nullptr;
    DLIST_Free(window->pending, nullptr);
    window->pending = nullptr;
    // The view shown usually sits in a slot as well. Noting that here keeps it from being
    // destroyed a second time after the loop.
    bool currentCached = false;
    for (int i = 0; i < window->docCacheCount; ++i) {
        DocCacheSlot *slot = &window->docCache[i];
        if (!slot->key) continue;
        if (slot->view == window->view) currentCached = true;
        DestroyView(slot->view, slot->viewTable);
        ClearSlot(slot);
    }
    MEM_Free(window->docCache);
    window->docCache = nullptr;
    window->docCacheCount = 0;
    if (!currentCached) DestroyView(window->view, window->viewTable);
    window->view = nullptr;
    window->viewTable = nullptr;
    window->documentTable = nullptr;
    window->holdsCutDocument = 0;
    // The temporary copy of a page's source belongs to the window that shows it, so the file is
    // deleted along with the window's documents.
    if (window->viewSourceFile) {
        unlink(window->viewSourceFile);
        MEM_Free(window->viewSourceFile);
        window->viewSourceFile = nullptr;
    }
    MEM_Free(window->viewSourceOf);
    window->viewSourceOf = nullptr;
    return window;
}

// ---- history ----

HistoryEntry *PLAN_CurrentHistoryEntry(Plan *window) {
    if (!window || !window->historyCurrent) return nullptr;
    return static_cast<HistoryEntry *>(DLIST_IterCurrent(window->historyCurrent));
}

int PLAN_HistoryCount(Plan *window) {
    return window && window->history ? DLIST_Count(window->history) : 0;
}

// Copies all it is given, so the caller keeps its strings. The new entry becomes the current one,
// and the entries that Forward could reach are dropped, except when a client pull replaces the
// current entry.
void PLAN_RecordHistory(const LoadDestination &to, const char *method, const char *url,
                        const char *fragment, const PostCopy *post) {
    Plan *window = to.window;
    if (!window || !window->history || !window->historyCurrent) return;
    // Back, Forward and Reload move within the history: recording them would cut off the entries
    // ahead. Frames, saves and sinks do not change the window's page and are left out too.
    if ((to.flags & LOAD_HISTORY_NAVIGATION) || to.kind != TARGET_WINDOW) return;
    const char *postData = post ? post->data : nullptr;
    const char *postType = post ? post->contentType : nullptr;
    const int postLength = post ? static_cast<int>(post->length) : 0;
    auto *entry = static_cast<HistoryEntry *>(MEM_Calloc(1, sizeof(HistoryEntry)));
    if (!entry) return;
    entry->method = STR_Dup(method ? method : "GET");
    entry->url = STR_Dup(url ? url : "");
    entry->fragment = fragment ? STR_Dup(fragment) : nullptr;
    entry->postType = postType ? STR_Dup(postType) : nullptr;
    if (postData) {
        int n = postLength > 0 ? postLength : 0;
        // A body of length 0 still gets one byte. The pointer is then not null, which tells an
        // empty body from no body here and in ReissueEntry.
        entry->postData = static_cast<char *>(MEM_Alloc(n ? n : 1));
        if (entry->postData && n) memcpy(entry->postData, postData, n);
        entry->postLength = n;
    }
    entry->handlerFlags = to.handlerFlags;
    // An entry with a missing copy would later repeat a different request, so it is dropped whole
    // and the history stays as it was.
    if (!entry->method || !entry->url || (fragment && !entry->fragment) ||
        (postType && !entry->postType) || (postData && !entry->postData)) {
        FreeHistoryEntry(entry);
        return;
    }
    // A client pull's document stands in its puller's entry; the entries
    // after it stay, as Forward found them.
    if ((to.flags & LOAD_REPLACE_HISTORY) && DLIST_IterCurrent(window->historyCurrent)) {
        DListNode *current = window->historyCurrent->current;
        FreeHistoryEntry(current->data);
        // Only the data of the node changes, so the iterator stays on it.
        current->data = entry;
        PLAN_Refresh(window);
        return;
    }
    // With entries A, B and C and the user back on A, recording D leaves A and D.
    DLIST_IterRemoveAfter(window->historyCurrent, FreeHistoryEntry);
    if (!DLIST_Append(window->history, entry)) {
        FreeHistoryEntry(entry);
        return;
    }
    // Moves the iterator to the end of the list and then back one step, onto the entry just
    // appended.
    DLIST_IterReset(window->historyCurrent, 1);
    DLIST_IterPrev(window->historyCurrent);
    PLAN_Refresh(window);
}

// Several windows may wait for one request. The history flags are therefore taken from the waiter,
// while method, post data and target come from the request they share.
void PLAN_RecordHistoryForWaiter(const char *url, RequestRecord *request, WaitingWindow *waiter) {
    if (!request || !waiter) return;
    LoadDestination to;
    to.window = waiter->window;
    to.flags = waiter->loadFlags;
    to.kind = request->targetKind;
    to.handlerFlags = request->handlerFlags;
    const PostCopy post = {request->postData, request->postLength, request->postType};
    PLAN_RecordHistory(to, request->method, url, request->fragment, &post);
}

int PLAN_CanGoBack(Plan *window) {
    return window && window->historyCurrent && DLIST_IterHasPrev(window->historyCurrent) ? 1 : 0;
}

int PLAN_CanGoForward(Plan *window) {
    return window && window->historyCurrent && DLIST_IterHasNext(window->historyCurrent) ? 1 : 0;
}

// A GET can be repeated at any time. Another method would send its data again, so such an entry
// counts only while its document is still in the window's cache and can be shown without a
// request.
int PLAN_IsRevisitable(Plan *window, const HistoryEntry *entry) {
    if (!entry || !entry->method) return 0;
    if (strcmp(entry->method, "GET") == 0) return 1;
    char *key = CD_MakeWindowKey(entry->method, entry->url, entry->postData,
                                 static_cast<uint32_t>(entry->postLength), TARGET_WINDOW);
    int found = key ? PLAN_FindCachedDocument(key, window) : -1;
    MEM_Free(key);
    return found >= 0 ? 1 : 0;
}

// Passes over entries that can't be shown again. With A, a form result no longer in the cache and
// C, going back from C lands on A. The iterator has already moved when the load starts, which is
// why the load is flagged as history navigation.
static int Step(Plan *window, bool back) {
    if (!window || !window->historyCurrent) return 1;
    for (;;) {
        auto *entry = static_cast<HistoryEntry *>(back ? DLIST_IterPrev(window->historyCurrent)
                                                       : DLIST_IterNext(window->historyCurrent));
        if (!entry) break;
        if (PLAN_IsRevisitable(window, entry)) {
            ReissueEntry(window, entry, LOAD_HISTORY_NAVIGATION, entry->handlerFlags);
            break;
        }
    }
    PLAN_Refresh(window);
    return 1;
}

int PLAN_GoBack(Plan *window) { return Step(window, true); }
int PLAN_GoForward(Plan *window) { return Step(window, false); }

// Works from the current history entry, so the page is asked for with its own method and post
// data. The handler flags of the first load are kept except for the three masked out here. Without
// an entry only the controls are refreshed.
int PLAN_Reload(Plan *window) {
    HistoryEntry *entry = PLAN_CurrentHistoryEntry(window);
    if (entry)
        ReissueEntry(window, entry, LOAD_HISTORY_NAVIGATION | LOAD_RELOAD,
                     entry->handlerFlags & ~static_cast<uint32_t>(URL_ADDRESSES_PROXY |
                                                                  URL_USE_X_URL | URL_NO_PROXY));
    PLAN_Refresh(window);
    return 1;
}

int PLAN_SetHomeToCurrent(Plan *window) {
    if (!window) return RC_BAD_ARGUMENT;
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Home_URL", window->url);
    return PREFS_SaveFile();
}

// ---- the document cache ----

int PLAN_SetCurrentKey(Plan *window, const char *method, const char *url, const char *postData,
                       uint32_t postLength, int32_t targetKind) {
    if (!window) return RC_BAD_ARGUMENT;
    char *key = CD_MakeWindowKey(method, url, postData, postLength, targetKind);
    // The old key is freed only once the new one exists; when memory is short the window keeps the
    // key it had.
    if (!key) return RC_LOW_MEMORY;
    MEM_Free(window->requestKey);
    window->requestKey = key;
    return 1;
}

// The result is good only until the next change of the cache, since moving, adding and removing
// shift the slots. A free slot has a null key and is skipped.
int PLAN_FindCachedDocument(const char *key, Plan *window) {
    if (!key || !window || !window->docCache) return -1;
    for (int i = 0; i < window->docCacheCount; ++i)
        if (window->docCache[i].key && strcmp(window->docCache[i].key, key) == 0) return i;
    return -1;
}

// Moves the slot at the index to the front; the slots before it move down.
static void MoveToFront(Plan *window, int index) {
    // With slots A, B, C and index 2 the order becomes C, A, B. Index 0 moves no bytes and changes
    // nothing. The slot is copied whole, so its strings and its view keep one owner.
    DocCacheSlot slot = window->docCache[index];
    memmove(&window->docCache[1], &window->docCache[0], index * sizeof(DocCacheSlot));
    window->docCache[0] = slot;
}

// Puts the view shown into the front slot, so the slots run from the latest to the longest unused.
// The window's requestKey and url must already be those of this view.
void PLAN_CacheCurrentDocument(Plan *window) {
    if (!window || !window->docCache || window->docCacheCount <= 0 || !window->requestKey) return;
    int held = PLAN_FindCachedDocument(window->requestKey, window);
    if (held >= 0) {
        MoveToFront(window, held);
        DocCacheSlot &front = window->docCache[0];
        if (front.view != window->view) {
            // The same document shown anew (its cache was skipped): the new
            // view takes the slot, or the hidden old one would be kept and
            // the new one lost once it is replaced.
            DestroyView(front.view, front.viewTable);
            front.view = window->view;
            front.documentTable = window->documentTable;
            front.viewTable = window->viewTable;
            front.viewValue = window->viewValue;
            front.viewSizeHinted = window->viewSizeHinted;
        }
        return;
    }
    // Both copies are made before any slot is touched: when memory is short the cache stays as it
    // was.
    char *key = STR_Dup(window->requestKey);
    char *url = STR_Dup(window->url);
    if (!key || !url) {
        MEM_Free(key);
        MEM_Free(url);
        return;
    }
    const int last = window->docCacheCount - 1;
    // The document shown longest ago makes room. If its view happens to be the one on the screen,
    // it is kept, since the window and the new front slot still use it.
    DocCacheSlot *evicted = &window->docCache[last];
    if (evicted->key) {
        if (evicted->view != window->view) DestroyView(evicted->view, evicted->viewTable);
        ClearSlot(evicted);
    }
    // With 3 slots the first 2 move down. The strings they own move with them, and the front slot
    // is then filled anew.
    memmove(&window->docCache[1], &window->docCache[0], last * sizeof(DocCacheSlot));
    DocCacheSlot &front = window->docCache[0];
    front.key = key;
    front.url = url;
    front.view = window->view;
    front.documentTable = window->documentTable;
    front.viewTable = window->viewTable;
    front.viewValue = window->viewValue;
    front.viewSizeHinted = window->viewSizeHinted;
}

// Frees the strings but leaves the view alone: the caller destroys it or the window still shows
// it. The slots behind close the gap, so A, B, C without index 0 becomes B, C and a free slot.
void PLAN_RemoveCachedDocument(Plan *window, int index) {
    if (!window || !window->docCache || index < 0 || index >= window->docCacheCount) return;
    MEM_Free(window->docCache[index].key);
    MEM_Free(window->docCache[index].url);
    int i = index;
    while (i + 1 < window->docCacheCount && window->docCache[i + 1].key) {
        window->docCache[i] = window->docCache[i + 1];
        ++i;
    }
    // After the move this slot repeats the one before it, or still names the removed one. It is
    // cleared so that no string has two owners.
    memset(&window->docCache[i], 0, sizeof(DocCacheSlot));
}

// Destroys the cached views that are not on the screen and returns how many. The one shown stays
// with its slot.
int PLAN_DropHiddenViews(Plan *window) {
    int dropped = 0;
    for (int i = 0; window && window->docCache && i < window->docCacheCount;) {
        DocCacheSlot &slot = window->docCache[i];
        if (!slot.key || !slot.view || slot.view == window->view) {
            ++i;
            continue;
        }
        // The index is not raised afterwards, because the next slot now stands at the same place.
        DestroyView(slot.view, slot.viewTable);
        // The slots after it move up one place.
        PLAN_RemoveCachedDocument(window, i);
        ++dropped;
    }
    return dropped;
}

void PLAN_NotifyOptionsChanged(void) {
    for (Plan *window = g_windows; window; window = window->next) {
        // The views are gathered before any of them gets the command, so the loop that sends it
        // does not read the cache, whatever a view does in answer.
        std::vector<std::pair<void *, const API_View *>> views;
        for (int i = 0; window->docCache && i < window->docCacheCount; ++i)
            if (window->docCache[i].key && window->docCache[i].view)
                views.emplace_back(window->docCache[i].view, window->docCache[i].viewTable);
        // The current view may never have reached the cache (no cache, or
        // a key that could not be stored).
        if (window->view && std::none_of(views.begin(), views.end(), [window](const auto &v) {
                return v.first == window->view;
            }))
            views.emplace_back(window->view, window->viewTable);
        for (const auto &[view, api] : views)
            if (api && api->DoCommand) api->DoCommand(view, VIEW_CMD_OPTIONS_CHANGED, nullptr);
    }
}

// Takes the view off the screen and leaves the window empty. The view then either lives on in its
// cache slot or is destroyed. The window's requestKey stays, so the caller has to set it for the
// next document.
void PLAN_DetachCurrentView(Plan *window) {
    if (!window) return;
    void *view = window->view;
    const API_View *api = window->viewTable;
    if (view && api) {
        if (api->SetMode) api->SetMode(view, 3);
        if (api->Activate) api->Activate(view, 2);
    }
    // A page that did not arrive whole is not kept for Back: what it holds
    // (hundreds of megabytes when it was cut at a limit) goes now, and
    // going back asks the server again.
    const bool cut = window->holdsCutDocument != 0;
    window->holdsCutDocument = 0;
    if ((window->reloadFlag || cut) && view) {
        DestroyView(view, api);
        view = nullptr;
        // The slot still names the view just destroyed and has to go as well, or going back would
        // show it again.
        int slot = PLAN_FindCachedDocument(window->requestKey, window);
        if (slot >= 0) PLAN_RemoveCachedDocument(window, slot);
        // What the cut page held goes back to the system, not only to the
        // heap.
        if (cut) MEM_Trim();
    }
    if (view) {
        // A view lives on only in a slot of the cache; one that never got
        // there (no cache, or its key could not be stored) goes now.
        bool cached = false;
        // Looks for the view itself and not for the key, since a slot with the same key may hold a
        // different view.
        for (int i = 0; i < window->docCacheCount && window->docCache; ++i)
            if (window->docCache[i].key && window->docCache[i].view == view) cached = true;
        if (!cached) DestroyView(view, api);
    }
    window->view = nullptr;
    window->documentTable = nullptr;
    window->viewTable = nullptr;
    window->viewValue = nullptr;
    window->viewSizeHinted = 0;
    window->url[0] = '\0';
    window->title[0] = '\0';
}

void PLAN_DetachViewFor(Plan *window, const RequestRecord *request) {
    if (!window) return;
    // A fresh load of another document is no reload of the one shown: that
    // view stays in the window's cache with what the user entered in it.
    const int reload = window->reloadFlag;
    // Compares the key of the coming document with that of the one shown. If they differ, the flag
    // is lowered for the detaching only and put back right after it, because the load itself is
    // still a reload.
    if (reload && request && window->requestKey) {
        char *key = CD_MakeWindowKey(request->method, request->url, request->postData,
                                     request->postLength, request->targetKind);
        if (key && strcmp(key, window->requestKey) != 0) window->reloadFlag = 0;
        MEM_Free(key);
    }
    PLAN_DetachCurrentView(window);
    window->reloadFlag = reload;
}

// Shows the document from its slot without a request and returns 1. A 0 tells the caller to fetch
// it. The cache is searched before the window's loads are cancelled, so a miss leaves them
// running.
int PLAN_RestoreCachedDocument(const char *key, const LoadDestination &to, const char *method,
                               const char *url, const char *fragment, const PostCopy *post) {
    Plan *window = to.window;
    if (!window || window->docCacheCount <= 0) return 0;
    // A page that did not arrive whole is not kept: asked for again, even
    // while it is shown or still coming, it is fetched again.
    PLAN_NoteUnfinishedPage(window);
    // Removes only the slot, since the view is still on the screen. The search that follows then
    // fails for this page, and PLAN_DetachCurrentView destroys the view when it is replaced.
    if (window->holdsCutDocument) {
        const int cut = PLAN_FindCachedDocument(window->requestKey, window);
        if (cut >= 0) PLAN_RemoveCachedDocument(window, cut);
    }
    int index = PLAN_FindCachedDocument(key, window);
    if (index < 0) return 0;
    PLAN_CancelRequests(window);
    MoveToFront(window, 0 + index);
    // The slot stays filled while its view is shown again. Window and cache then refer to the same
    // view, as after a first load.
    DocCacheSlot slot = window->docCache[0];
    PLAN_DetachCurrentView(window);

    char *current = STR_Dup(slot.key);
    if (!current) return 0;
    MEM_Free(window->requestKey);
    window->requestKey = current;
    CopyUrl(window, slot.url ? slot.url : url);
    window->pullStopped = 0;       // the document shown again may pull again
    PLAN_DropHeldRefresh(window);  // the reload was the document's before
    window->view = slot.view;
    window->documentTable = slot.documentTable;
    window->viewTable = slot.viewTable;
    window->viewValue = slot.viewValue;
    window->viewSizeHinted = slot.viewSizeHinted;

    const API_View *api = slot.viewTable;
    void *document = nullptr;
    const char *title = nullptr;
    // The title is asked from the document, because the cache does not store it. If a step on the
    // way to it fails, the address in its display form takes its place.
    if (api && api->GetDocument && api->GetDocument(slot.view, &document) >= 0 &&
        slot.documentTable && slot.documentTable->GetField &&
        slot.documentTable->GetField(document, &title) >= 0 && title)
        CopyTitle(window, title);
    else CopyTitle(window, PLAN_ShownURL(window));
    PLAN_UpdateTitle(window);

    // The view is asked first whether it can go to a place in its document, and gets the command
    // only when it answers 1.
    if (api && fragment && api->QueryCommand && api->DoCommand &&
        api->QueryCommand(slot.view, VIEW_CMD_GOTO_FRAGMENT, nullptr) == 1)
        api->DoCommand(slot.view, VIEW_CMD_GOTO_FRAGMENT, const_cast<char *>(fragment));
    RECT area;
    PLAN_GetDocumentArea(window, &area);
    // The mode is 1 for a view that comes back, and 2 when PLAN_SetViewGeometry fits the current
    // one to an area.
    if (api && api->SetGeometry) api->SetGeometry(slot.view, &area, &area, 1);
    if (window->focusPending) PLAN_FocusView(window, 1);
    if (api && api->Activate) api->Activate(slot.view, 1);

    // When this was a step back or forward, the flags in the destination keep it from adding an
    // entry.
    PLAN_RecordHistory(to, method, url, fragment, post);
    PLAN_Refresh(window);
    return 1;
}

// ---- requests ----

void PLAN_Stop(Plan *window) {
    if (!window) return;
    // Set only for a stop by this call, not in PLAN_CancelRequests, which also runs when another
    // page replaces this one. Showing a cached document clears it.
    window->pullStopped = 1;
    PLAN_CancelRequests(window);
}

// There are two kinds: a reload the window holds back, and one that waits inside the view and is
// known only by asking it.
int PLAN_RefreshPending(Plan *window) {
    if (window && window->heldRefresh) return 1;
    const API_View *api = window ? window->viewTable : nullptr;
    return window && window->view && api && api->QueryCommand &&
                   api->QueryCommand(window->view, VIEW_CMD_STOP_REFRESH, nullptr) == 1
               ? 1
               : 0;
}

void PLAN_StopRefresh(Plan *window) {
    // The held one goes first, so the question after it concerns the view alone. An answer of 1
    // then also proves that the view and its table exist.
    PLAN_DropHeldRefresh(window);
    if (PLAN_RefreshPending(window) && window->viewTable->DoCommand)
        window->viewTable->DoCommand(window->view, VIEW_CMD_STOP_REFRESH, nullptr);
}

int PLAN_HoldRefresh(Plan *window, const char *url) {
    // Copied before the old text is freed, so a failure keeps the earlier held reload and a url
    // that points to it is still readable.
    char *copy = STR_Dup(url);
    if (!copy) return RC_LOW_MEMORY;
    MEM_Free(window->heldRefresh);
    window->heldRefresh = copy;
    return 1;
}

void PLAN_DropHeldRefresh(Plan *window) {
    if (!window) return;
    MEM_Free(window->heldRefresh);
    window->heldRefresh = nullptr;
}

// Marks the page shown as incomplete when something of it is still on the way. This must run
// before the waits are cancelled, since cancelled ones are skipped here.
void PLAN_NoteUnfinishedPage(Plan *window) {
    if (!window || !window->pending) return;
    for (DListNode *node = window->pending->head.next; node != &window->pending->tail;
         node = node->next) {
        const auto *waiter = static_cast<WaitingWindow *>(node->data);
        const RequestRecord *request = waiter->request;
        if (waiter->cancelled || !request) continue;
        // The page's own document already shown, or a frame or picture of
        // it: a load of another page not yet shown leaves this one whole.
        if (request->targetKind == TARGET_FRAME ||
            (request->targetKind == TARGET_WINDOW && request->shown))
            window->holdsCutDocument = 1;
    }
}

// Works in steps: mark this window's waits, pick the requests nobody else wants, cancel those, and
// take back the progress. The waits stay in the list until their requests let go of them.
void PLAN_CancelRequests(Plan *window) {
    // A refresh left pending would replace what the user asked for next.
    PLAN_StopRefresh(window);
    if (!window || !window->pending) return;
    // What was still coming for the page shown never comes now.
    PLAN_NoteUnfinishedPage(window);
    std::vector<RequestRecord *> collected;
    // The window settles now: a cancelled load's progress goes at once, not
    // when its request ends, which with many frames may be long after.
    int settled = 0;
    for (DListNode *node = window->pending->head.next; node != &window->pending->tail;
         node = node->next) {
        auto *waiter = static_cast<WaitingWindow *>(node->data);
        waiter->cancelled = 1;
        // The mark makes sure that each wait gives up its progress level once, even when the
        // window is cancelled again before the request ends.
        if (!waiter->progressPopped) {
            waiter->progressPopped = 1;
            ++settled;
        }
    }
    std::unordered_set<RequestRecord *> seen;
    for (DListNode *node = window->pending->head.next; node != &window->pending->tail;
         node = node->next) {
        RequestRecord *request = static_cast<WaitingWindow *>(node->data)->request;
        if (!request || request->cancelled || !request->waiting) continue;
        bool wanted = false;
        // If two windows wait for one request and only this one gives up, the other waiter is not
        // cancelled and the request runs on. All waits of this window had to be marked before this
        // test.
        for (DListNode *other = request->waiting->head.next; other != &request->waiting->tail;
             other = other->next)
            if (!static_cast<WaitingWindow *>(other->data)->cancelled) wanted = true;
        if (wanted) continue;
        // A page of many frames waits for thousands of requests.
        if (seen.insert(request).second) collected.push_back(request);
    }
    // The requests were gathered first because a cancel can change the waiting list, which could
    // then not be walked any further.
    for (RequestRecord *request : collected) {
        // A cancel may complete (and free) a request at once.
        if (!CD_IsLiveRequest(request)) continue;
        request->cancelled = 1;
        // Taken out of the shared table before its handler is told, so that a later load of the
        // same URL starts a request of its own and does not join this one.
        if (request->shared && !request->shared->complete) REQTABLE_RemoveRequest(request);
        if (request->urlApi && request->urlApi->CancelRequest)
            request->urlApi->CancelRequest(request->handlerRequest, nullptr);
    }
    while (settled-- > 0) PLAN_WaitPop(window);
}

// Gives the focus only to a window that waits for it. If the view refuses, the wait stays, and a
// later view can still take the focus.
int PLAN_FocusView(Plan *window, int how) {
    if (!window || !window->focusPending || !window->view || !window->viewTable ||
        !window->viewTable->Focus)
        return 0;
    if (window->viewTable->Focus(window->view, how) != 1) return 0;
    window->focusPending = 0;
    window->focusedView = window->view;
    return 1;
}

// Used when the view to focus is still to come: the old one is forgotten and the next view that
// accepts takes over.
void PLAN_SetFocusPending(Plan *window) {
    if (!window) return;
    window->focusPending = 1;
    window->focusedView = nullptr;
}

// Ends the wait without naming a view, so a document shown later does not take the focus.
void PLAN_ClearFocusPending(Plan *window) {
    if (!window) return;
    window->focusPending = 0;
    window->focusedView = nullptr;
}

void PLAN_SyncViewMode(Plan *window) {
    if (!window || !window->viewTable || !window->view || !window->viewTable->SetMode) return;
    int mode;
    // The further the wait level goes, the lower the mode: levels 0 and 1 give 3, level 2 gives 2,
    // levels 3 and 5 give 1. At other levels, such as 4, the view keeps the mode it has.
    switch (PLAN_WaitLevel(window)) {
    case 0:
    case 1:
        mode = 3;
        break;
    case 2:
        mode = 2;
        break;
    case 3:
    case 5:
        mode = 1;
        break;
    default:
        return;
    }
    window->viewTable->SetMode(window->view, mode);
}

// Returns 1 even when there is no view to place. The same rectangle is passed for both areas.
int PLAN_SetViewGeometry(Plan *window, const RECT *area) {
    if (window && window->view && window->viewTable && window->viewTable->SetGeometry)
        window->viewTable->SetGeometry(window->view, area, area, 2);
    return 1;
}

// ---- find, view source, print ----

static int FindIn(Plan *window, uint32_t flags) {
    if (!window || !window->view || !window->viewTable || !window->viewTable->DoCommand) return 0;
    // The window's own option adds 2 to the flag of the caller, so a search with both carries 3. A
    // result of 0 means not found as well as no view to search.
    if (window->findOption) flags |= 2;
    FindRequest find = {window->findText, flags};
    return window->viewTable->DoCommand(window->view, VIEW_CMD_FIND, &find) == 1 ? 1 : 0;
}

int PLAN_FindWithOption(Plan *window) { return FindIn(window, 1); }
int PLAN_Find(Plan *window) { return FindIn(window, 0); }

// Lets the view save its document into a temporary file and opens that file in a new window. Each
// failure after the file has been named deletes it, until the new window takes it over.
int PLAN_ViewSource(Plan *window) {
    if (!window || !window->view || !window->viewTable) return 0;
    const API_View *api = window->viewTable;
    // Starts empty. The same request is first used to ask whether the view can save and then, with
    // the path filled in, to save.
    ViewSaveRequest save = {};
    if (!api->QueryCommand || !api->DoCommand ||
        api->QueryCommand(window->view, VIEW_CMD_SAVE, &save) != 1)
        return 0;
    // The copy goes where the run's temporary files go; a run that writes
    // nothing to disk says so rather than leave the command unanswered.
    if (!*TEMP_Folder()) {
        ERR_Report(window, MSG_SOURCE_NOTHING_WRITTEN, {}, {});
        return 0;
    }
    char path[SAVE_PATH_SIZE];
    if (TEMP_MakeName(path, sizeof path, nullptr, ".txt") != 1) {
        ERR_Report(window, MSG_SOURCE_NO_TEMP_FILE, ShownText::Words(TEMP_Folder()),
                   ShownText::Words(strerror(errno)));
        return 0;
    }
    save.path = path;
    save.chosen = 0;
    if (api->DoCommand(window->view, VIEW_CMD_SAVE, &save) <= 0) {
        unlink(path);
        return 0;
    }
    // The new window knows its file before the load starts, so that the
    // copy is never taken for a visit, however soon the load ends.
    Plan *owner = PLAN_NewWindow();
    if (!owner) {
        unlink(path);
        return 0;
    }
    // From here on the file belongs to the new window: PLAN_ReleaseDocuments deletes it. The
    // second text gives the page's address in its display form for the title.
    owner->viewSourceFile = STR_Dup(path);
    owner->viewSourceOf = STR_Dup(PLAN_ShownURL(window));
    if (!owner->viewSourceFile || !owner->viewSourceOf) ERR_Report(owner, MSG_NO_MEMORY, {}, {});
    std::string url = std::string("file://") + path;
    LoadRequest load;
    LOADREQ_Init(&load, url.c_str(), "GET");
    // The copy is the page's own: a page loaded with a password stays out
    // of the disk cache, and so does this copy of it.
    CD_LoadURL(&load, {owner, nullptr, LOAD_NO_DISK_CACHE});
    return 1;
}

// Stays true only while the window shows the copy; once the user goes elsewhere in it, the file is
// still owned but the title follows the new page. The URL is turned back into a path for the
// comparison.
int PLAN_ShowsOwnTempFile(Plan *window) {
    if (!window || !window->viewSourceFile || !URL_AfterScheme(window->url, "file")) return 0;
    char *path = URL_LocalPath(window->url);
    const int own = path && strcmp(path, window->viewSourceFile) == 0 ? 1 : 0;
    MEM_Free(path);
    return own;
}

static int ClientGetParentWindow(void *client, void *, void **parent) {
    auto *record = static_cast<PrintClient *>(client);
    // Gives null once the window is gone: CancelPrintsOf clears the field before it cancels the
    // job.
    if (parent) *parent = record && record->window ? record->window->documentArea : nullptr;
    return 1;
}

// Leaves the list before the memory is freed, or CancelPrintsOf would read a freed client.
static int ClientRelease(void *client, void *, int) {
    auto &live = LivePrintClients();
    live.erase(std::remove(live.begin(), live.end(), client), live.end());
    MEM_Free(client);
    return 1;
}

static int ClientNotify(void *, void *, int) { return 1; }

const OutputClient PLAN_OutputClient = {ClientGetParentWindow, ClientRelease, ClientNotify};

int PLAN_Print(Plan *window) {
    if (!window) return 0;
    const int32_t kind = 1;
    auto output = static_cast<const API_Output *>(
        COMPTABL_FindHandlerApi(CRITERIA_OUTPUT, &kind, API_ID_OUTPUT));
    if (!output || !output->Print) return 0;
    auto *client = static_cast<PrintClient *>(MEM_Calloc(1, sizeof(PrintClient)));
    if (!client) return 0;
    client->output = output;
    client->window = window;
    client->view = window->view;
    // Registered before the job starts, so that a release from within Print finds it in the list
    // and a view destroyed meanwhile finds its job.
    LivePrintClients().push_back(client);
    int result = output->Print(client, &PLAN_OutputClient, window->view, window->viewTable, nullptr,
                               &client->job);
    // A job that did not start is released here. After a success the client may already have ended
    // and been freed, so it is not touched again.
    if (result < 0) {
        ClientRelease(client, nullptr, result);
        return 0;
    }
    return 1;
}

// ---- the popup menu's element ----

// Every document and view object starts with its Query, which hands out a
// list of its own, and the FreeList that takes the list back.
struct QueryableObject {
    // The order of these two slots is what counts: CD_QueryApi casts a pointer to any such object
    // to this type and calls through them.
    int (*Query)(void *object, ApiList **out);
    int (*FreeList)(ApiList *list);
};

// Returns the table for the id, or null when the object has none. The list is borrowed from the
// object and goes back after the search, while the table found in it is still used by the callers.
const void *CD_QueryApi(void *object, int32_t id) {
    if (!object) return nullptr;
    auto *queryable = static_cast<QueryableObject *>(object);
    if (!queryable->Query) return nullptr;
    ApiList *list = nullptr;
    if (queryable->Query(object, &list) < 0 || !list) return nullptr;
    const void *table = API_FindInList(list->entries, list->count, id);
    if (queryable->FreeList) queryable->FreeList(list);
    return table;
}

// Asks about the element recorded when the popup menu opened. The result is a copy that the caller
// frees with MEM_Free, or null when the view names no URL.
char *PLAN_QueryElementURL(Plan *window, int which) {
    if (!window || !window->popupView) return nullptr;
    auto api = static_cast<const API_View *>(CD_QueryApi(window->popupView, API_ID_VIEW));
    if (!api || !api->Query) return nullptr;
    void *out = nullptr;
    api->Query(window->popupView, window->popupElement, which, 1, &out);
    return out ? STR_Dup(static_cast<const char *>(out)) : nullptr;
}

// Here the result is passed on as the view gave it, not copied, so it must not be freed like the
// URL above.
void *PLAN_QueryLinkView(void *view, const API_View *viewApi, void *element) {
    if (!view || !viewApi || !viewApi->Query) return nullptr;
    void *out = nullptr;
    viewApi->Query(view, element, 0, 2, &out);
    return out;
}

void PLAN_LoadPopupImage(Plan *window) {
    if (!window || !window->popupView) return;
    auto api = static_cast<const API_View *>(CD_QueryApi(window->popupView, API_ID_VIEW));
    if (api && api->DoCommand)
        api->DoCommand(window->popupView, VIEW_CMD_LOAD_IMAGES, window->popupElement);
}

// 1 opens the link in this window, 2 in a new one, and 3 saves it to a file. With another value
// nothing is loaded, and the URL is only fetched and freed.
void PLAN_OpenLink(Plan *window, int how, int which) {
    char *url = PLAN_QueryElementURL(window, which);
    if (!url) return;
    uint32_t flags = 0;
    int32_t target = TARGET_WINDOW;
    if (how == 2) flags = LOAD_NEW_WINDOW;
    if (how == 3) {
        flags = LOAD_SKIP_SHARED;
        target = TARGET_SAVE;
    }
    if (how >= 1 && how <= 3) {
        LoadRequest load;
        LOADREQ_Init(&load, url, "GET");
        // Copied because opening the link in this window empties window->url when the page is
        // detached.
        std::string referer = window->url;
        CD_LoadURL(&load, {window, referer.c_str(), flags, target});
    }
    MEM_Free(url);
}

void PLAN_AddLinkToHotlist(Plan *window, int which) {
    char *url = PLAN_QueryElementURL(window, which);
    if (!url) return;
    // The link's text is not known here, so the URL serves as the name of the item too.
    HOTLIST_AddItem(url, url);
    MEM_Free(url);
}

// ---- secret queries ----

namespace {

std::unordered_set<std::string> &SecretURLs() {
    // Shared by all windows. Entries are added and not taken out, so a URL once marked stays
    // secret for the rest of the run.
    static std::unordered_set<std::string> urls;
    return urls;
}

// Kept without fragment: the same document reached at another anchor is as secret.
std::string WithoutFragment(const char *url) { return URL_WithoutFragment(url); }

}  // namespace

// Marking a URL that ends in "#top" makes the same URL with "#end" secret too, since both are
// stored and looked up without the fragment. Null and empty texts are ignored.
void PLAN_MarkSecretURL(const char *url) {
    if (url && *url) SecretURLs().insert(WithoutFragment(url));
}

int PLAN_IsSecretURL(const char *url) {
    return url && SecretURLs().count(WithoutFragment(url)) ? 1 : 0;
}

// Clears the mark for a typed address as well as the held reload, which would otherwise replace
// the page the user just asked for.
void PLAN_UserLoads(Plan *window) {
    if (window) window->urlTyped = 0;
    // What the user asked for replaces the page's own reload.
    PLAN_DropHeldRefresh(window);
}

// The URL as it may appear on the screen; window->url itself stays whole for loading. The text is
// valid only until the next call, for whichever window, so a caller that keeps it has to copy it.
const char *PLAN_ShownURL(Plan *window) {
    static std::string shown;
    shown = window ? window->url : "";
    // A password in the URL is never shown.
    if (char *form = URL_ShownForm(shown.c_str())) {
        shown = form;
        MEM_Free(form);
    }
    if (PLAN_IsSecretURL(shown.c_str())) {
        const Url read(shown);
        const UrlRecord &record = read.Record();
        // Replaces all from the start of the query to the end, a fragment included. The number of
        // asterisks is fixed, so it does not tell how long the query was: "?user=a&pw=secret"
        // becomes "?********".
        if (record.HasQuery()) shown.replace(record.query_at.from, std::string::npos, "********");
    }
    return shown.c_str();
}
