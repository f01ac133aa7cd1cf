// The shared request table: one network request serves every load with the
// same RequestKey. While it runs, later loads join it as waiting windows;
// once its media document is ready, later loads are shown that document
// without traffic until the entry is evicted. Only "http" and "dcache"
// loads without post data, header lists, attributes or extra records take
// part. The table also keeps each request's list of waiting windows.
#pragma once

#include <cstdint>
#include <ctime>

struct API_Document;
struct API_View;
struct Plan;
struct RequestRecord;

// One entry of the table (owned by it).
struct SharedRequest {
    int32_t complete;  // 1 once the document is ready
    RequestRecord *request;
    void *document;
    const API_View *viewApi;
    const API_Document *documentApi;
    time_t time;  // reload time of the window that registered it
};

// One load waiting for a request; in the window's pending list and in the
// request's waiting list. A waiter whose window has closed is detached:
// its window is NULL and it only waits for its request to end.
struct WaitingWindow {
    Plan *window;
    RequestRecord *request;
    int32_t frameArgument;  // 3 also marks a pending external viewer
    void *targetData;       // the viewer's file under that mark
    uint32_t loadFlags;
    int32_t attrCount;
    char **attrNames;  // owned packed copy (names then values)
    char **attrValues;
    int32_t cancelled;       // shown nothing
    int32_t progressPopped;  // its progress entry left the window at the cancel
    int32_t partShown;       // a server push has shown a part in the window
};

enum {
    REQTABLE_COMPLETE = 0,
    REQTABLE_PENDING = 1,
    REQTABLE_ABSENT = 2,
    REQTABLE_NO_ENTRY = 3,
    REQTABLE_DONE = 4,
    REQTABLE_NO_MEMORY = 5,
    REQTABLE_RELOAD_NEW = 6,
    REQTABLE_RELOAD_FRESH = 7,
};

int REQTABLE_CreateDocCache(void);
void REQTABLE_DestroyDocCache(void);
int REQTABLE_Lookup(const char *key, void **document, const API_View **viewApi,
                    const API_Document **documentApi);
int REQTABLE_CheckReload(const char *key, time_t reloadTime);
int REQTABLE_HoldsDocument(const void *document);
int REQTABLE_JoinRequest(const char *key, Plan *window, int32_t targetKind, int32_t frameArgument,
                         void *targetData, uint32_t loadFlags, int32_t attrCount, char **names,
                         char **values);
int REQTABLE_AddRequest(const char *key, Plan *window, int32_t frameArgument, void *targetData,
                        uint32_t loadFlags, RequestRecord *request, int32_t attrCount, char **names,
                        char **values);
int REQTABLE_AddWaiter(Plan *window, int32_t frameArgument, void *targetData, uint32_t loadFlags,
                       RequestRecord *request, int32_t attrCount, char **names, char **values);
int REQTABLE_MarkComplete(RequestRecord *request, void *document, const API_View *viewApi,
                          const API_Document *documentApi);
int REQTABLE_RemoveRequest(RequestRecord *request);
int REQTABLE_Unshare(RequestRecord *request);
// Releases a finished request: an unfinished entry goes, and so does a
// complete one whose transfer failed or was given up (status below 0, or
// cancelled), its document destroyed when no view uses it; a window that
// shows such a document as its page marks it not whole
// (holdsCutDocument). Every waiter is
// taken out of its window's pending list and freed, the record is freed
// (its handler request through FreeRequest, an https chain destroyed).
// Waiters' target data stay their owners': an external viewer's path under
// frame argument 3 is freed by whoever set it. Inside the handler's
// StartRequest the release is held back until StartRequest returns.
int REQTABLE_ReleaseRequest(RequestRecord *request, int status);
// Trims the table to `limit` entries, evicting complete entries whose
// document no view uses, oldest first.
void REQTABLE_Evict(int limit);
int REQTABLE_EntryCount(void);

// Packs attribute names and values into one block (pointer arrays and
// strings); NULL entries stay NULL. 1, -3 out of memory. Freed with
// CD_FreeAttributes(names) (the values array lives in the same block).
int CD_PackAttributes(int32_t count, char *const *names, char *const *values, char ***outNames,
                      char ***outValues);
void CD_FreeAttributes(char **names);

// Takes a waiter out of its window's pending list and its request's list
// and frees it.
void REQTABLE_FreeWaiter(WaitingWindow *waiter);
