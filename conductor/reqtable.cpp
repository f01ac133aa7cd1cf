// The shared request table and the waiting lists of requests.
#include "conductor/reqtable.h"

#include <cstring>

#include "conductor/loadurl.h"
#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "conductor/window.h"
#include "include/api_document.h"
#include "include/api_ids.h"
#include "runtime/dict.h"
#include "runtime/header.h"
#include "runtime/list.h"
#include "runtime/mem.h"

namespace {

// Owns one SharedRequest per key, from AddRequest until the entry is removed, evicted or
// destroyed. An entry begins pending with a link to the RequestRecord that loads it, becomes
// complete in MarkComplete, and loses that link in ReleaseRequest while its document stays for
// later lookups. While linked, entry->request and request->shared point at each other, so both
// sides must be cleared together. Null until CreateDocCache runs and again after DestroyDocCache;
// lookups then report nothing found and AddRequest only queues a waiter.
Dictionary *g_table;

// Finds the entry by its pointer value, not by key, so an entry that has been replaced under the
// same key is not mistaken for the new one. A negative result means it is not in the table.
int IndexOfEntry(const SharedRequest *entry) {
    if (!g_table || !entry) return -1;
    return DICT_FindByData(g_table, reinterpret_cast<uintptr_t>(entry), nullptr, nullptr);
}

SharedRequest *EntryAt(int index) {
    uintptr_t data = 0;
    if (DICT_ItemAt(g_table, index, nullptr, nullptr, &data) != 0) return nullptr;
    return reinterpret_cast<SharedRequest *>(data);
}

// Destroys a complete entry's document when no view uses it any more.
void DropDocumentIfUnused(SharedRequest *entry) {
    if (!entry->complete || !entry->document || !entry->documentApi) return;
    if (entry->documentApi->Check && entry->documentApi->Check(entry->document) == 0 &&
        entry->documentApi->Destroy)
        entry->documentApi->Destroy(entry->document);
}

// Removes the entry at the index from the table and frees it; the request
// it served forgets it.
void RemoveEntryAt(int index) {
    // Fetched before the removal, since the index no longer stands for this entry afterwards. The
    // document is left alone: callers that want it destroyed must do so first.
    SharedRequest *entry = EntryAt(index);
    DICT_Remove(g_table, index);
    if (!entry) return;
    // The record may already be tied to a different entry, so the link is cleared only if it still
    // points here.
    if (entry->request && entry->request->shared == entry) entry->request->shared = nullptr;
    MEM_Free(entry);
}

// Links one new waiter into two lists: the window's pending list, if it has one, and the request's
// waiting list, which must already exist. Either both links are made or neither is.
int AppendWaiter(Plan *window, int32_t frameArgument, void *targetData, uint32_t loadFlags,
                 RequestRecord *request, int32_t attrCount, char **names, char **values) {
    auto *waiter = static_cast<WaitingWindow *>(MEM_Calloc(1, sizeof(WaitingWindow)));
    if (!waiter) return REQTABLE_NO_ENTRY;
    waiter->window = window;
    waiter->request = request;
    waiter->frameArgument = frameArgument;
    waiter->targetData = targetData;
    waiter->loadFlags = loadFlags;
    if (window && window->pending && !DLIST_Append(window->pending, waiter)) {
        MEM_Free(waiter);
        return REQTABLE_NO_MEMORY;
    }
    if (!DLIST_Append(request->waiting, waiter)) {
        // Undoes the first link, or the window would keep a pointer to freed memory.
        if (window && window->pending) DLIST_RemoveValue(window->pending, waiter);
        MEM_Free(waiter);
        return REQTABLE_NO_MEMORY;
    }
    // The waiter owns the attribute copy from here on.
    waiter->attrCount = attrCount;
    // Set only after both appends worked, so on any failure return the caller still owns the
    // attribute block and has to free it.
    waiter->attrNames = names;
    waiter->attrValues = values;
    return REQTABLE_DONE;
}

}  // namespace

// Copies the attributes into a single block: count name pointers, count value pointers, then the
// text of all strings. With 8-byte pointers, one attribute "alt" with value "x" takes 16 + 4 + 2 =
// 22 bytes. Null names or values stay null in the copy. A count of zero or less succeeds with both
// outputs null.
int CD_PackAttributes(int32_t count, char *const *names, char *const *values, char ***outNames,
                      char ***outValues) {
    *outNames = nullptr;
    *outValues = nullptr;
    if (count <= 0) return 1;
    size_t bytes = 2 * static_cast<size_t>(count) * sizeof(char *);
    // This pass must count the same strings that put() copies below, terminators included, because
    // put() does no bounds check of its own.
    for (int32_t i = 0; i < count; ++i) {
        if (names && names[i]) bytes += strlen(names[i]) + 1;
        if (values && values[i]) bytes += strlen(values[i]) + 1;
    }
    auto *block = static_cast<char **>(MEM_Calloc(1, bytes));
    if (!block) return RC_LOW_MEMORY;
    char **packedNames = block;
    char **packedValues = block + count;
    char *text = reinterpret_cast<char *>(block + 2 * count);
    auto put = [&text](const char *source) -> char * {
        if (!source) return nullptr;
        size_t n = strlen(source) + 1;
        memcpy(text, source, n);
        char *at = text;
        text += n;
        return at;
    };
    for (int32_t i = 0; i < count; ++i) {
        packedNames[i] = put(names ? names[i] : nullptr);
        packedValues[i] = put(values ? values[i] : nullptr);
    }
    *outNames = packedNames;
    *outValues = packedValues;
    return 1;
}

