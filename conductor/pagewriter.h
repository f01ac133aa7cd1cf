// The page writer of the built-in page handlers ("error:", "ostrel:"): the
// request that writes a page on a step of its own into a data sink opened
// for the page's content type, and the small helpers that hand the sink
// text. A new built-in page handler needs only its StartRequest and its
// write function; the rest of its API_URL is the PAGE_ slots below.
#pragma once

#include <cstdint>
#include <string>

struct API_Request;
struct API_Stream;
struct BackTable;
struct Buffer;
struct BufferPool;
struct HeaderList;
struct PageThreadData;
struct Thread;
class Url;
struct UrlProgress;

// Hands the text (length -1: up to its end) to the data sink's Write in
// Buffers of the pool; the text is copied, so the caller keeps it. -2 when
// any pointer is missing, 0 for an empty text, -1 when no Buffer can be
// had, else Write's result.
int DS_WriteString(BufferPool *pool, void *instance, const API_Stream *stream, const char *text,
                   int length);

// Text made safe inside HTML text and quoted attribute values.
std::string CD_HtmlEscape(const char *text);

// A data sink opened through the request services for one page.
struct PageSink {
    const API_Request *requestApi;
    void *context;  // the conductor's request record
    const API_Request *stage;
    const API_Stream *stream;
    void *instance;  // NULL when no sink could be had
};
// Adds "Content-Type: <contentType>" to the headers, asks for the data sink
// (handing it the first Buffer) and begins it with the back table. The
// caller keeps contentType. 1, or the failing result (the sink is then
// forgotten).
int PAGE_Open(PageSink *sink, HeaderList **headers, Buffer *first, const char *contentType,
              uint32_t flags, const BackTable *back, void *backContext);
// Ends the sink with success; 1 when it asks the sender to wait. The sink
// is forgotten.
int PAGE_Close(PageSink *sink);

// A request of a built-in page handler: the page is written by one step,
// on a thread of its own or pushed on the caller's, into a PAGE_Open sink.
struct PageRequest {
    int32_t done;
    uint32_t flags;
    Buffer *buffer;  // the first Buffer, handed to the sink
    HeaderList *headers;
    PageSink sink;
    const char *contentType;  // static text: what the sink is opened for
    int32_t code;             // which page, in the handler's own numbering
    int32_t debug;            // every page at once
    char *detail;             // words the page adds (copied from the setup), or NULL
    char *serverPage;         // the server's own page it carries (copied), or NULL
    // Writes the page into request->sink; url is the request's URL.
    void (*write)(PageRequest *request, const Url &url);
    Thread *thread;
    int32_t begun;
    int32_t status;      // the sink's failing result, or -3 for no Buffer
    Buffer *pageBuffer;  // text collected for the next Write
    PageThreadData *threadData;
};

// Starts a request made from `setup` (flags, sink.requestApi and context,
// code, debug, detail and write) whose page is of `contentType` (static text): adds
// "X-URL: shown" to its headers, takes the first Buffer of the pool and
// starts the writing step. 1 with *out the request; -1 when no record can
// be had, -3 when out of memory or no step can be started.
int PAGE_StartRequest(const PageRequest &setup, const char *contentType, const Url &url,
                      const char *shown, BufferPool *pool, void **out);
// The rest of the API_URL of a page handler.
int PAGE_IsDone(void *request);
int PAGE_SetProgressInterval(void *request, int interval);
int PAGE_GetProgress(void *request, UrlProgress *out);
int PAGE_CancelRequest(void *request, UrlProgress *progress);
int PAGE_FreeRequest(void *request);
