// Window records: the global window list, the navigation history with
// Back, Forward and Reload, the window's document cache of ready views,
// cancelling and teardown, find, view source, printing and the title text.
#pragma once

#include <cstdint>

#include "conductor/plan.h"
#include "include/api_output.h"
#include "runtime/shown.h"

struct ApiList;
struct LoadDestination;
struct PostCopy;
struct RECT;
struct RequestRecord;
struct WaitingWindow;

// One visited document (every text and the body are owned copies).
struct HistoryEntry {
    char *method;
    char *url;       // without fragment
    char *fragment;  // or NULL
    char *postData;  // or NULL
    char *postType;  // or NULL
    int postLength;
    uint32_t handlerFlags;  // re-used when the entry is loaded again
};

// One cached document of a window; empty while key is NULL.
struct DocCacheSlot {
    char *key;  // the window key (CD_MakeWindowKey) of the document
    char *url;  // the window URL the document was shown under
    void *view;
    const API_Document *documentTable;
    const API_View *viewTable;
    void *viewValue;
    uint32_t viewSizeHinted;
};

// Thin callers of the PlanServices (include/window_services.h); they
// do nothing for a NULL window or a slot the window code left empty.
// Without NewWindow a window record without widgets is made.
Plan *PLAN_NewWindow(void);
void PLAN_WaitPush(Plan *window, int level, const ShownText &text = ShownText());
void PLAN_WaitPop(Plan *window);
int PLAN_WaitLevel(Plan *window);
void PLAN_Refresh(Plan *window);
void PLAN_GetDocumentArea(Plan *window, RECT *area);

// URLs whose query holds a password (a form sent by GET): they stay out of
// the global history, show masked and never go out as Referer. A fragment
// does not count.
void PLAN_MarkSecretURL(const char *url);
int PLAN_IsSecretURL(const char *url);
// The window's URL as the user sees it: a secret query masked. The text
// lives in a static area until the next call.
const char *PLAN_ShownURL(Plan *window);
// Once the user types into the window's URL field only the user changes
// its text: the page's address, however its loads go, is put back by
// Return, Escape or a load the user starts in the window, each of which
// calls this. A reload held for the typing is dropped (Escape lets it go
// with CD_FieldGivenBack instead).
void PLAN_UserLoads(Plan *window);

// The window's title text: its document title, cut to 45 characters and
// "..." when longer than 48; with an empty title, the shortened URL, or
// "Untitled" without a URL. The text lives in a static area until the next
// call.
const char *PLAN_GetTitleText(Plan *window);
// Sets the window's shell title and icon name to PLAN_GetTitleText.
void PLAN_UpdateTitle(Plan *window);
// The URL cut to at most 48 characters: scheme and host, "/..." and as
// many whole trailing path segments as fit, or "..." and the last 45
// characters. The text lives in a static area until the next call.
const char *PLAN_ShortenUrl(const char *url);

// The window list, newest first.
Plan *PLAN_First(void);
// 1 when any window waits for a request, else 0.
int PLAN_AnyLoading(void);
Plan *PLAN_Alloc(int type);
int PLAN_InitNavigation(Plan *window);
int PLAN_IsLastBrowserWindow(Plan *window);
Plan *PLAN_ReleaseDocuments(Plan *window);
// Takes the record out of the list; a record not in it is left alone.
void PLAN_Unlink(Plan *window);
// Unlinks the record from the list and frees it (after ReleaseDocuments).
void PLAN_Free(Plan *window);

int PLAN_CanGoBack(Plan *window);
int PLAN_CanGoForward(Plan *window);
int PLAN_GoBack(Plan *window);
int PLAN_GoForward(Plan *window);
int PLAN_Reload(Plan *window);
int PLAN_SetHomeToCurrent(Plan *window);
int PLAN_FindWithOption(Plan *window);
int PLAN_Find(Plan *window);
int PLAN_ViewSource(Plan *window);
// 1 while the window shows the temporary copy its View Source made: a file
// of the browser's own that goes with the window, never a visit.
int PLAN_ShowsOwnTempFile(Plan *window);
int PLAN_Print(Plan *window);
void PLAN_SyncViewMode(Plan *window);
// Gives the window's current view a new rectangle (resize); 1.
int PLAN_SetViewGeometry(Plan *window, const RECT *area);