// The names pointer is the start of the packed block, so this one call also releases the values
// and the text. The values pointer must never be freed by itself.
void CD_FreeAttributes(char **names) { MEM_Free(names); }

// Calling it again keeps the existing table and reports success; 0 means the table could not be
// made.
int REQTABLE_CreateDocCache(void) {
    if (g_table) return 1;
    g_table = DICT_New();
    return g_table ? 1 : 0;
}

// Destroys the documents of complete entries without asking Check whether views still use them,
// unlike eviction.
void REQTABLE_DestroyDocCache(void) {
    if (!g_table) return;
    for (int i = DICT_Count(g_table) - 1; i >= 0; --i) {
        SharedRequest *entry = EntryAt(i);
        if (!entry) continue;
        if (entry->complete && entry->document && entry->documentApi && entry->documentApi->Destroy)
            entry->documentApi->Destroy(entry->document);
        // Lets a request that outlives the table be released later without touching the freed
        // entry.
        if (entry->request && entry->request->shared == entry) entry->request->shared = nullptr;
        MEM_Free(entry);
    }
    DICT_Free(g_table);
    g_table = nullptr;
}

int REQTABLE_EntryCount(void) { return g_table ? DICT_Count(g_table) : 0; }

// The outputs are written only for REQTABLE_COMPLETE, and each may be null if the caller does not
// need it. A pending result means the key is still loading and JoinRequest may be able to attach
// to it.
int REQTABLE_Lookup(const char *key, void **document, const API_View **viewApi,
                    const API_Document **documentApi) {
    uintptr_t data = 0;
    if (!g_table || !key || DICT_Find(g_table, key, nullptr, &data) < 0) return REQTABLE_ABSENT;
    auto *entry = reinterpret_cast<SharedRequest *>(data);
    if (!entry->complete) return REQTABLE_PENDING;
    if (document) *document = entry->document;
    if (viewApi) *viewApi = entry->viewApi;
    if (documentApi) *documentApi = entry->documentApi;
    return REQTABLE_COMPLETE;
}

int REQTABLE_CheckReload(const char *key, time_t reloadTime) {
    uintptr_t data = 0;
    if (!g_table || !key || DICT_Find(g_table, key, nullptr, &data) < 0) return REQTABLE_ABSENT;
    auto *entry = reinterpret_cast<SharedRequest *>(data);
    // An entry without a time never counts as fresh. Otherwise an entry stamped 100 is fresh for a
    // reload time of 100 or 90, but new for 110.
    return entry->time != 0 && entry->time >= reloadTime ? REQTABLE_RELOAD_FRESH
                                                         : REQTABLE_RELOAD_NEW;
}

int REQTABLE_HoldsDocument(const void *document) {
    // Compares pointers across the whole table. Without a table the count is 0, so EntryAt is not
    // reached with a null table.
    for (int i = 0; i < REQTABLE_EntryCount(); ++i) {
        SharedRequest *entry = EntryAt(i);
        if (entry && entry->document == document) return 1;
    }
    return 0;
}

int REQTABLE_JoinRequest(const char *key, Plan *window, int32_t, int32_t frameArgument,
                         void *targetData, uint32_t loadFlags, int32_t attrCount, char **names,
                         char **values) {
    uintptr_t data = 0;
    if (!g_table || !key || DICT_Find(g_table, key, nullptr, &data) < 0) return REQTABLE_NO_ENTRY;
    auto *entry = reinterpret_cast<SharedRequest *>(data);
    // Only a load still under way can be joined; a complete entry is served through Lookup
    // instead.
    if (entry->complete || !entry->request || !entry->request->waiting) return REQTABLE_NO_ENTRY;
    return AppendWaiter(window, frameArgument, targetData, loadFlags, entry->request, attrCount,
                        names, values);
}

