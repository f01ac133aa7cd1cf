/*
 * Carries a transfer from the request services to a data sink, with one SimpleRequest holding the
 * state that the steps share. The request services have to be looked up first, since opening the
 * sink uses them without a null check; blocks then go to the sink until it is ended, and
 * completion comes last because the record may not outlive it. The sink answers through a small
 * table that wakes a paused thread or asks for a cancel. The remaining helpers turn URL parts into
 * plain text, an address to connect to or a redirect through a proxy.
 */
#include "protocols/simpleurl.h"

#include <cstdlib>
#include <cstring>

#include <cstdio>
#include <string>

#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netlayer.h"
#include "runtime/str.h"
#include "runtime/url.h"
#include "runtime/thread.h"

int SIMPLE_IsDone(void *request) {
    auto *r = static_cast<SimpleRequest *>(request);
    // A null request counts as done, so a caller polling for the end does not wait on nothing.
    return r ? r->done : 1;
}

int SIMPLE_SetProgressInterval(void *request, int seconds) {
    auto *r = static_cast<SimpleRequest *>(request);
    if (!r || seconds < 0) return RC_BAD_ARGUMENT;
    r->interval = seconds;
    return 1;
}

int SIMPLE_GetProgress(void *request, UrlProgress *out) {
    auto *r = static_cast<SimpleRequest *>(request);
    if (!r || !out) return RC_FAIL;
    *out = {r->expected, r->bytes, r->last};
    return 1;
}

int SIMPLE_CancelRequest(void *request, UrlProgress *out) {
    auto *r = static_cast<SimpleRequest *>(request);
    if (!r) return RC_BAD_ARGUMENT;
    // Filled in before the done test, so the caller gets the counts of a finished request too,
    // with RC_ABORTED in place of its last result.
    if (out) *out = {r->expected, r->bytes, RC_ABORTED};
    if (r->done) return 1;
    r->status = RC_ABORTED;
    // The thread ends with the request; once done it may be gone.
    if (r->thread) THR_Abort(r->thread);
    return 1;
}

namespace {

int Notify(void *context, int status) {
    auto *r = static_cast<SimpleRequest *>(context);
    if (!r) return RC_BAD_ARGUMENT;
    // The cancel is only noted here; the status changes when a step calls SIMPLE_TakeCancel.
    if (status == RC_ABORTED) r->cancel = 1;
    // Set even when no thread is blocked yet: a sink that answers from inside Write or End is then
    // noticed on return, and the thread does not block for a wake-up that has already come.
    r->notified = 1;
    if (r->thread && !r->done) THR_Unblock(r->thread);
    return 1;
}

int Release(void *context) {
    auto *r = static_cast<SimpleRequest *>(context);
    if (!r) return RC_BAD_ARGUMENT;
    r->notified = 1;
    if (r->thread && !r->done) THR_Unblock(r->thread);
    return 1;
}

}  // namespace

const BackTable SIMPLE_BackTable = {Notify, Release};

int SIMPLE_TakeCancel(SimpleRequest *r) {
    if (!r->cancel) return 0;
    r->cancel = 0;
    r->status = RC_ABORTED;
    return 1;
}

int SIMPLE_FindRequestApi(SimpleRequest *r, const ParmEntry *parms, int count) {
    for (int i = 0; parms && i < count; i++) {
        if (parms[i].id == API_ID_REQUEST && parms[i].table) {
            r->request_api = static_cast<const API_Request *>(parms[i].table);
            r->request_context = parms[i].context;
            return 1;
        }
    }
    return RC_MISSING_REQUEST_API;
}

void SIMPLE_StatusText(SimpleRequest *r, const char *text) {
    if (r->request_api && r->request_api->StatusText)
        r->request_api->StatusText(r->request_context, text);
}

void SIMPLE_ConnectFailure(SimpleRequest *r, const NetInstance *net, const NetAddressList *list,
                           const char *host, int port) {
    char reason[NET_REASON_SIZE + 320];
    if (NETLAYER_ConnectFailure(net, list, host, port, reason, sizeof reason) && r->request_api &&
        r->request_api->SetProperty)
        r->request_api->SetProperty(r->request_context, nullptr, REQUEST_FAILURE_REASON, reason);
}

