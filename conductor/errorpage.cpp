// The "error:" URL handler and the error pages.
#include "conductor/errorpage.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_url.h"
#include "runtime/handlerinfo.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"

namespace {

struct ErrorPage {
    int code;
    const char *heading;
    const char *sentence;
    bool namesUrl;  // the page carries the "Unable to access" line
};

// In the order the debug page shows them; ends with code 0.
const ErrorPage kPages[] = {
    {-1, "<h1>Error</h1>\n", "<p>An unknown or unspecified error has occurred.\n", true},
    {-2, "<h1>Error: Bad Argument</h1>\n",
     "<p>An invalid argument was passed to a function or subroutine.\n", true},
    {-3, "<h1>Error: Low Memory</h1>\n",
     "<p>The current operation was aborted because the system is low on free memory.\n", true},
    {-5, "<h1>Error: Aborted</h1>\n", "<p>The current operation was aborted.\n", true},
    {-6, "<h1>Error: Bad Header</h1>\n",
     "<p>An invalid MIME header was passed to a function or subroutine.\n", true},
    {-9, "<h1>Error: Missing Service API</h1>\n",
     "<p>A handler could not be initialized because of a missing SVC API.\n", false},
    {-10, "<h1>Error: Missing Request API</h1>\n",
     "<p>A request could not be started because of a missing request API.\n", true},
    {-11, "<h1>Error: Multiple Initialization</h1>\n",
     "<p>A handler was initialized more than once.\n", false},
    {-12, "<h1>Error: DNS Failure</h1>\n",
     "<p>The Domain Name System could not find an IP address for the given hostname.\n", true},
    {-13, "<h1>Error: Connect Failure</h1>\n", "<p>Could not connect to the requested host.\n",
     true},
    {-14, "<h1>Error: Network Error</h1>\n",
     "<p>A problem occurred while communicating with the remote host.\n", true},
    {-15, "<h1>Error: Bad Input Stream</h1>\n",
     "<p>A Url Handler was given an invalid Input Stream.\n", false},
    {-16, "<h1>Error: Request Datasink Failed</h1>\n",
     "<p>Operation terminated because a Datasink could not be found to process the incomming "
     "data.\n",
     true},
    {-17, "<h1>Error: New Datasink Failed</h1>\n",
     "<p>Operation terminated because a Datasink could not be instantiated to process the "
     "incomming data.\n",
     true},
    {-18, "<h1>Error: Invalid Server Redirect</h1>\n",
     "<p>The server redirected the current request, but failed to specify a new location.\n",
     true},
    {-19, "<h1>Error: Unknown Server Error</h1>\n",
     "<p>The server returned an unknown error code.\n", true},
    {-1300, "<h1>Error: Missing From Address</h1>\n",
     "<p>The message could not be posted because an email address has not been specified for "
     "the user.\n",
     true},
    {-1301, "<h1>Error: Missing Newsgroup Name</h1>\n",
     "<p>The message could not be posted because of a missing newsgroup name.\n", true},
    {-1302, "<h1>Error: Missing Article Subject</h1>\n",
     "<p>The message could not be posted because of a missing article subject.\n", true},
    {-1303, "<h1>Error: Invalid Newsgroup Name</h1>\n",
     "<p>The message could not be posted because of a invalid newsgroup name.\n", true},
    {-1304, "<h1>Error: No Posting Allowed</h1>\n", "<p>The news server does not allow posting.\n",
     true},
    {-1305, "<h1>Error: Greeting Failed</h1>\n", "<p>The news server greeting failed.\n", true},
    {-1306, "<h1>Error: Invalid URL</h1>\n", "<p>An invalid URL was specified.\n", true},
    {-65538, "<h1>Error: Unknown Url</h1>\n",
     "<p>No url handler could be found to process the given URL.\n", true},
    {-65539, "<h1>Ostrel Url Error</h1>\n",
     "<p>The 'ostrel:' Url Handler was unable to process the given URL.\n", true},
    {0, nullptr, nullptr, false},
};

enum { CODE_TEXT_MAX = 255 };

// The texts of one page, each the contents of one data Buffer.
template <typename Emit>
void WritePage(const ErrorPage &page, int code, const char *url, Emit emit) {
    emit(std::string("<title>Error</title>\n\n"));
    emit(std::string(page.heading));
    emit(std::string(page.sentence));
    if (page.code == RC_FAIL && code != RC_FAIL) {
        char line[48];
        snprintf(line, sizeof line, "Error code %d.\n", code);
        emit(std::string(line));
    }
    if (page.namesUrl && url && url[0]) {
        // The URL came from outside: escaped, it cannot end the attribute
        // or open markup of its own.
        std::string safe = CD_HtmlEscape(url);
        emit("<p>Unable to access <a href=\"" + safe + "\">" + safe + "</a>.\n");
    }
    emit(std::string("<p><hr>\n"));
}

const ErrorPage &PageOf(int code) {
    for (const ErrorPage &page : kPages)
        if (page.code == code && page.heading) return page;
    return kPages[0];
}

template <typename Emit>
void WriteCode(int code, const char *url, bool debug, Emit emit) {
    if (debug) {
        for (const ErrorPage &page : kPages)
            if (page.heading) WritePage(page, page.code, url, emit);
        return;
    }
    WritePage(PageOf(code), code, url, emit);
}

// ---- the handler ----

BufferPool *g_pool;
bool g_initialised;

// Writes the page of an "error:" URL: the code's page, or every page.
void WriteErrorPage(PageRequest *request, const char *url) {
    const char *question = strchr(url, '?');
    const char *failed = question ? question + 1 : nullptr;
    PageSink &sink = request->sink;
    WriteCode(request->code, failed, request->debug != 0, [&](const std::string &text) {
        DS_WriteString(g_pool, sink.instance, sink.stream, text.c_str(),
                       static_cast<int>(text.size()));
    });
}

int ErrStartRequest(UrlRequest *url, uint32_t flags, void **out) {
    if (out) *out = nullptr;
    if (!url || !url->parms || url->parm_count <= 0 || !out) return RC_FAIL;
    PageRequest setup = {};
    setup.flags = flags;
    setup.code = RC_FAIL;
    setup.write = WriteErrorPage;
    for (int i = 0; i < url->parm_count; ++i)
        if (url->parms[i].id == API_ID_REQUEST) {
            setup.sink.requestApi = static_cast<const API_Request *>(url->parms[i].table);
            setup.sink.context = url->parms[i].context;
        }

    // "error:" [ "-" ] code text [ "?" failed URL ]
    const char *colon = strchr(url->url, ':');
    const char *code = colon ? colon + 1 : url->url + strlen(url->url);
    if (*code == '-') ++code;
    size_t length = strcspn(code, "?");
    const size_t limit = CODE_TEXT_MAX;
    std::string text(code, length < limit ? length : limit);
    bool digits = true;
    for (char c : text) digits = digits && isdigit(static_cast<unsigned char>(c));
    if (digits) {
        long value = 0;
        for (char c : text) {
            value = value * 10 + (c - '0');
            if (value > 0x7fffffffL) value = 0x7fffffffL;
        }
        setup.code = static_cast<int32_t>(-value);
    } else if (STR_CaseCompare(text.c_str(), "debug") == 0) {
        setup.debug = 1;
    }
    const char *question = strchr(url->url, '?');
    const char *shown = question && question[1] ? question + 1 : url->url;
    return PAGE_StartRequest(setup, url->url, shown, g_pool, out);
}

const API_URL kErrorUrlApi = {ErrStartRequest,  PAGE_IsDone,        PAGE_SetProgressInterval,
                              PAGE_GetProgress, PAGE_CancelRequest, PAGE_FreeRequest};

int ErrGetHandlerInfo(int, HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    memset(info, 0, sizeof *info);
    const ApiEntry apis[] = {{API_ID_URL, &kErrorUrlApi}};
    if (HINFO_SetKeyed(info, HANDLER_URL, CRITERIA_SCHEME, "error", apis, 1) != 1) return RC_LOW_MEMORY;
    HINFO_FillIdentity(info, "Error_UH", HINFO_COPYRIGHT, HandlerVersion{3, 0, 0, 0, STAGE_BETA, 3},
                       __DATE__);
    return 1;
}

int ErrFreeHandlerInfo(int, HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    HINFO_FreeKeyed(info);
    return 1;
}

int ErrInitializeHandler(int, void *argument, ServiceList, int) {
    if (g_initialised) return RC_MULTIPLE_INIT;
    if (!argument) return RC_BAD_ARGUMENT;
    g_pool = *static_cast<BufferPool **>(argument);
    g_initialised = true;
    return 1;
}

int ErrTerminateHandler(int, int) {
    g_pool = nullptr;
    g_initialised = false;
    return 1;
}

}  // namespace