int REQTABLE_AddWaiter(Plan *window, int32_t frameArgument, void *targetData, uint32_t loadFlags,
                       RequestRecord *request, int32_t attrCount, char **names, char **values) {
    if (!request) return REQTABLE_NO_ENTRY;
    // The list is made on first use and then belongs to the request, so later waiters append to
    // the same one.
    if (!request->waiting && !(request->waiting = DLIST_New())) return REQTABLE_NO_MEMORY;
    return AppendWaiter(window, frameArgument, targetData, loadFlags, request, attrCount, names,
                        values);
}

// Starts sharing a request under its key and queues its first waiter. With a cache size of zero or
// less, no table or no key, the request still gets its waiter but stays out of the table.
int REQTABLE_AddRequest(const char *key, Plan *window, int32_t frameArgument, void *targetData,
                        uint32_t loadFlags, RequestRecord *request, int32_t attrCount, char **names,
                        char **values) {
    const int limit = PREFS_GetInt(PREFS_VENDOR, PREFS_BROWSER, "Image_Cache_Size");
    if (limit <= 0 || !g_table || !key)
        return REQTABLE_AddWaiter(window, frameArgument, targetData, loadFlags, request, attrCount,
                                  names, values);
    uintptr_t data = 0;
    int old = DICT_Find(g_table, key, nullptr, &data);
    if (old >= 0) {
        // Any entry under the same key gives way to the new one. If it was still pending, its
        // document is not touched and its request carries on with its own waiters, only no longer
        // shared.
        DropDocumentIfUnused(reinterpret_cast<SharedRequest *>(data));
        RemoveEntryAt(old);
    }
    REQTABLE_Evict(limit);
    auto *entry = static_cast<SharedRequest *>(MEM_Calloc(1, sizeof(SharedRequest)));
    if (!entry) return REQTABLE_NO_ENTRY;
    entry->request = request;
    // This stamp is what CheckReload compares; without a window it is 0, which never counts as
    // fresh.
    entry->time = window ? window->reloadTime : 0;
    if (DICT_Add(g_table, key, nullptr, reinterpret_cast<uintptr_t>(entry)) < 0) {
        MEM_Free(entry);
        return REQTABLE_NO_MEMORY;
    }
    // Linked before the waiting list is made, so that RemoveEntryAt can clear the link again if
    // that step fails.
    request->shared = entry;
    if (!request->waiting && !(request->waiting = DLIST_New())) {
        RemoveEntryAt(IndexOfEntry(entry));
        return REQTABLE_NO_MEMORY;
    }
    return AppendWaiter(window, frameArgument, targetData, loadFlags, request, attrCount, names,
                        values);
}

// Drops unused complete entries until the count is down to the limit, taking the first one found
// by index each time. With 5 entries, a limit of 3 and only one unused, it removes that one and
// stops at 4.
void REQTABLE_Evict(int limit) {
    while (g_table && DICT_Count(g_table) > limit) {
        int victim = -1;
        for (int i = 0; i < DICT_Count(g_table) && victim < 0; ++i) {
            SharedRequest *entry = EntryAt(i);
            if (entry && entry->complete && entry->documentApi && entry->documentApi->Check &&
                entry->documentApi->Check(entry->document) == 0)
                victim = i;
        }
        // Everything left is pending, in use or cannot be checked, so the table stays above the
        // limit rather than lose a live entry.
        if (victim < 0) return;
        SharedRequest *entry = EntryAt(victim);
        if (entry->documentApi->Destroy) entry->documentApi->Destroy(entry->document);
        RemoveEntryAt(victim);
    }
}

// Publishes the document: from here Lookup hands it out, JoinRequest refuses the key and Evict may
// pick the entry. The link to the request stays until ReleaseRequest settles whether the transfer
// ended well.
int REQTABLE_MarkComplete(RequestRecord *request, void *document, const API_View *viewApi,
                          const API_Document *documentApi) {
    if (!request || !request->shared) return REQTABLE_NO_ENTRY;
    SharedRequest *entry = request->shared;
    entry->document = document;
    entry->viewApi = viewApi;
    entry->documentApi = documentApi;
    entry->complete = 1;
    return REQTABLE_DONE;
}

int REQTABLE_RemoveRequest(RequestRecord *request) {
    if (!request || !request->shared) return REQTABLE_NO_ENTRY;
    int index = IndexOfEntry(request->shared);
    if (index < 0) {
        // The entry is not in the table, so the pointer is dropped without being followed.
        request->shared = nullptr;
        return REQTABLE_NO_ENTRY;
    }
    RemoveEntryAt(index);
    request->shared = nullptr;
    return REQTABLE_DONE;
}

// Unlinks the waiter from both lists before freeing it, together with its attribute block. Loops
// that walk either list must not rely on the waiter's node after this call.
void REQTABLE_FreeWaiter(WaitingWindow *waiter) {
    if (!waiter) return;
    if (waiter->window && waiter->window->pending)
        DLIST_RemoveValue(waiter->window->pending, waiter);
    if (waiter->request && waiter->request->waiting)
        DLIST_RemoveValue(waiter->request->waiting, waiter);
    CD_FreeAttributes(waiter->attrNames);
    MEM_Free(waiter);
}