void SIMPLE_ReportProgress(SimpleRequest *r, int third) {
    if (!r->request_api || !r->request_api->Progress) return;
    // With an interval of 5, a report at second 100 moves next_progress to 105, and calls during
    // 101 to 104 are dropped. The final counts can be dropped the same way.
    if (r->interval > 0) {
        time_t now = time(nullptr);
        if (now < r->next_progress) return;
        r->next_progress = now + r->interval;
    }
    UrlProgress p = {r->expected, r->bytes, third};
    r->request_api->Progress(r->request_context, &p);
}

int SIMPLE_OpenDatasink(SimpleRequest *r, HeaderList *headers, Buffer *first, uint32_t flags) {
    // Set before the sink is asked for, so it stays 1 when opening fails and tells "asked for"
    // apart from "open", which is a non-null sink.
    r->sink_opened = 1;
    const API_Request *stage = nullptr;
    const API_Stream *stream = nullptr;
    void *instance = nullptr;
    if (!r->request_api->RequestDatasink ||
        r->request_api->RequestDatasink(r->request_context, headers, headers, first, &stage,
                                        &stream, &instance) != 1 ||
        !stream)
        return RC_DATASINK_REQUEST_FAILED;
    // A sink that arrives with its instance already made skips Create; otherwise Create has to
    // return 1 and also supply an instance.
    if (!instance &&
        (!stream->Create || stream->Create(r->request_context, stage, &instance) != 1 || !instance))
        return RC_DATASINK_NEW_FAILED;
    int begun = stream->Begin
                    ? stream->Begin(instance, headers, headers, flags, &SIMPLE_BackTable, r)
                    : RC_FAIL;
    // The sink is stored in the record only past this point, so SIMPLE_EndDatasink does nothing
    // after a failed opening.
    if (begun != 1 && begun != 3) return RC_DATASINK_NEW_FAILED;
    r->sink_api = stream;
    r->sink = instance;
    return begun;
}

int SIMPLE_WriteDatasink(SimpleRequest *r, int32_t offset, Buffer *buffer) {
    int hold = 0;
    // Cleared before the call, not after it, or a release given during Write would be lost and the
    // thread would block with nobody left to wake it.
    r->notified = 0;
    int rc = r->sink_api->Write(r->sink, offset, buffer, &hold);
    if (rc == 1 && hold == 1 && !r->notified) THR_Block(THR_Current());
    return rc;
}

void SIMPLE_EndDatasink(SimpleRequest *r, int status) {
    if (!r->sink_api || !r->sink) return;
    const API_Stream *api = r->sink_api;
    void *instance = r->sink;
    // The record forgets the sink before End runs, so a second call, even one made while End is
    // pausing, returns at the top and End is not called twice.
    r->sink_api = nullptr;
    r->sink = nullptr;
    int hold = 0;
    r->notified = 0;
    int rc = api->End ? api->End(instance, status, &hold) : 1;
    if (rc == 1 && hold == 1 && !r->notified) THR_Block(THR_Current());
}

void SIMPLE_EndSuccess(SimpleRequest *r) {
    r->last = 0;
    r->status = 1;
    SIMPLE_EndDatasink(r, 1);
}

int SIMPLE_StartFailure(SimpleRequest *r) {
    if (r->done) return 0;
    r->last = -1;
    // An error code already stored, such as RC_ABORTED from a cancel, is negative and survives; 0
    // or 1 becomes RC_FAIL.
    if (r->status >= 0) r->status = RC_FAIL;
    return 1;
}

int SIMPLE_StartStep(SimpleRequest *r, int (*step)(int, void **), void *data, uint32_t flags) {
    if (flags & URL_NEW_THREAD) {
        r->thread = THR_Create(step, data);
        return r->thread ? 1 : RC_LOW_MEMORY;
    }
    // Outside a step there is no thread to push on (THR_PushStep frees the
    // data either way).
    // -1 (RC_WRONG_STATE) outside a step, -3 out of memory.
    r->thread = THR_Current();
    const int rc = THR_PushStep(step, data);
    // Without a running step the record must not keep a thread, since a cancel or a Notify would
    // act on it.
    if (rc != 1) r->thread = nullptr;
    return rc;
}

void SIMPLE_Complete(SimpleRequest *r) {
    // Set first, so a cancel made from within Complete returns early and aborts no thread.
    r->done = 1;
    const API_Request *api = r->request_api;
    void *context = r->request_context;
    int status = r->status;
    if (api && api->Complete) api->Complete(context, status);
}

