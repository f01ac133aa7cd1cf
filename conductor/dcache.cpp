// The "dcache" URL handler and the disk cache component.
#include "conductor/dcache.h"

#include <cstdio>
#include <cstring>

#include "conductor/dcwriter.h"
#include "conductor/diskcache.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "runtime/dict.h"
#include "runtime/handlerinfo.h"
#include "runtime/header.h"
#include "runtime/localfile.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"

namespace {

const char kName[] = "Disk_Cache";
const char kCompileDate[] = "Sep  5 1996";

// Borrowed from the argument of InitializeHandler and not freed here. ReadChunk takes its buffers
// from it.
BufferPool *g_pool;
// Capacity of one buffer of the pool, measured by InitializeHandler; 0 while not initialised or
// when the pool had no buffer to measure.
int g_bufferSize;
bool g_initialised;

struct DcacheRequest;

// The request thread's frame data: the frame owns this small record, the
// conductor owns the request (freed through FreeRequest).
struct ThreadData {
    // Set to NULL once the request is over or freed, which tells DCACHE_RequestProc to finish
    // without touching it.
    DcacheRequest *request;
};

struct DcacheRequest {
    // Set by SinkNotify and acted on at the next run of DCACHE_RequestProc, so the clean-up
    // happens on the request's thread and not inside the sink's call.
    int cancelled;
    // The chunk read but not yet handed over. While it is set, the request must release it.
    Buffer *buffer;
    // Measured once in DCACHE_StartRequest; the transfer ends when offset reaches it, even if the
    // file has grown since.
    long long size;
    long long offset;
    // Owned by the request and freed in DCACHE_FreeRequest, not at completion.
    char *path;
    void *context;
    const API_Request *api;
    // Either a thread of the request's own or the caller's thread, depending on URL_NEW_THREAD.
    // NULL after completion, so late calls from the sink wake nobody.
    Thread *thread;
    ThreadData *threadData;
    HeaderList *headers;
    // Filled in by RequestDatasink and passed on to the sink's Create.
    const API_Request *stage;
    // NULL until the first chunk has opened a sink, and again once the sink has ended; Deliver and
    // EndSink go by this.
    const API_Stream *sinkApi;
    void *sink;
    uint32_t flags;
    int done;
    FILE *file;
    int status;  // how the transfer ended: 1, -14 read failure, -5 aborted
};

// Each step returns the state to run next. A transfer alternates between reading and DELIVER until
// the file is used up or a step fails, then goes through END_SINK. COMPLETE is a separate state
// only for a sink that asks to be waited for; otherwise completion follows directly in the
// END_SINK step.
enum RequestState {
    READ_FIRST = 0,
    READ_NEXT = 2,
    DELIVER = 3,
    END_SINK = 4,
    COMPLETE = 5,
};

// The thread is woken for any code, because it may be blocked on a hold and would otherwise not
// get to see the cancelled mark.
int SinkNotify(void *context, int code) {
    auto *r = static_cast<DcacheRequest *>(context);
    if (!r) return RC_BAD_ARGUMENT;
    if (code == RC_ABORTED) r->cancelled = 1;
    if (r->thread) THR_Unblock(r->thread);
    return 1;
}

// Ends a hold that the sink asked for in Write or End; the thread goes on with the state it
// returned before blocking.
int SinkRelease(void *context) {
    auto *r = static_cast<DcacheRequest *>(context);
    if (!r) return RC_BAD_ARGUMENT;
    if (r->thread) THR_Unblock(r->thread);
    return 1;
}

const BackTable kSinkBack = {SinkNotify, SinkRelease};

// State 0 and 2: the next chunk, at most one byte less than a buffer.
int ReadChunk(DcacheRequest *r) {
    // With 10000 bytes and 4096 bytes of buffer space, full reads take 4095, 4095 and 1810 bytes,
    // and offset goes 4095, 8190, 10000.
    long long left = r->size - r->offset;
    if (left <= 0) return END_SINK;
    Buffer *buffer = BUFPOOL_Get(g_pool);
    if (!buffer) {
        r->status = RC_NETWORK_ERROR;
        return END_SINK;
    }
    long long n = BUF_Space(buffer) - 1;
    if (n > left) n = left;
    // Opened at the first chunk and kept open for the later ones; CompleteRequest or
    // DCACHE_FreeRequest closes it.
    if (!r->file) r->file = LOCALFILE_OpenStream(r->path, nullptr);
    size_t got = 0;
    if (r->file && n > 0 && fseek(r->file, static_cast<long>(r->offset), SEEK_SET) == 0)
        got = fread(BUF_WritePtr(buffer), 1, static_cast<size_t>(n), r->file);
    // Covers a file that does not open, a failed seek or read, and a file that has become shorter
    // than size. Going on without progress would repeat the same read endlessly.
    if (got == 0) {
        BUF_Release(buffer);
        r->status = RC_NETWORK_ERROR;
        return END_SINK;
    }
    BUF_Produce(buffer, static_cast<int>(got));
    // Advances by what was really read, so a short read is made up for by the next chunk.
    r->offset += static_cast<long long>(got);
    r->buffer = buffer;
    return DELIVER;
}

// State 3: the first chunk also opens the data sink.
int Deliver(DcacheRequest *r) {
    Buffer *buffer = r->buffer;
    if (!r->sinkApi) {
        // The first chunk is passed along with the headers when asking for a sink. On failure the
        // chunk stays in r->buffer and CompleteRequest releases it.
        if (!r->api->RequestDatasink ||
            r->api->RequestDatasink(r->context, r->headers, r->headers, buffer, &r->stage,
                                    &r->sinkApi, &r->sink) != 1 ||
            !r->sinkApi) {
            // Both fields are cleared so that EndSink does not call End on a sink that never
            // began.
            r->sinkApi = nullptr;
            r->sink = nullptr;
            r->status = RC_DATASINK_REQUEST_FAILED;
            return END_SINK;
        }
        // RequestDatasink may already have supplied a sink; Create is called only when it has not.
        if (!r->sink && (r->sinkApi->Create(r->context, r->stage, &r->sink) != 1 || !r->sink)) {
            r->sinkApi = nullptr;
            r->sink = nullptr;
            r->status = RC_DATASINK_NEW_FAILED;
            return END_SINK;
        }
        if (r->sinkApi->Begin(r->sink, r->headers, r->headers, r->flags, &kSinkBack, r) != 1) {
            r->sinkApi = nullptr;
            r->sink = nullptr;
            r->status = RC_DATASINK_NEW_FAILED;
            return END_SINK;
        }
    }
    r->buffer = nullptr;  // the sink's from here on
    int hold = 0;
    // The buffer counts as handed over even when Write fails. Since r->buffer is already NULL, no
    // later clean-up releases it a second time.
    if (r->sinkApi->Write(r->sink, 0, buffer, &hold) != 1) {
        r->status = RC_NETWORK_ERROR;
        return END_SINK;
    }
    // The sink asks for a pause; SinkRelease or SinkNotify wakes the thread again.
    if (hold == 1) THR_Block(r->thread);
    // Once the last byte is delivered the status is still the 1 set at the start, and that is what
    // the sink's End receives.
    return r->offset < r->size ? READ_NEXT : END_SINK;
}

// State 4: the sink ends with how the transfer went; true when the thread
// waits for the sink's Release.
bool EndSink(DcacheRequest *r) {
    // No sink was opened, or it has already ended, so there is nothing to wait for and the caller
    // completes at once.
    if (!r->sinkApi || !r->sink) return false;
    int hold = 0;
    int result = r->sinkApi->End(r->sink, r->status, &hold);
    // Cleared right after End, so that an abort arriving while the thread waits for Release does
    // not end the sink twice.
    r->sink = nullptr;
    r->sinkApi = nullptr;
    if (result == 1 && hold == 1) {
        THR_Block(r->thread);
        return true;
    }
    return false;
}

// State 5: the request is over. Complete frees the request (FreeRequest),
// so nothing of it is touched afterwards.
int CompleteRequest(DcacheRequest *r) {
    r->done = 1;
    // Whatever is released here is also set to NULL, because DCACHE_FreeRequest looks at the same
    // fields afterwards.
    if (r->buffer) BUF_Release(r->buffer);
    r->buffer = nullptr;
    if (r->headers) HDR_Free(r->headers);
    r->headers = nullptr;
    if (r->file) fclose(r->file);
    r->file = nullptr;
    r->thread = nullptr;
    // Cuts both links between request and thread record: a further run of the procedure finds no
    // request, and DCACHE_FreeRequest does not abort a thread that is through with it.
    if (r->threadData) r->threadData->request = nullptr;
    r->threadData = nullptr;
    // Copied out first, since the request may be gone by the time Complete returns.
    const API_Request *api = r->api;
    void *context = r->context;
    int status = r->status;
    if (api && api->Complete) api->Complete(context, status);
    return THR_FINISHED;
}

int DCACHE_RequestProc(int state, void **data) {
    auto *holder = static_cast<ThreadData *>(*data);
    DcacheRequest *r = holder ? holder->request : nullptr;
    if (!r) return THR_FINISHED;  // the request was freed under the thread
    // Checked before the switch, so an abort wins over whatever state was due. The mark is cleared
    // so that a following COMPLETE step reaches its own case and does not start the abort again.
    if (r->cancelled || state == -1) {
        // Aborted: the sink hears -5, and so does the conductor.
        r->cancelled = 0;
        r->status = RC_ABORTED;
        // A chunk that was read but not delivered is dropped.
        if (r->buffer) BUF_Release(r->buffer);
        r->buffer = nullptr;
        return EndSink(r) ? COMPLETE : CompleteRequest(r);
    }
    switch (state) {
    case READ_FIRST:
    case READ_NEXT:
        // Reading the next chunk of the file.
        return ReadChunk(r);
    case DELIVER:
        // Handing the chunk to the data sink.
        return Deliver(r);
    case END_SINK:
        // Ending the data sink.
        return EndSink(r) ? COMPLETE : CompleteRequest(r);
    case COMPLETE:
        // Reporting the end to the conductor.
        return CompleteRequest(r);
    default:
        return THR_FINISHED;
    }
}

// Returns the first entry with this id, pointing into the request's own array, or NULL when there
// is none.
ParmEntry *FindParm(UrlRequest *request, int id) {
    for (int i = 0; request->parms && i < request->parm_count; ++i)
        if (request->parms[i].id == id) return &request->parms[i];
    return nullptr;
}

// Finds the file for the URL, prepares headers and size, and sets up the steps that deliver it; no
// document data is read here. On success *out holds the request, to be freed with
// DCACHE_FreeRequest.
int DCACHE_StartRequest(UrlRequest *request, uint32_t flags, void **out) {
    if (!request || !request->url[0] || !request->headers || !out) return RC_BAD_ARGUMENT;
    if (!request->parms || request->parm_count <= 0) return RC_MISSING_REQUEST_API;
    *out = nullptr;
    const char *url = request->url;
    int typeAtom = 0;
    char *path = nullptr;
    CacheEntry *entry = DCACHE_Lookup(url, &typeAtom, nullptr, &path);
    if (!entry) {
        char *mapped = DCACHE_MapAliasURL(url);
        if (mapped) path = DCACHE_ExpandPath(mapped + strlen("file://"));
        MEM_Free(mapped);
    }
    if (!path || !path[0]) {
        MEM_Free(path);
        return RC_FAIL;
    }
    HeaderList *headers = nullptr;
    // The type comes from the index entry, so a file reached through an alias is sent without
    // Content-Type.
    const char *type = entry ? ATOM_ToString(typeAtom) : nullptr;
    bool ok = HDR_Add(&headers, "X-Cache-In-Use", "yes", -1) == 1 &&
              (!type || !*type || HDR_Add(&headers, "Content-Type", type, -1) == 1) &&
              HDR_Add(&headers, "X-URL", url, -1) == 1;
    long long size = 0;
    if (ok) {
        // The index may name anything: only a regular file is a document.
        FILE *file = LOCALFILE_OpenStream(path, nullptr);
        // size stays 0 when the file cannot be opened, and a failing ftell gives -1; the size > 0
        // test below turns both away along with empty files.
        if (file && fseek(file, 0, SEEK_END) == 0) size = ftell(file);
        if (file) fclose(file);
    }
    ParmEntry *services = FindParm(request, API_ID_REQUEST);
    auto *r = ok && size > 0 && services && services->table
                  ? static_cast<DcacheRequest *>(MEM_Calloc(1, sizeof(DcacheRequest)))
                  : nullptr;
    auto *holder = r ? static_cast<ThreadData *>(MEM_Calloc(1, sizeof(ThreadData))) : nullptr;
    // holder is NULL whenever r is, so this one test catches every failure above: headers, file,
    // services table and memory.
    if (!holder) {
        // Gives -3 when a header could not be added or an allocation failed, and -1 when the
        // headers are fine but the file is unusable or the conductor's table is absent.
        int result = ok && size > 0 && services && services->table ? -3 : (ok ? -1 : -3);
        MEM_Free(r);
        MEM_Free(path);
        if (headers) HDR_Free(headers);
        return result;
    }
    // From here the request owns path and headers; the failure branches below free them by hand
    // because DCACHE_FreeRequest is not used there.
    r->path = path;
    r->size = size;
    r->flags = flags;
    r->headers = headers;
    r->api = static_cast<const API_Request *>(services->table);
    r->context = services->context;
    r->status = 1;
    holder->request = r;
    r->threadData = holder;
    if (flags & URL_NEW_THREAD) {
        r->thread = THR_Create(DCACHE_RequestProc, holder);
        if (!r->thread) {
            r->threadData = nullptr;  // freed with the failed thread
            HDR_Free(headers);
            MEM_Free(path);
            MEM_Free(r);
            return RC_LOW_MEMORY;
        }
    } else {
        // Without URL_NEW_THREAD the same procedure runs as a step on the caller's thread.
        if (THR_PushStep(DCACHE_RequestProc, holder) != 1) {
            r->threadData = nullptr;
            HDR_Free(headers);
            MEM_Free(path);
            MEM_Free(r);
            return RC_LOW_MEMORY;
        }
        r->thread = THR_Current();
    }
    // Touched only once the request is set up, so failed starts do not count as use of the entry.
    if (entry) DCACHE_Touch(entry);
    *out = r;
    return 1;
}

int DCACHE_IsDone(void *request) {
    return request ? static_cast<DcacheRequest *>(request)->done : RC_BAD_ARGUMENT;
}

int DCACHE_SetProgressInterval(void *, int) { return 1; }

int DCACHE_GetProgress(void *request, UrlProgress *out) { return request && out ? 1 : -2; }

// Only aborts the thread; DCACHE_RequestProc then ends the sink and reports RC_ABORTED. After
// completion the thread is NULL and the call does nothing.
int DCACHE_CancelRequest(void *request, UrlProgress *) {
    auto *r = static_cast<DcacheRequest *>(request);
    if (!r) return RC_BAD_ARGUMENT;
    if (r->thread) THR_Abort(r->thread);
    return 1;
}

// Serves two situations: called from Complete, where just the path and the record itself are left
// to free, and called early, while the thread record is still linked.
int DCACHE_FreeRequest(void *request) {
    auto *r = static_cast<DcacheRequest *>(request);
    if (!r) return RC_BAD_ARGUMENT;
    if (r->threadData) {
        // Freed while its thread still runs: the thread ends on its own.
        r->threadData->request = nullptr;
        if (r->thread) THR_Abort(r->thread);
    }
    if (r->file) fclose(r->file);
    if (r->buffer) BUF_Release(r->buffer);
    if (r->headers) HDR_Free(r->headers);
    MEM_Free(r->path);
    MEM_Free(r);
    return 1;
}

// ---- the component ----

int GetComponentInfo(ComponentInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    HINFO_FillComponent(info, HandlerVersion{3, 0, 0, 0, STAGE_BETA, 3}, kCompileDate);
    return 1;
}

int GetHandlerCount(void) { return 2; }

// Index 0 describes the handler for the "dcache" scheme, index 1 the cache's authentication
// handler. Any other index gives a zeroed record and still answers 1.
int GetHandlerInfo(int index, HandlerInfo *info) {
    if (!info) return 1;
    memset(info, 0, sizeof *info);
    if (index != 0 && index != 1) return 1;
    HINFO_FillIdentity(info, kName, HINFO_COPYRIGHT, HandlerVersion{3, 0, 0, 0, STAGE_BETA, 1},
                       kCompileDate);
    // Out of memory leaves the criteria or the interface list empty.
    if (index == 0) {
        info->iHandlerType = HANDLER_URL;
        info->criteria_form = CRITERIA_SCHEME;
        info->criteria = STR_Dup("dcache");
        const ApiEntry apis[] = {{API_ID_URL, &DCACHE_UrlApi}, {API_ID_OPTIONS, &DCACHE_Options}};
        // The local array ends with this block, so the record needs a copy. The count is set only
        // when the copy exists, so it does not promise entries that are absent.
        if ((info->interfaces = HINFO_CopyInterfaces(apis, 2))) info->interface_count = 2;
    } else {
        info->iHandlerType = HANDLER_AUTH;
        info->criteria_form = CRITERIA_AUTH;
        info->criteria = HINFO_NewAuthCriteria(AUTH_CATEGORY_CACHE, 200, "*", "*");
        const ApiEntry apis[] = {{API_ID_AUTH, &DCACHE_AuthApi}};
        if ((info->interfaces = HINFO_CopyInterfaces(apis, 1))) info->interface_count = 1;
    }
    return 1;
}

int FreeHandlerInfo(int, HandlerInfo *info) {
    if (!info) return 1;
    // Authentication criteria need their own free function; the pointer is then cleared so that
    // HINFO_FreeKeyed does not meet it again.
    if (info->criteria_form == CRITERIA_AUTH) {
        HINFO_FreeAuthCriteria(static_cast<AuthCriteria *>(info->criteria));
        info->criteria = nullptr;
    }
    HINFO_FreeKeyed(info);
    return 1;
}

// Only the URL handler has state to set up. The argument points to a BufferPool pointer, and a
// second call is refused until TerminateHandler has run for index 0.
int InitializeHandler(int index, void *argument, ServiceList, int) {
    if (index != 0) return 1;
    if (!argument) return RC_BAD_ARGUMENT;
    if (g_initialised) return RC_FAIL;
    g_pool = *static_cast<BufferPool **>(argument);
    g_bufferSize = 0;
    // Takes a buffer just to learn its capacity and gives it straight back; an empty pool is not
    // an error and leaves the size 0.
    if (Buffer *probe = BUFPOOL_Get(g_pool)) {
        g_bufferSize = BUF_Capacity(probe);
        BUF_Release(probe);
    }
    g_initialised = true;
    return 1;
}

// Forgets the pool without freeing it and allows a new InitializeHandler.
int TerminateHandler(int index, int) {
    if (index == 0) {
        g_pool = nullptr;
        g_bufferSize = 0;
        g_initialised = false;
    }
    return 1;
}

int TerminateComponent(void) { return 1; }

const ComponentEntryTable kComponent = {GetComponentInfo,  GetHandlerCount,   GetHandlerInfo,
                                        FreeHandlerInfo,   InitializeHandler, TerminateHandler,
                                        TerminateComponent};

}  // namespace

// The entries are matched by position, so their order must follow the members of API_URL.
const API_URL DCACHE_UrlApi = {DCACHE_StartRequest,        DCACHE_IsDone,
                               DCACHE_SetProgressInterval, DCACHE_GetProgress,
                               DCACHE_CancelRequest,       DCACHE_FreeRequest};

// Hands out a pointer to a static table, which the caller must not free.
int DCACHE_GetComponentEntryPoints(const ComponentEntryTable **out) {
    if (!out) return RC_FAIL;
    *out = &kComponent;
    return 1;
}

int DCACHE_PoolBufferSize(void) { return g_bufferSize; }