// Gives a waiter a request of its own: the same load again, kept out of
// the table.
static void ReissueForWaiter(RequestRecord *request, WaitingWindow *waiter) {
    LoadRequest load;
    LOADREQ_Init(&load, request->url, request->method);
    load.headers = request->headers;
    // Lives on the stack and load only points to it, so it has to stay in scope until CD_LoadURL
    // returns.
    PostData post = {request->postData, request->postLength, request->postType};
    if (request->postLength != 0) {
        load.post = &post;
        load.post_flag = 1;
    }
    load.attr_count = waiter->attrCount;
    // Still owned by the waiter, which Unshare frees only after this load has been issued.
    load.attr_names = waiter->attrNames;
    load.attr_values = waiter->attrValues;
    Plan *window = waiter->window;
    CD_LoadURL(&load, {window, window ? window->url : nullptr, waiter->loadFlags | LOAD_UNSHARED,
                       request->targetKind, waiter->targetData, waiter->frameArgument});
}

// Splits a shared request so that each window loads for itself. With waiters A, B and C, A stays
// on this request, while B and C get loads of their own and their old waiters are freed. A request
// that is not shared is left as it is.
int REQTABLE_Unshare(RequestRecord *request) {
    if (!request || !request->shared) return REQTABLE_DONE;
    // Taken out of the table first, so the key no longer leads to this request while the others
    // are issued again.
    REQTABLE_RemoveRequest(request);
    if (!request->waiting || DLIST_Count(request->waiting) <= 1) return REQTABLE_DONE;
    DListIter *it = DLIST_IterNew(request->waiting, 0);
    if (!it) return REQTABLE_NO_MEMORY;
    DLIST_IterNext(it);  // the first waiter keeps this request
    // Collected first: re-issuing may reach back into the lists.
    PtrVector later = {0, 0, nullptr};
    while (void *item = DLIST_IterNext(it)) VEC_Push(&later, item);
    DLIST_IterFree(it);
    for (int i = 0; i < later.count; ++i) {
        auto *waiter = static_cast<WaitingWindow *>(later.items[i]);
        // A cancelled waiter gets no new load but is still freed below.
        if (!waiter->cancelled) ReissueForWaiter(request, waiter);
        Plan *window = waiter->window;
        // Both values are read before the waiter is freed, since the pop afterwards needs them.
        const bool popped = waiter->progressPopped != 0;
        REQTABLE_FreeWaiter(waiter);
        if (!popped) PLAN_WaitPop(window);
    }
    MEM_Free(later.items);
    return REQTABLE_DONE;
}

// Ends a request: settles its table entry, frees its waiters and then the record itself. The
// caller must not use the record afterwards, unless it was still starting.
int REQTABLE_ReleaseRequest(RequestRecord *request, int status) {
    if (!request) return RC_BAD_ARGUMENT;
    if (request->starting) {
        // While the request is starting, the release is only noted here and nothing is freed.
        request->releasedEarly = 1;
        return 1;
    }
    // A document whose transfer failed or was given up holds only part of
    // what was sent: it is never shown again as if whole.
    const bool unfinished = status < 0 || request->cancelled;
    if (request->shared) {
        if (!request->shared->complete) {
            // No document was ever published, so the entry goes even when the status is good;
            // otherwise the key would stay pending with nobody loading it.
            REQTABLE_RemoveRequest(request);
        } else if (unfinished) {
            // The views that show it free it once it is out of the table.
            DropDocumentIfUnused(request->shared);
            REQTABLE_RemoveRequest(request);
        } else {
            // The finished document stays in the table for later lookups. Both links are cut
            // because the record is freed below while the entry lives on.
            request->shared->request = nullptr;
            request->shared = nullptr;
        }
    }
    // Must run before the waiters are freed, as they are the only path from here to the windows
    // that show the partial document.
    if (unfinished && request->shown && request->targetKind == TARGET_WINDOW && request->waiting)
        for (DListNode *node = request->waiting->head.next; node != &request->waiting->tail;
             node = node->next) {
            const auto *waiter = static_cast<WaitingWindow *>(node->data);
            if (waiter->window && !waiter->cancelled) waiter->window->holdsCutDocument = 1;
        }
    if (request->waiting) {
        // Ends because FreeWaiter takes the waiter out of this same list, so the count falls by
        // one each round.
        while (DLIST_Count(request->waiting) > 0) {
            auto *waiter = static_cast<WaitingWindow *>(request->waiting->head.next->data);
            REQTABLE_FreeWaiter(waiter);
        }
    }
    CD_FreeRequestRecord(request);
    return 1;
}