const HandlerEntryTable ERRPAGE_HandlerEntry = {ErrGetHandlerInfo, ErrFreeHandlerInfo,
                                                ErrInitializeHandler, ErrTerminateHandler};

std::string CD_HtmlEscape(const char *text) {
    std::string out;
    for (const char *p = text ? text : ""; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += *p;
        }
    }
    return out;
}

std::string ERRPAGE_Text(int code, const char *url) {
    std::string page;
    WriteCode(code, url, false, [&](const std::string &text) { page += text; });
    return page;
}

std::string ERRPAGE_DebugText(const char *url) {
    std::string page;
    WriteCode(0, url, true, [&](const std::string &text) { page += text; });
    return page;
}

int DS_WriteString(BufferPool *pool, void *instance, const API_Stream *stream, const char *text,
                   int length) {
    if (!pool || !instance || !stream || !stream->Write || !text) return RC_BAD_ARGUMENT;
    size_t left = length < 0 ? strlen(text) : static_cast<size_t>(length);
    if (left == 0) return 0;
    int result = 1;
    while (left > 0) {
        Buffer *buffer = BUFPOOL_Get(pool);
        if (!buffer) return RC_FAIL;
        int n = BUF_Space(buffer);
        if (static_cast<size_t>(n) > left) n = static_cast<int>(left);
        BUF_Write(buffer, text, n);
        text += n;
        left -= static_cast<size_t>(n);
        int hold = 0;
        result = stream->Write(instance, 0, buffer, &hold);
        if (result < 0) return result;
    }
    return result;
}

