// What the file:, finger:, ftp: and gopher: handlers share: the head of
// their request records, the API_URL operations that only read or set that
// head, the back table they hand their data sinks, progress reports and the
// opening and ending of the data sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "include/api_net.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_url.h"
#include "runtime/url.h"

struct Buffer;
struct HeaderList;
struct Thread;

// The first member of every simple handler's request record, so that the
// shared operations below can take the record itself.
struct SimpleRequest {
    int done;          // 1 once the request has reported completion
    int32_t expected;  // expected size, -1 when none is known
    int32_t bytes;     // bytes so far
    int status;        // 0 running, 1 success, else the error code
    int last;          // the last operation's result: a count, 0 at the end, -1 failure
    int interval;      // seconds between progress reports (0: every block)
    time_t next_progress;
    int cancel;    // set by Notify(-5); taken up by the next step
    int notified;  // the sink let go since the last Write or End
    Thread *thread;
    const API_Request *request_api;
    void *request_context;
    const API_Stream *sink_api;
    void *sink;
    int sink_opened;  // the data sink was asked for
};

// API_URL operations over the head.
int SIMPLE_IsDone(void *request);
int SIMPLE_SetProgressInterval(void *request, int seconds);
int SIMPLE_GetProgress(void *request, UrlProgress *out);
int SIMPLE_CancelRequest(void *request, UrlProgress *out);

// Given to the data sink at Begin, with the record as context.
extern const BackTable SIMPLE_BackTable;

// Takes up a cancel asked for by the sink: 1 (status -5, flag cleared) when
// there was one.
int SIMPLE_TakeCancel(SimpleRequest *r);

// Finds the request services in the parameter list; 1, or -10 without them.
int SIMPLE_FindRequestApi(SimpleRequest *r, const ParmEntry *parms, int count);

void SIMPLE_StatusText(SimpleRequest *r, const char *text);
// A connect with the list to the host and port failed: the error page says
// why, where a layer of the chain or the system told.
void SIMPLE_ConnectFailure(SimpleRequest *r, const NetInstance *net, const NetAddressList *list,
                           const char *host, int port);
// Progress {expected, bytes, third}, subject to the interval.
void SIMPLE_ReportProgress(SimpleRequest *r, int third);

// Asks for the data sink, creates and begins it with the header list as both
// request and response headers. Begin's answer (1, or 3 when the sink would
// rather read a local file by name; it takes blocks all the same), -16 (no
// sink) or -17 (Create or Begin failed; nothing is kept).
int SIMPLE_OpenDatasink(SimpleRequest *r, HeaderList *headers, Buffer *first, uint32_t flags);
// Hands a Buffer to the sink (it owns the Buffer from now on) and blocks
// the current thread when the sink asks for a pause; the sink's result.
int SIMPLE_WriteDatasink(SimpleRequest *r, int32_t offset, Buffer *buffer);
// Ends the sink with the status (pausing as asked) and forgets it.
void SIMPLE_EndDatasink(SimpleRequest *r, int status);
// The success step: status 1, and the sink ends with it.
void SIMPLE_EndSuccess(SimpleRequest *r);
// The start of the failure step (state -1): 0 when the request has already
// completed, and the step has nothing left to do; else 1, with the last
// result -1 and a status not yet a failure made -1.
int SIMPLE_StartFailure(SimpleRequest *r);

// Starts the step on a new thread (flags bit 0) or pushes it on the current
// one; data is a MEM_Alloc block whose first word points at the record.
// 1; -3 out of memory, or RC_WRONG_STATE without the flag when no
// cooperative step is running (the data is then freed).
int SIMPLE_StartStep(SimpleRequest *r, int (*step)(int, void **), void *data, uint32_t flags);

// Decodes %XX in the first n bytes of a URL part into a new string. 1;
// RC_INVALID_URL when the decoded text holds NUL, or CR or LF with refuse_line_breaks
// (a URL must not write lines of a protocol of its own into a command);
// -3 out of memory.
int SIMPLE_DecodePart(const char *text, size_t n, char **out, int refuse_line_breaks = 1);

// The host and port a handler connects to, from the URL's one reading
// (URL_Read): the host as URL_RecordHost reads it, as a new string, and the
// port the record names, else default_port. 1; RC_UNREADABLE_ADDRESS for a
// URL that names no host, or a host or port that cannot be read; -3 out of
// memory.
int SIMPLE_RecordAddress(const UrlRecord &record, int default_port, char **host, int *port);
// What the record holds after its host up to the fragment: the path and,
// after a '?', the query, as written.
std::string SIMPLE_PathAndQuery(const UrlRecord &record);
// 1 when the text holds CR or LF.
int SIMPLE_HasLineBreak(const char *text);

// Hands a gopher or ftp request to the HTTP handler through the conductor
// when a proxy is set for it and the URL's host is not among the overrides:
// the conductor's Redirect gets "http://" proxy "/" URL with the flags
// 0x008, 0x100 and 0x200 and a copy of the request headers holding "X-URL".
// method NULL keeps the request's own. 1 when the conductor took it,
// RC_URL_TOO_LONG when the proxy's URL would not fit the request (the URL is
// then fetched neither way), else 0.
int SIMPLE_HandToProxy(UrlRequest *request, uint32_t flags, const char *proxy_host,
                       const char *proxy_port, const char *overrides, const char *method);

// Completion: done word, then Complete with the status. The record may be
// freed by Complete, so nothing of it is touched afterwards.
void SIMPLE_Complete(SimpleRequest *r);
