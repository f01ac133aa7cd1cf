// The component and handler registry.
#include "conductor/comptabl.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conductor/custom.h"
#include "conductor/dialogq.h"
#include "runtime/dir.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/startlog.h"
#include "runtime/str.h"
#include "runtime/thread.h"

namespace {

// The registry takes in components, either linked in or loaded from shared objects, and keeps a
// list of their handlers for lookup by criteria, name or type. Loading obtains a component's entry
// table, and registration then describes and initialises each handler with the shared services and
// buffer pool. Handler records point to their component, so handlers are released before
// components, and components before the pool. Initialisation must come before any loading. A
// separate parameter list is built on request from the registered authentication handlers.
enum { SERVICE_COUNT = 2, FIXED_PARMS = 3 };

// What a URL handler gets at initialisation: the shared pool and 0.
struct UrlHandlerArgument {
    // Borrowed from the registry, which frees the pool only after all handlers are released.
    BufferPool *pool;
    void *reserved;
};

bool g_initialised;
// Holds the handler records in order of registration, which is also the order in which lookups try
// them.
DList *g_handlers;
DList *g_components;
// Passed to each handler at initialisation; slot 0 is the system table and slot 1 the dialog
// table.
ApiEntry *g_services;
const void *g_systemApi;
BufferPool *g_pool;
UrlHandlerArgument g_urlArgument;
ParmEntry *g_parms;
int g_parmCount;

// Every line the registry writes goes to the start-up log through here.
void Log(const char *text) { MAIN_LogAppend(text); }

// Gives "b.so" for "/a/b.so". The result points into the given path and lives no longer than it.
const char *BaseName(const char *path) {
    if (!path) return "(None)";
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Frees memory only; ending the component and closing its library stay with the caller.
void FreeComponent(ComponentRecord *component) {
    if (!component) return;
    MEM_Free(component->fileName);
    MEM_Free(component);
}

// Terminates a registered handler and frees its description and record.
void ReleaseHandler(HandlerRecord *record) {
    const ComponentEntryTable *table = record->component->table;
    table->TerminateHandler(record->index, 0);
    table->FreeHandlerInfo(record->index, record->info);
    MEM_Free(record->info);
    MEM_Free(record);
}

// Withdraws every handler of a component that is being given up, so that
// none outlives the component's code.
void WithdrawHandlers(ComponentRecord *component) {
    if (!g_handlers) return;
    DListIter *it = DLIST_IterNew(g_handlers, 0);
    if (!it) return;
    while (auto *record = static_cast<HandlerRecord *>(DLIST_IterNext(it))) {
        if (record->component != component) continue;
        // The record leaves the list before it is freed, so the list never holds a dead pointer.
        DLIST_IterRemoveCurrent(it, nullptr);
        ReleaseHandler(record);
    }
    DLIST_IterFree(it);
}

// A directory or file that someone else could have written is not trusted
// with code: it must belong to us or to root and be writable by neither
// the group nor the world.
bool IsSafeToLoad(const char *path) {
    // stat follows symbolic links, so the checks apply to a link's target.
    struct stat info;
    // Loading reads the file: a pipe or a device would hold the start.
    if (stat(path, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return false;
    if (info.st_uid != 0 && info.st_uid != geteuid()) return false;
    // Mode 0755 passes, while 0775 fails because of the group's write bit.
    return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Handlers fill their fixed text fields without a terminator when the text
// fills them, so a field is read at most to its size.
bool FieldEquals(const char *field, const char *text) {
    size_t length = strnlen(field, HANDLER_TEXT_SIZE);
    // Comparing the lengths first keeps a mere prefix from matching, such as "au" against "auth".
    return strlen(text) == length && STR_CaseCompareN(field, text, length) == 0;
}

bool HasSharedObjectSuffix(const char *name) {
    // Only the text from the last dot counts: "x.SO" passes, "x.so.1" does not.
    const char *dot = strrchr(name, '.');
    return dot && STR_CaseCompare(dot, ".so") == 0;
}

// The kind decides how the key is read: as an int32_t for output handlers, as text for the others.
// A caller that passes the wrong sort of key would have it misread.
bool CriteriaMatch(const HandlerInfo *info, int kind, const void *key) {
    if (info->criteria_form != kind || !key || !info->criteria) return false;
    switch (kind) {
    case CRITERIA_SCHEME:
    case CRITERIA_NET:
        return STR_CaseCompare(static_cast<const char *>(info->criteria),
                               static_cast<const char *>(key)) == 0;
    case CRITERIA_MEDIA: {
        auto media = static_cast<const MediaCriteria *>(info->criteria);
        // Only the value of the first header is compared; further headers play no part.
        return media->header_count > 0 && media->headers && media->headers[0].value &&
               STR_CaseCompare(media->headers[0].value, static_cast<const char *>(key)) == 0;
    }
    case CRITERIA_OUTPUT:
        return *static_cast<const int32_t *>(info->criteria) == *static_cast<const int32_t *>(key);
    default:
        return false;
    }
}

// The caller starts with a null iterator, which is created here on the first call, and must free
// it afterwards, even when the walk has reached its end. Type 0 accepts every handler. A null
// result may also mean that no iterator could be made.
const HandlerRecord *NextRecord(int type, HandlerIterator **iterator) {
    if (!iterator || !g_handlers) return nullptr;
    if (!*iterator) {
        *iterator = DLIST_IterNew(g_handlers, 0);
        if (!*iterator) return nullptr;
    }
    while (auto *record = static_cast<HandlerRecord *>(DLIST_IterNext(*iterator)))
        if (type == 0 || record->info->iHandlerType == type) return record;
    return nullptr;
}

}  // namespace

void COMPTABL_SetSystemApi(const void *table) {
    // A table set before initialisation is kept here and placed in slot 0 then; a later one also
    // replaces slot 0 directly.
    g_systemApi = table;
    if (g_services) g_services[0].table = table;
}

int COMPTABL_Initialize(void) {
    if (g_initialised) return RC_FAIL;
    g_services = static_cast<ApiEntry *>(MEM_Calloc(SERVICE_COUNT, sizeof(ApiEntry)));
    g_pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    g_handlers = DLIST_New();
    g_components = DLIST_New();
    // All four allocations are tried before this one check. Resetting the globals afterwards makes
    // the other functions treat the registry as absent.
    if (!g_services || !g_pool || !g_handlers || !g_components) {
        MEM_Free(g_services);
        if (g_pool) BUFPOOL_Free(g_pool);
        DLIST_Free(g_handlers, nullptr);
        DLIST_Free(g_components, nullptr);
        g_services = nullptr;
        g_pool = nullptr;
        g_handlers = g_components = nullptr;
        return 0;
    }
    g_services[0] = ApiEntry{API_ID_SYSTEM, g_systemApi};
    g_services[1] = ApiEntry{API_ID_DIALOG, &CD_DialogApi};
    g_urlArgument = UrlHandlerArgument{g_pool, nullptr};
    THR_Init();
    g_initialised = true;
    return 1;
}

int COMPTABL_Terminate(void) {
    if (g_handlers) {
        // Each round takes the first record with a new iterator and frees it before the release,
        // so no iterator is open while the handler's own code runs.
        while (DLIST_Count(g_handlers) > 0) {
            DListIter *it = DLIST_IterNew(g_handlers, 0);
            if (!it) break;
            auto *record = static_cast<HandlerRecord *>(DLIST_IterNext(it));
            DLIST_IterRemoveCurrent(it, nullptr);
            DLIST_IterFree(it);
            ReleaseHandler(record);
        }
        DLIST_Free(g_handlers, nullptr);
        g_handlers = nullptr;
    }
    if (g_components) {
        DListIter *it = DLIST_IterNew(g_components, 0);
        while (it) {
            auto *component = static_cast<ComponentRecord *>(DLIST_IterNext(it));
            if (!component) break;
            // The table and its functions may lie in the library, so the component is ended before
            // dlclose. Static components have no library handle and skip that step.
            component->table->TerminateComponent();
            if (component->library) dlclose(component->library);
            FreeComponent(component);
        }
        DLIST_IterFree(it);
        DLIST_Free(g_components, nullptr);
        g_components = nullptr;
    }
    if (g_pool) BUFPOOL_Free(g_pool);
    g_pool = nullptr;
    MEM_Free(g_services);
    g_services = nullptr;
    g_initialised = false;
    return 1;
}

// A handler with an invalid type or a failed initialisation is skipped, and the rest go on: if the
// second of three refuses, indexes 0 and 2 are registered and the result is 1. Other failures
// withdraw every handler of the component. On success the registry owns the component; on failure
// the caller still does.
int COMPTABL_RegisterHandlers(ComponentRecord *component) {
    if (!component || !component->table) return RC_BAD_ARGUMENT;
    if (!g_handlers || !g_components) return RC_FAIL;
    const ComponentEntryTable *table = component->table;
    if (table->GetComponentInfo(&component->info) != 1) return RC_FAIL;
    int count = table->GetHandlerCount();
    int result = 1;
    for (int index = 0; index < count; ++index) {
        auto *info = static_cast<HandlerInfo *>(MEM_Calloc(1, sizeof(HandlerInfo)));
        if (!info) {
            result = RC_FAIL;
            break;
        }
        if (table->GetHandlerInfo(index, info) != 1) {
            MEM_Free(info);
            result = RC_FAIL;
            break;
        }
        if (info->iHandlerType < HANDLER_URL || info->iHandlerType > HANDLER_OUTPUT) {
            Log("Invalid value for iHandlerType.\n");
            // Two steps are needed: the component releases what it put into the description, then
            // the registry frees the structure it allocated itself.
            table->FreeHandlerInfo(index, info);
            MEM_Free(info);
            continue;
        }
        // URL handlers get the pool wrapped in a structure, stream handlers get it directly, and
        // the other types get null.
        void *argument = nullptr;
        if (info->iHandlerType == HANDLER_URL) argument = &g_urlArgument;
        else if (info->iHandlerType == HANDLER_STREAM) argument = g_pool;
        if (table->InitializeHandler(index, argument, g_services, SERVICE_COUNT) != 1) {
            table->FreeHandlerInfo(index, info);
            MEM_Free(info);
            continue;
        }
        auto *record = static_cast<HandlerRecord *>(MEM_Calloc(1, sizeof(HandlerRecord)));
        if (!record || DLIST_Append(g_handlers, record) != 1) {
            MEM_Free(record);
            // This handler is initialised but not in the list, so WithdrawHandlers would not find
            // it and it has to be ended here.
            table->TerminateHandler(index, 0);
            table->FreeHandlerInfo(index, info);
            MEM_Free(info);
            result = RC_FAIL;
            break;
        }
        record->index = index;
        record->info = info;
        record->component = component;
    }
    // The component is listed last, so termination never meets one whose registration failed.
    if (result == 1 && DLIST_Append(g_components, component) != 1) result = RC_FAIL;
    if (result != 1) WithdrawHandlers(component);
    return result;
}

int COMPTABL_LoadStaticComponent(ComponentEntryFunction entry) {
    if (!entry) return RC_BAD_ARGUMENT;
    const ComponentEntryTable *table = nullptr;
    if (entry(&table) < 0 || !table) return RC_FAIL;
    auto *component = static_cast<ComponentRecord *>(MEM_Calloc(1, sizeof(ComponentRecord)));
    if (!component) return RC_LOW_MEMORY;
    component->table = table;
    // The name is copied before registration, so running out of memory here leaves no handlers to
    // withdraw.
    component->fileName = STR_Dup("static_component");
    if (!component->fileName) {
        FreeComponent(component);
        return RC_LOW_MEMORY;
    }
    if (COMPTABL_RegisterHandlers(component) != 1) {
        FreeComponent(component);
        return RC_FAIL;
    }
    component->loaded = 1;
    return 1;
}

// A file that cannot be used is logged and still returns 1, so that one bad component does not
// stop a directory scan. Only lack of memory gives an error code.
int COMPTABL_LoadDropIn(const char *path) {
    Log("Load Component ");
    Log(BaseName(path));
    Log(".\n");
    if (!path) return 1;
    if (!IsSafeToLoad(path)) {
        Log("Skipped: the file may be changed by other users.\n");
        return 1;
    }
    auto *component = static_cast<ComponentRecord *>(MEM_Calloc(1, sizeof(ComponentRecord)));
    if (!component) return RC_LOW_MEMORY;
    // Clears any earlier error, so that the text read below belongs to this load.
    dlerror();
    void *library = dlopen(path, RTLD_LAZY);
    ComponentEntryFunction entry = nullptr;
    if (library)
        entry =
            reinterpret_cast<ComponentEntryFunction>(dlsym(library, "VO_GetComponentEntryPoints"));
    if (!library || !entry) {
        // The message is fetched before dlclose, which could replace it.
        const char *error = dlerror();
        Log(error ? error : "");
        Log(".\n");
        if (library) dlclose(library);
        FreeComponent(component);
        return 1;
    }
    // Stored before registration, because once the component is listed, termination needs the
    // handle to close the library.
    component->library = library;
    const ComponentEntryTable *table = nullptr;
    // The comma expression sets the table just before registration uses it, and neither happens if
    // the entry function fails.
    if (entry(&table) < 0 || !table ||
        (component->table = table, COMPTABL_RegisterHandlers(component)) != 1) {
        Log("failed");
        Log(".\n");
        // The failed registration has already withdrawn the handlers, so nothing in the list
        // refers to this code any more.
        dlclose(library);
        FreeComponent(component);
        return 1;
    }
    component->fileName = STR_Dup(path);
    if (!component->fileName) {
        // Listed already: the registry releases it with the others.
        return RC_LOW_MEMORY;
    }
    component->loaded = 1;
    return 1;
}

int COMPTABL_LoadDropIns(const char *directory) {
    if (!directory) return RC_FAIL;
    char path[DIR_PATH_MAX];
    int length = snprintf(path, sizeof path, "%s", directory);
    // Leaves room for an added slash and the terminator: the longest accepted text has
    // DIR_PATH_MAX - 2 characters. An empty name fails too.
    if (length <= 0 || length >= DIR_PATH_MAX - 1) return RC_FAIL;
    if (path[length - 1] != '/') {
        path[length++] = '/';
        path[length] = '\0';
    }
    DirHandle *scan = DIR_Open(path);
    if (!scan) return RC_FAIL;
    // A directory that cannot be opened is an error, but one that fails this check is only logged
    // and counts as success.
    if (!IsSafeToLoad(path)) {
        Log("Skip Components in ");
        Log(path);
        Log(": the directory may be changed by other users.\n");
        DIR_Close(scan);
        return 1;
    }
    DirEntry entry;
    while (DIR_ReadEntry(scan, &entry) == 1) {
        if (entry.kind != DIR_KIND_FILE || !HasSharedObjectSuffix(entry.name)) continue;
        char full[DIR_PATH_MAX * 2];
        // The path ends in a slash by now, so the two parts join directly.
        snprintf(full, sizeof full, "%s%s", path, entry.name);
        if (COMPTABL_LoadDropIn(full) == RC_LOW_MEMORY) {
            DIR_Close(scan);
            return RC_LOW_MEMORY;
        }
    }
    DIR_Close(scan);
    return 1;
}

int COMPTABL_ComponentDirectory(char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    // The configured variable name takes precedence, and the resource serves when none is set.
    const char *variable = CM_Values.envName ? CM_Values.envName : CM_GetResource("CM_EnvName", 0);
    const char *root = variable ? getenv(variable) : nullptr;
    // A relative root is refused, since its meaning would change with the working directory. A
    // root of "/opt/cm" gives "/opt/cm/lib".
    if (!root || root[0] != '/') return 0;
    int n = snprintf(buffer, size, "%s/lib", root);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        // A cut path could name some other directory, so the buffer is emptied instead.
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

const HandlerInfo *COMPTABL_FindHandler(int kind, const void *key) {
    HandlerIterator *it = nullptr;
    const HandlerRecord *record;
    // The loop ends at the first match in registration order, or with a null record when there is
    // none.
    while ((record = NextRecord(0, &it)) && !CriteriaMatch(record->info, kind, key)) {}
    // The record belongs to the list and not to the iterator, so it stays valid after this.
    COMPTABL_FreeIterator(it);
    return record ? record->info : nullptr;
}

const HandlerInfo *COMPTABL_FindHandlerByName(const char *name) {
    if (!name) return nullptr;
    HandlerIterator *it = nullptr;
    const HandlerRecord *record;
    while ((record = NextRecord(0, &it)) && !FieldEquals(record->info->name, name)) {}
    COMPTABL_FreeIterator(it);
    return record ? record->info : nullptr;
}

const void *COMPTABL_FindApi(const HandlerInfo *info, int id) {
    // Accepting null lets the lookups below pass on a failed search without a check of their own.
    if (!info) return nullptr;
    return API_FindInList(info->interfaces, info->interface_count, id);
}

const void *COMPTABL_FindHandlerApi(int kind, const void *key, int id) {
    return COMPTABL_FindApi(COMPTABL_FindHandler(kind, key), id);
}

const void *COMPTABL_FindApiByName(const char *name, int id) {
    return COMPTABL_FindApi(COMPTABL_FindHandlerByName(name), id);
}

const HandlerInfo *COMPTABL_NextHandler(int type, HandlerIterator **iterator) {
    const HandlerRecord *record = NextRecord(type, iterator);
    return record ? record->info : nullptr;
}

const HandlerRecord *COMPTABL_NextHandlerRecord(int type, HandlerIterator **iterator) {
    return NextRecord(type, iterator);
}

void COMPTABL_FreeIterator(HandlerIterator *iterator) {
    // Null is accepted because a walk over an absent registry never creates an iterator.
    if (iterator) DLIST_IterFree(iterator);
}

BufferPool *COMPTABL_BufferPool(void) { return g_pool; }

// One walk counts the authentication handlers and a second fills the entries. With two of them the
// array has 2 + 3 = 5 entries, and n runs from 3 to 5.
int MakeParmList(void) {
    int authCount = 0;
    HandlerIterator *it = nullptr;
    while (COMPTABL_NextHandler(HANDLER_AUTH, &it)) ++authCount;
    COMPTABL_FreeIterator(it);
    auto *parms = static_cast<ParmEntry *>(MEM_Calloc(authCount + FIXED_PARMS, sizeof(ParmEntry)));
    if (!parms) return 0;
    // The fixed entries get only their ids; table and context stay null from the zeroed
    // allocation.
    parms[0].id = API_ID_NET;
    parms[1].id = API_ID_REQUEST;
    parms[2].id = API_ID_UPLOAD;
    int n = FIXED_PARMS;
    it = nullptr;
    while (const HandlerInfo *info = COMPTABL_NextHandler(HANDLER_AUTH, &it)) {
        parms[n].id = API_ID_AUTH;
        parms[n].table = COMPTABL_FindApi(info, API_ID_AUTH);
        // The context is borrowed from the handler's description, so the list may be used only
        // while that handler is registered.
        parms[n].context = info->criteria;
        ++n;
    }
    COMPTABL_FreeIterator(it);
    // The old list goes only once the new one is complete, so a failed allocation leaves it in
    // place. Pointers handed out earlier become invalid here.
    MEM_Free(g_parms);
    g_parms = parms;
    g_parmCount = n;
    return 1;
}

// The registry keeps ownership of the list. Before the first build the result is null and the
// count 0.
ParmList COMPTABL_ParmList(int *count) {
    if (count) *count = g_parmCount;
    return g_parms;
}

void COMPTABL_FreeParmList(void) {
    MEM_Free(g_parms);
    g_parms = nullptr;
    g_parmCount = 0;
}