int PAGE_Open(PageSink *sink, HeaderList **headers, Buffer *first, uint32_t flags,
              const BackTable *back, void *backContext) {
    sink->stage = nullptr;
    sink->stream = nullptr;
    sink->instance = nullptr;
    if (HDR_Add(headers, "Content-Type", "text/html", -1) != 1) return RC_LOW_MEMORY;
    if (!sink->requestApi || !sink->requestApi->RequestDatasink) return RC_FAIL;
    int result = sink->requestApi->RequestDatasink(sink->context, *headers, *headers, first,
                                                   &sink->stage, &sink->stream, &sink->instance);
    if (result == 1 && !sink->stream) result = RC_FAIL;
    if (result == 1 && !sink->instance) {
        result = sink->stream->Create ? sink->stream->Create(sink->context, sink->stage,
                                                             &sink->instance)
                                      : -1;
        if (result == 1 && !sink->instance) result = RC_FAIL;
    }
    if (result == 1)
        result = sink->stream->Begin ? sink->stream->Begin(sink->instance, *headers, *headers,
                                                           flags, back, backContext)
                                     : -1;
    // Some sinks answer 3 for a good start.
    if (result <= 0) {
        sink->instance = nullptr;
        return result < 0 ? result : RC_FAIL;
    }
    return 1;
}

int PAGE_Close(PageSink *sink) {
    if (!sink->instance) return 0;
    int hold = 0;
    if (sink->stream->End) sink->stream->End(sink->instance, 1, &hold);
    sink->instance = nullptr;
    return hold == 1 ? 1 : 0;
}

// ---- the page request ----

// The writing step's data: freed with its frame.
struct PageThreadData {
    PageRequest *request;
    char *url;
};

namespace {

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
    MEM_Free(data->url);
    data->url = nullptr;
    if (!request) return THR_FINISHED;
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
                               request->flags, &kPageBackTable, request);
        if (opened != 1)
            request->status = opened;
        else
            request->begun = 1;
        request->write(request, data->url);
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

int PAGE_StartRequest(const PageRequest &setup, const char *url, const char *shown,
                      BufferPool *pool, void **out) {
    auto *request = static_cast<PageRequest *>(MEM_Calloc(1, sizeof(PageRequest)));
    if (!request) return RC_FAIL;
    request->flags = setup.flags;
    request->sink.requestApi = setup.sink.requestApi;
    request->sink.context = setup.sink.context;
    request->code = setup.code;
    request->debug = setup.debug;
    request->write = setup.write;
    auto *data = static_cast<PageThreadData *>(MEM_Calloc(1, sizeof(PageThreadData)));
    char *copy = STR_Dup(url);
    if (!data || !copy || HDR_Add(&request->headers, "X-URL", shown, -1) != 1) {
        MEM_Free(data);
        MEM_Free(copy);
        if (request->headers) HDR_Free(request->headers);
        MEM_Free(request);
        return RC_LOW_MEMORY;
    }
    data->request = request;
    data->url = copy;
    request->threadData = data;
    request->buffer = pool ? BUFPOOL_Get(pool) : nullptr;
    if (!request->buffer) request->status = RC_LOW_MEMORY;

    if (request->flags & URL_NEW_THREAD) {
        request->thread = THR_Create(PageStep, data);
    } else {
        request->thread = THR_Current();
        if (THR_PushStep(PageStep, data) != 1) request->thread = nullptr;
    }
    if (!request->thread) {
        // The data went with the failed thread start.
        MEM_Free(copy);
        if (request->buffer) BUF_Release(request->buffer);
        HDR_Free(request->headers);
        MEM_Free(request);
        return RC_LOW_MEMORY;
    }
    *out = request;
    return 1;
}

int PAGE_IsDone(void *request) {
    return request ? static_cast<PageRequest *>(request)->done : 1;
}
int PAGE_SetProgressInterval(void *, int) { return 1; }
int PAGE_GetProgress(void *request, UrlProgress *out) { return request && out ? 1 : -1; }
int PAGE_CancelRequest(void *request, UrlProgress *) {
    auto *r = static_cast<PageRequest *>(request);
    if (r && r->thread) THR_Abort(r->thread);
    return 1;
}
int PAGE_FreeRequest(void *request) {
    auto *r = static_cast<PageRequest *>(request);
    if (!r) return 1;
    // A step still pending must not reach the freed record.
    if (r->threadData) r->threadData->request = nullptr;
    if (r->buffer) BUF_Release(r->buffer);
    if (r->pageBuffer) BUF_Release(r->pageBuffer);
    if (r->headers) HDR_Free(r->headers);
    MEM_Free(r);
    return 1;
}