namespace {

int IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

int SIMPLE_DecodePart(const char *text, size_t n, char **out, int refuse_line_breaks) {
    *out = nullptr;
    // Decoding never lengthens the text, so n + 1 bytes always suffice: "%41b" takes 4 bytes and
    // gives "Ab". A '%' without two hex digits after it is copied as it stands.
    auto *decoded = static_cast<char *>(MEM_Alloc(n + 1));
    if (!decoded) return RC_LOW_MEMORY;
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        char c = text[i];
        if (c == '%' && i + 2 < n && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
            c = char(UTIL_HexValue(text[i + 1]) * 16 + UTIL_HexValue(text[i + 2]));
            i += 2;
        }
        // Tested after decoding, so a written line break and "%0D" are refused alike. NUL is
        // refused in either mode because it would cut the C string short.
        if (c == '\0' || (refuse_line_breaks && (c == '\r' || c == '\n'))) {
            MEM_Free(decoded);
            return RC_INVALID_URL;
        }
        decoded[k++] = c;
    }
    decoded[k] = '\0';
    *out = decoded;
    return 1;
}

int SIMPLE_HasLineBreak(const char *text) { return text && strpbrk(text, "\r\n") != nullptr; }

int SIMPLE_HandToProxy(UrlRequest *request, uint32_t flags, const char *proxy_host,
                       const char *proxy_port, const char *overrides, const char *method) {
    // The redirect below carries this same flag, which keeps a request already sent to the proxy
    // from being handed over again.
    if (flags & URL_NO_PROXY) return 0;
    if (!proxy_host || !*proxy_host) return 0;
    char proxy[600];
    snprintf(proxy, sizeof proxy, "%s:%s", proxy_host,
             proxy_port && *proxy_port ? proxy_port : URL_DefaultPortText("http"));
    std::string target;
    int f = int(flags);
    if (URL_BuildProxyUrl(&target, request->url, &f, proxy, overrides ? overrides : "") != 1 ||
        !(f & URL_ADDRESSES_PROXY) || target.empty())
        return 0;
    // A scratch record, used just to find the Redirect service in the parameter list.
    SimpleRequest services{};
    if (SIMPLE_FindRequestApi(&services, request->parms, request->parm_count) != 1 ||
        !services.request_api->Redirect)
        return 0;
    UrlRequest next;
    memset(&next, 0, sizeof next);
    // The proxy's URL is longer than the request's: one that does not fit
    // is refused, never cut, and never fetched without the proxy either.
    if (!URL_CopyWhole(next.url, target.c_str())) return RC_URL_TOO_LONG;
    next.method = const_cast<char *>(method ? method : request->method);
    HeaderList *headers = nullptr;
    if (HDR_Copy(request->headers, &headers) != 1) return 0;
    // An "X-URL" the caller supplied is kept. The header goes into a copy, so the request's own
    // list stays unchanged.
    if (!HDR_Get(headers, 0, "X-URL", nullptr) &&
        HDR_Add(&headers, "X-URL", request->url, -1) != 1) {
        HDR_Free(headers);
        return 0;
    }
    next.headers = headers;
    int rc = services.request_api->Redirect(services.request_context, &next,
                                            uint32_t(f) | URL_USE_X_URL | URL_NO_PROXY);
    HDR_Free(headers);
    return rc == 1 ? 1 : 0;
}

// With no backslash in the text, find gives npos, which is not below the end of the authority, so
// the URL passes; a backslash later in the path passes too. On success the caller owns the host
// string.
int SIMPLE_RecordAddress(const UrlRecord &record, int default_port, char **host, int *port) {
    *host = nullptr;
    // Elsewhere a '\\' is taken for a '/': such an authority names another
    // host to the user than to us.
    if (record.host.empty() ||
        record.text.find('\\', record.authority_at.from) < record.authority_at.to)
        return RC_UNREADABLE_ADDRESS;
    char name[URL_HOST_MAX + 1];
    if (!URL_RecordHost(record, name)) return RC_UNREADABLE_ADDRESS;
    int named = default_port;
    if (!record.port.empty() && (named = URL_RecordPort(record)) < 0) return RC_UNREADABLE_ADDRESS;
    *host = STR_Dup(name);
    if (!*host) return RC_LOW_MEMORY;
    *port = named;
    return 1;
}

std::string SIMPLE_PathAndQuery(const UrlRecord &record) {
    // HasQuery decides, not the length of the query, so a '?' with nothing after it is kept when
    // the record reports one.
    return record.HasQuery() ? record.path + "?" + record.query : record.path;
}
