// The page writer of the built-in page handlers.
#include "conductor/pagewriter.h"

#include <cstring>
#include <new>

#include "include/api_ids.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_url.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "runtime/url.h"

// One pass over the input, so the ampersands it adds are not escaped again; text that is already
// escaped is, and "&amp;" becomes "&amp;amp;". NULL gives an empty string.
std::string CD_HtmlEscape(const char *text) {
    std::string out;
    for (const char *p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // The numeric form is used because HTML 4 has no named entity for the apostrophe.
        case '\'':
            out += "&#39;";
            break;
        default:
            out += *p;
        }
    }
    return out;
}

int DS_WriteString(BufferPool *pool, void *instance, const API_Stream *stream, const char *text,
                   int length) {
    if (!pool || !instance || !stream || !stream->Write || !text) return RC_BAD_ARGUMENT;
    size_t left = length < 0 ? strlen(text) : static_cast<size_t>(length);
    if (left == 0) return 0;
    int result = 1;
    while (left > 0) {
        // The text goes out in pieces as large as each Buffer allows: 10000 bytes with 4096 free
        // per Buffer make writes of 4096, 4096 and 1808. If the pool runs dry midway, the earlier
        // pieces have already been sent.
        Buffer *buffer = BUFPOOL_Get(pool);
        if (!buffer) return RC_FAIL;
        int n = BUF_Space(buffer);
        if (static_cast<size_t>(n) > left) n = static_cast<int>(left);
        BUF_Write(buffer, text, n);
        text += n;
        left -= static_cast<size_t>(n);
        int hold = 0;
        // Write must take over the Buffer whether it succeeds or not, since it is not released
        // here. Only a negative result stops the loop.
        result = stream->Write(instance, 0, buffer, &hold);
        if (result < 0) return result;
    }
    return result;
}

int PAGE_Open(PageSink *sink, HeaderList **headers, Buffer *first, const char *contentType,
              uint32_t flags, const BackTable *back, void *backContext) {
    // Cleared before anything can fail, because a NULL instance is how PAGE_Close and PageStep
    // know that there is no sink to end.
    sink->stage = nullptr;
    sink->stream = nullptr;
    sink->instance = nullptr;
    if (!contentType || HDR_Add(headers, "Content-Type", contentType, -1) != 1)
        return RC_LOW_MEMORY;
    if (!sink->requestApi || !sink->requestApi->RequestDatasink) return RC_FAIL;
    int result = sink->requestApi->RequestDatasink(sink->context, *headers, *headers, first,
                                                   &sink->stage, &sink->stream, &sink->instance);
    if (result == 1 && !sink->stream) result = -1;
    // Create is called only when the request services gave a stream without an instance. Success
    // that leaves the instance NULL counts as a failure.
    if (result == 1 && !sink->instance) {
        result = sink->stream->Create
                     ? sink->stream->Create(sink->context, sink->stage, &sink->instance)
                     : RC_FAIL;
        if (result == 1 && !sink->instance) result = -1;
    }
    if (result == 1)
        result = sink->stream->Begin ? sink->stream->Begin(sink->instance, *headers, *headers,
                                                           flags, back, backContext)
                                     : RC_FAIL;
    // Some sinks answer 3 for a good start.
    if (result <= 0) {
        // Forgetting the instance keeps PAGE_Close from calling End on a sink that did not begin.
        // A result of 0 becomes RC_FAIL, so callers need only compare with 1.
        sink->instance = nullptr;
        return result < 0 ? result : RC_FAIL;
    }
    return 1;
}

int PAGE_Close(PageSink *sink) {
    if (!sink->instance) return 0;
    // Starts at 0 so that a stream without End, or one that leaves hold alone, does not make the
    // sender wait.
    int hold = 0;
    if (sink->stream->End) sink->stream->End(sink->instance, 1, &hold);
    sink->instance = nullptr;
    return hold == 1 ? 1 : 0;
}

// ---- the page request ----

// The writing step's data: freed with its frame.
struct PageThreadData {
    // Set to NULL by PAGE_FreeRequest when the request goes before its step has finished.
    PageRequest *request;
    Url *url;
};

namespace {

// The context is the PageRequest given to Begin. Unblocking lets PageStep go on in
// PAGE_STEP_RELEASED; once PageFinish has cleared the thread, a late call does nothing, but the
// record must still exist.
int PageSinkBack(void *context, int) {
    auto *request = static_cast<PageRequest *>(context);
    if (request && request->thread) THR_Unblock(request->thread);
    return 1;
}
int PageSinkRelease(void *context) { return PageSinkBack(context, 1); }
const BackTable kPageBackTable = {PageSinkBack, PageSinkRelease};

// Reports the end; the request record may be freed inside Complete.
int PageFinish(PageThreadData *data) {
    PageRequest *request = data->request;
    // Deleted by hand because the data came from MEM_Calloc, and freeing it would not run the Url
    // destructor.
    delete data->url;
    data->url = nullptr;
    if (!request) return THR_FINISHED;
    // These are settled before Complete: a PAGE_FreeRequest made inside it then finds no
    // threadData and leaves the step's data alone. The services and context are copied out for the
    // same reason.
    request->done = 1;
    request->threadData = nullptr;
    request->thread = nullptr;
    const API_Request *api = request->sink.requestApi;
    void *context = request->sink.context;
    if (api && api->Complete) api->Complete(context, 1);
    return THR_FINISHED;
}

enum PageStepState { PAGE_STEP_WRITE = 0, PAGE_STEP_RELEASED = 1, PAGE_STEP_ABORTED = -1 };

int PageStep(int state, void **slot) {
    auto *data = static_cast<PageThreadData *>(*slot);
    PageRequest *request = data->request;
    if (!request) return PageFinish(data);
    switch (state) {
    case PAGE_STEP_WRITE: {
        // Opening the data sink, writing the page and ending the sink.
        int opened = PAGE_Open(&request->sink, &request->headers, request->buffer,
                               request->contentType, request->flags, &kPageBackTable, request);
        if (opened != 1) request->status = opened;
        else request->begun = 1;
        // Runs even when opening failed, with sink.instance NULL, so a write function must cope
        // with that. DS_WriteString answers RC_BAD_ARGUMENT in that case.
        request->write(request, *data->url);
        // Waits only if the sink asks for it and there is a thread to block; otherwise the request
        // finishes within this same step.
        if (request->sink.instance && PAGE_Close(&request->sink) == 1 && request->thread) {
            THR_Block(request->thread);
            return PAGE_STEP_RELEASED;
        }
        return PageFinish(data);
    }
    case PAGE_STEP_RELEASED:  // the data sink let go after holding the thread
    case PAGE_STEP_ABORTED:
    default:
        return PageFinish(data);
    }
}

}  // namespace