// Detaches the current view before another is shown: a reload drops it,
// as it does a page that did not arrive whole (holdsCutDocument);
// otherwise it stays in its slot of the cache.
void PLAN_DetachCurrentView(Plan *window);
// Marks the page shown as not whole (holdsCutDocument) when the window
// still waits for its own document, already shown, or for a frame or
// picture of it: called before those loads are given up.
void PLAN_NoteUnfinishedPage(Plan *window);
// Detaches the current view before the request's document is shown: a
// reload drops the view, a fresh load of another document keeps it cached.
void PLAN_DetachViewFor(Plan *window, const RequestRecord *request);
// Appends the load to its window's history (to.window), with its method
// (NULL: "GET"), URL without fragment, fragment and body (NULL: none); the
// entry keeps copies and the handler flags of the load. A load that walks
// the history or goes elsewhere than the window itself records nothing; a
// client pull's (LOAD_REPLACE_HISTORY) replaces the current entry.
void PLAN_RecordHistory(const LoadDestination &to, const char *method, const char *url,
                        const char *fragment, const PostCopy *post);
void PLAN_RecordHistoryForWaiter(const char *url, RequestRecord *request, WaitingWindow *waiter);
// Sets the window's current key from the document's load (the media stage
// calls this when it shows a document); 1, -3 out of memory.
int PLAN_SetCurrentKey(Plan *window, const char *method, const char *url, const char *postData,
                       uint32_t postLength, int32_t targetKind);
void PLAN_CacheCurrentDocument(Plan *window);
// Shows the document cached under the key again in the load's window,
// scrolled to the fragment, and records the load in the window's history;
// 1 when shown, 0 when the window has no document cache or no such key.
int PLAN_RestoreCachedDocument(const char *key, const LoadDestination &to, const char *method,
                               const char *url, const char *fragment, const PostCopy *post);
int PLAN_FindCachedDocument(const char *key, Plan *window);
void PLAN_RemoveCachedDocument(Plan *window, int index);
// Memory ran short: every slot whose view is not the one shown gives it up
// (destroyed; Back loads the document again). The number of views
// destroyed.
int PLAN_DropHiddenViews(Plan *window);
// Sends DoCommand 13 (options changed) to every view the windows hold: the
// cached ones and each window's current view.
void PLAN_NotifyOptionsChanged(void);
int PLAN_IsRevisitable(Plan *window, const HistoryEntry *entry);
// Cancels the window's requests and the refreshes and client pulls its
// documents wait to make: whatever comes next replaces them.
void PLAN_CancelRequests(Plan *window);
// 1 while a document the window shows waits to refresh or pull.
int PLAN_RefreshPending(Plan *window);
// Cancels those refreshes and pulls, and a held one.
void PLAN_StopRefresh(Plan *window);
// Holds the window's own reload to the URL while the user types into the
// URL field (Plan::heldRefresh): 1, RC_LOW_MEMORY.
int PLAN_HoldRefresh(Plan *window, const char *url);
// Forgets a held reload.
void PLAN_DropHeldRefresh(Plan *window);
// The user's Stop: the window's loads are cancelled, and the documents it
// shows load nothing more by client pull until another is shown.
void PLAN_Stop(Plan *window);
int PLAN_FocusView(Plan *window, int how);
void PLAN_SetFocusPending(Plan *window);
void PLAN_ClearFocusPending(Plan *window);

// The history entry at the current position (NULL before the first or
// after the last).
HistoryEntry *PLAN_CurrentHistoryEntry(Plan *window);
int PLAN_HistoryCount(Plan *window);

void PLAN_LoadPopupImage(Plan *window);
void PLAN_OpenLink(Plan *window, int how, int which);
void PLAN_AddLinkToHotlist(Plan *window, int which);
// A copy of the popup element's URL chosen by `which` (MEM_Free it); NULL
// when the view gives none.
char *PLAN_QueryElementURL(Plan *window, int which);
void *PLAN_QueryLinkView(void *view, const API_View *viewApi, void *element);
// The table of interface `id` that a document or view object answers to
// its Query (word 0 of the object, with FreeList in word 1 to give the
// list back); NULL when none.
const void *CD_QueryApi(void *object, int32_t id);

// The callbacks handed to an output handler with a client record
// {API_Output table, job word, Plan} and the view it prints. A view the
// window destroys has its jobs cancelled first.
extern const OutputClient PLAN_OutputClient;
struct PrintClient {
    const API_Output *output;
    void *job;
    Plan *window;
    void *view;  // NULL once its job was cancelled
};

// How long closing a window waits for its cancelled requests to end.
enum { PLAN_DRAIN_MILLISECONDS = 3000 };