// The record and the step's data are separate allocations that point at each other. Whichever goes
// first cuts the link: PageFinish clears threadData, PAGE_FreeRequest clears the data's request.
int PAGE_StartRequest(const PageRequest &setup, const char *contentType, const Url &url,
                      const char *shown, BufferPool *pool, void **out) {
    auto *request = static_cast<PageRequest *>(MEM_Calloc(1, sizeof(PageRequest)));
    if (!request) return RC_FAIL;
    request->flags = setup.flags;
    request->contentType = contentType;
    request->sink.requestApi = setup.sink.requestApi;
    request->sink.context = setup.sink.context;
    request->code = setup.code;
    request->debug = setup.debug;
    request->write = setup.write;
    request->detail = setup.detail ? STR_Dup(setup.detail) : nullptr;
    request->serverPage = setup.serverPage ? STR_Dup(setup.serverPage) : nullptr;
    auto *data = static_cast<PageThreadData *>(MEM_Calloc(1, sizeof(PageThreadData)));
    // Both the allocation and the assignment can run out of memory; the nothrow form and the catch
    // turn either into a NULL copy, handled below with the other failures.
    Url *copy = new (std::nothrow) Url();
    if (copy) {
        try {
            *copy = url;
        } catch (const std::bad_alloc &) {
            delete copy;
            copy = nullptr;
        }
    }
    // A missing detail or serverPage is a failure only if the setup had one, since NULL is also
    // their normal value for none.
    if (!data || !copy || (setup.detail && !request->detail) ||
        (setup.serverPage && !request->serverPage) ||
        HDR_Add(&request->headers, "X-URL", shown, -1) != 1) {
        MEM_Free(data);
        delete copy;
        MEM_Free(request->detail);
        MEM_Free(request->serverPage);
        if (request->headers) HDR_Free(request->headers);
        MEM_Free(request);
        return RC_LOW_MEMORY;
    }
    data->request = request;
    data->url = copy;
    request->threadData = data;
    request->buffer = pool ? BUFPOOL_Get(pool) : nullptr;
    // Not fatal: the request still starts, and PAGE_Open is handed a NULL first Buffer. A failing
    // open later replaces the -3.
    if (!request->buffer) request->status = -3;

    if (request->flags & URL_NEW_THREAD) {
        request->thread = THR_Create(PageStep, data);
    } else {
        // Without URL_NEW_THREAD the step is pushed on the caller's thread. A failed push resets
        // thread to NULL, so both ways of starting share the cleanup below.
        request->thread = THR_Current();
        if (THR_PushStep(PageStep, data) != 1) request->thread = nullptr;
    }
    if (!request->thread) {
        // The data went with the failed thread start.
        delete copy;
        if (request->buffer) BUF_Release(request->buffer);
        HDR_Free(request->headers);
        MEM_Free(request->detail);
        MEM_Free(request->serverPage);
        MEM_Free(request);
        return RC_LOW_MEMORY;
    }
    *out = request;
    return 1;
}

// A NULL request counts as done, so a loop waiting on it ends.
int PAGE_IsDone(void *request) { return request ? static_cast<PageRequest *>(request)->done : 1; }
int PAGE_SetProgressInterval(void *, int) { return 1; }
int PAGE_GetProgress(void *request, UrlProgress *out) { return request && out ? 1 : RC_FAIL; }
// Only asks the thread to abort; the record stays until PAGE_FreeRequest. A finished request has
// no thread left, and nothing happens.
int PAGE_CancelRequest(void *request, UrlProgress *) {
    auto *r = static_cast<PageRequest *>(request);
    if (r && r->thread) THR_Abort(r->thread);
    return 1;
}
// May be called before the step has finished: PageStep then finds no request, and PageFinish
// deletes the URL copy without calling Complete.
int PAGE_FreeRequest(void *request) {
    auto *r = static_cast<PageRequest *>(request);
    if (!r) return 1;
    // A step still pending must not reach the freed record.
    if (r->threadData) r->threadData->request = nullptr;
    if (r->buffer) BUF_Release(r->buffer);
    if (r->pageBuffer) BUF_Release(r->pageBuffer);
    if (r->headers) HDR_Free(r->headers);
    MEM_Free(r->detail);
    MEM_Free(r->serverPage);
    MEM_Free(r);
    return 1;
}
