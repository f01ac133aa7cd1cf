#include "protocols/serverpush.h"

#include <cstdio>
#include <cstring>

#include "include/api_request.h"
#include "protocols/handler_common.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"

namespace {

BufferPool *g_pool = nullptr;
int g_initialised = 0;

enum PushState {
    kPreamble = 1,  // before the first boundary line: skipped
    kHeaders = 3,   // reading a part's header lines
    kBody = 7,      // passing a part's body on
    kFinished = 9,
};

const uint32_t kValid = 0x50555348;  // "PUSH"

struct PushResume;

struct PUSH_Stream {
    uint32_t flags;
    void *request;
    const API_Request *stage;
    HeaderList *first_headers;
    HeaderList *response_headers;
    HeaderList *part_headers;
    void *sink;
    const API_Stream *sink_api;
    const API_Request *sink_stage;
    const BackTable *back;
    void *back_context;
    char *delimiter;  // "--" boundary
    size_t delimiter_length;
    char *line;  // the part header line so far
    size_t line_length;
    char pending[96];  // bytes that may begin a boundary line
    size_t pending_length;
    int at_line_start;  // a boundary may begin at the next byte
    int skip_lf;        // a CR ended the last line; an LF after it belongs to it
    // Bytes after a replaced part, kept for the next scheduler pass, and the
    // thread that takes them up then (see ResumeStep).
    char *held;
    size_t held_length;
    PushResume *resume;
    int holding_sender;  // the sender waits for this handler's Notify
    int failed;          // a failure met while it waited, for its next Write
    int state;
    uint32_t valid;
};

int Process(PUSH_Stream *s, Buffer *buffer, int *hold, bool may_pause);

// ---- Back table handed to every part's data sink --------------------------------------

int PUSH_Notify(void *context, int status) {
    auto *s = static_cast<PUSH_Stream *>(context);
    if (s && s->valid == kValid && s->back && s->back->Notify)
        s->back->Notify(s->back_context, status);
    return 1;
}

int PUSH_Release(void *context) {
    auto *s = static_cast<PUSH_Stream *>(context);
    if (s && s->valid == kValid && s->back && s->back->Release) s->back->Release(s->back_context);
    return 1;
}

const BackTable kBackTable = {PUSH_Notify, PUSH_Release};

// The frame data of the resume thread; it forgets the stream when the stream
// goes first.
struct PushResume {
    PUSH_Stream *stream;
};

// One part replaced per scheduler pass: the bytes after it wait for the
// next pass, so that the event loop takes up what the replaced part's view
// left behind (a stream of small parts arriving at once would otherwise
// queue every part's window events until the stream ends). The sender is
// released once the held bytes are used up.
int ResumeStep(int state, void **data) {
    auto *r = static_cast<PushResume *>(*data);
    PUSH_Stream *s = r ? r->stream : nullptr;
    if (!s) return THR_FINISHED;
    if (state == -1 || s->valid != kValid) {
        s->resume = nullptr;
        return THR_FINISHED;
    }
    int hold = 0;
    int rc = Process(s, nullptr, &hold, true);
    if (rc == 1 && s->held) return 1;  // another part was replaced: again next pass
    s->resume = nullptr;
    if (rc != 1) s->failed = rc;
    if (s->holding_sender) {
        s->holding_sender = 0;
        // A part sink that asked for a pause releases the sender itself.
        if (hold != 1 && s->back && s->back->Notify) s->back->Notify(s->back_context, 1);
    }
    return THR_FINISHED;
}

void FreeStream(PUSH_Stream *s) {
    if (s->resume) s->resume->stream = nullptr;
    MEM_Free(s->held);
    HDR_Free(s->first_headers);
    HDR_Free(s->response_headers);
    HDR_Free(s->part_headers);
    MEM_Free(s->delimiter);
    MEM_Free(s->line);
    s->valid = 0;
    MEM_Free(s);
}

// Ends the current part's data sink.
int EndPart(PUSH_Stream *s, int status, int *hold) {
    if (!s->sink) return 1;
    const API_Stream *api = s->sink_api;
    void *sink = s->sink;
    s->sink = nullptr;
    s->sink_api = nullptr;
    return api->End ? api->End(sink, status, hold) : 1;
}

int Abort(PUSH_Stream *s, int status, int *hold) {
    s->state = kFinished;
    s->pending_length = 0;
    MEM_Free(s->held);
    s->held = nullptr;
    s->held_length = 0;
    EndPart(s, status, hold);
    return status;
}

// Copies bytes into pool Buffers and writes them to the part's sink.
int DeliverCopy(PUSH_Stream *s, const char *bytes, size_t n, int *hold) {
    while (n > 0 && s->sink) {
        Buffer *b = BUFPOOL_Get(g_pool);
        if (!b) return RC_LOW_MEMORY;
        size_t k = size_t(BUF_Space(b));
        if (k > n) k = n;
        BUF_Write(b, bytes, int(k));
        int rc = s->sink_api->Write(s->sink, 0, b, hold);
        if (rc != 1) return rc;
        bytes += k;
        n -= k;
    }
    return 1;
}

enum Found { kNone, kFound, kIncomplete };

// Looks for the next boundary line: a line end (or the start of a line)
// followed by "--" boundary, an optional "--" and a line end. On kFound
// *at is where its leading line end starts and *end just past it; on
// kIncomplete *at is where the bytes that may still become one begin.
Found FindDelimiter(const PUSH_Stream *s, const char *t, size_t n, int at_line_start, size_t *at,
                    size_t *end, int *closing, int *cr_last) {
    const char *d = s->delimiter;
    size_t dn = s->delimiter_length;
    for (size_t p = 0, virt = at_line_start ? 1 : 0; p < n || virt;) {
        size_t i = p;
        bool candidate = false;
        if (virt) {
            candidate = true;
        } else if (t[p] == '\r' || t[p] == '\n') {
            candidate = true;
            if (t[p] == '\r') {
                i++;
                if (i == n) {
                    *at = p;
                    return kIncomplete;
                }
                if (t[i] == '\n') i++;
            } else {
                i++;
            }
        }
        if (candidate) {
            size_t k = 0;
            while (k < dn && i + k < n && t[i + k] == d[k]) k++;
            if (k < dn && i + k == n) {
                *at = p;
                return kIncomplete;
            }
            if (k == dn) {
                i += dn;
                int close = 0;
                bool ok = true;
                if (i < n && t[i] == '-') {
                    if (i + 1 == n) {
                        *at = p;
                        return kIncomplete;
                    }
                    ok = t[i + 1] == '-';
                    close = 1;
                    i += 2;
                }
                if (ok && i == n) {
                    *at = p;
                    return kIncomplete;
                }
                if (ok && (t[i] == '\r' || t[i] == '\n')) {
                    *cr_last = 0;
                    if (t[i] == '\r') {
                        i++;
                        if (i < n && t[i] == '\n') i++;
                        else if (i == n) *cr_last = 1;
                    } else {
                        i++;
                    }
                    *at = p;
                    *end = i;
                    *closing = close;
                    return kFound;
                }
            }
        }
        if (virt) {
            virt = 0;
            continue;
        }
        p++;
        while (p < n && t[p] != '\r' && t[p] != '\n') p++;
    }
    return kNone;
}

int StartPartHeaders(PUSH_Stream *s) {
    HDR_Free(s->part_headers);
    s->part_headers = nullptr;
    if (HDR_Copy(s->response_headers, &s->part_headers) != 1) return RC_LOW_MEMORY;
    HDR_Remove(&s->part_headers, "Content-Type", -1);
    HeaderList **list = &s->part_headers;
    int rc = *list ? HDR_Insert(list, "Content-Type", "text/plain; charset=us-ascii", -1)
                   : HDR_Add(list, "Content-Type", "text/plain; charset=us-ascii", -1);
    if (rc != 1) return RC_LOW_MEMORY;
    if (HDR_Insert(list, "X-Server-Push", "1", -1) != 1) return RC_LOW_MEMORY;
    s->line_length = 0;
    return 1;
}

// A part's own "content-" headers replace the inherited ones.
int CopyPartHeader(PUSH_Stream *s) {
    s->line[s->line_length] = '\0';
    char *sep = strstr(s->line, ": ");
    if (!sep) return RC_BAD_HEADER;
    *sep = '\0';
    STR_ToLower(s->line);
    if (strncmp(s->line, "content-", 8) != 0) return 1;
    HDR_Remove(&s->part_headers, s->line, -1);
    HeaderList **list = &s->part_headers;
    int rc = *list ? HDR_Insert(list, s->line, sep + 2, -1) : HDR_Add(list, s->line, sep + 2, -1);
    return rc == 1 ? 1 : (rc == RC_LOW_MEMORY ? RC_LOW_MEMORY : RC_BAD_HEADER);
}

int OpenPartSink(PUSH_Stream *s, Buffer *current) {
    if (!s->stage || !s->stage->RequestDatasink) return RC_MISSING_REQUEST_API;
    const API_Request *stage = nullptr;
    const API_Stream *api = nullptr;
    void *instance = nullptr;
    int rc = s->stage->RequestDatasink(s->request, s->first_headers, s->part_headers, current,
                                       &stage, &api, &instance);
    if (rc != 1) return rc;
    if (!api) return RC_MISSING_REQUEST_API;
    if (!instance) {
        rc = api->Create ? api->Create(s->request, stage, &instance) : RC_MISSING_REQUEST_API;
        if (rc != 1) return rc;
        if (!instance) return RC_MISSING_REQUEST_API;
    }
    rc = api->Begin(instance, s->first_headers, s->part_headers, s->flags, &kBackTable, s);
    if (rc <= 0) return rc;
    s->sink = instance;
    s->sink_api = api;
    s->sink_stage = stage;
    return 1;
}

void Complete(PUSH_Stream *s) {
    if (s->stage && s->stage->Complete) s->stage->Complete(s->request, 1);
}

int PUSH_Create(void *request, const API_Request *stage, void **instance) {
    if (!request || !stage || !instance) return RC_BAD_ARGUMENT;
    auto *s = static_cast<PUSH_Stream *>(MEM_Calloc(1, sizeof(PUSH_Stream)));
    if (!s) return RC_LOW_MEMORY;
    s->request = request;
    s->stage = stage;
    *instance = s;
    return 1;
}

int PUSH_Begin(void *instance, HeaderList *first, HeaderList *response, uint32_t flags,
               const BackTable *back, void *back_context) {
    auto *s = static_cast<PUSH_Stream *>(instance);
    if (!s) return RC_BAD_ARGUMENT;
    if (!first || !response) {
        FreeStream(s);
        return RC_BAD_ARGUMENT;
    }
    // Without the pool no part after the first could be carried.
    if (!g_initialised) {
        FreeStream(s);
        return RC_WRONG_STATE;
    }
    s->flags = flags;
    s->back = back;
    s->back_context = back_context;
    int rc = PUSH_GetBoundary(first, "--", "", &s->delimiter);
    if (rc != 1) {
        FreeStream(s);
        return rc;
    }
    s->delimiter_length = strlen(s->delimiter);
    s->line = static_cast<char *>(MEM_Alloc(PUSH_MAX_HEADER_LINE + 1));
    if (!s->line || HDR_Copy(first, &s->first_headers) != 1 ||
        HDR_Copy(response, &s->response_headers) != 1) {
        FreeStream(s);
        return RC_LOW_MEMORY;
    }
    s->state = kPreamble;
    s->at_line_start = 1;
    s->valid = kValid;
    return 1;
}

// Scans the bytes kept from before and then the Buffer's (which it takes
// over; it may be NULL). With may_pause it stops after the first part that
// a following one replaces and keeps the bytes after it (held).
int Process(PUSH_Stream *s, Buffer *buffer, int *hold, bool may_pause) {
    char *joined = nullptr;
    const char *t = buffer ? BUF_ReadPtr(buffer) : "";
    size_t n = buffer ? size_t(BUF_Length(buffer)) : 0;
    const char *kept = s->held ? s->held : s->pending;
    size_t kept_length = s->held ? s->held_length : s->pending_length;
    if (kept_length > 0 || s->held) {
        joined = static_cast<char *>(MEM_Alloc(kept_length + n + 1));
        if (!joined) {
            if (buffer) BUF_Release(buffer);
            return Abort(s, RC_LOW_MEMORY, hold);
        }
        memcpy(joined, kept, kept_length);
        if (n) memcpy(joined + kept_length, t, n);
        n += kept_length;
        s->pending_length = 0;
        MEM_Free(s->held);
        s->held = nullptr;
        s->held_length = 0;
        t = joined;
        if (buffer) BUF_Release(buffer);
        buffer = nullptr;
    }
    int rc = 1;
    size_t pos = 0;
    while (pos < n && s->state != kFinished && rc == 1) {
        if (s->skip_lf) {
            if (t[pos] == '\n') pos++;
            s->skip_lf = 0;
            continue;
        }
        if (s->state == kHeaders) {
            // One header line, or the blank line that ends them.
            char c = t[pos++];
            if (c != '\r' && c != '\n') {
                if (s->line_length >= PUSH_MAX_HEADER_LINE) {
                    rc = RC_BAD_HEADER;
                    break;
                }
                s->line[s->line_length++] = c;
                continue;
            }
            s->skip_lf = c == '\r';
            if (s->line_length > 0) {
                rc = CopyPartHeader(s);
                s->line_length = 0;
                continue;
            }
            rc = OpenPartSink(s, buffer);
            if (rc == 1) {
                s->state = kBody;
                s->at_line_start = 1;
            }
            continue;
        }
        // Preamble or body: up to the next boundary line.
        size_t at = 0, end = 0;
        int closing = 0, cr_last = 0;
        Found f =
            FindDelimiter(s, t + pos, n - pos, s->at_line_start, &at, &end, &closing, &cr_last);
        size_t data = f == kNone ? n - pos : at;
        if (f == kIncomplete) {
            memcpy(s->pending, t + pos + at, n - pos - at);
            s->pending_length = n - pos - at;
            s->at_line_start = at == 0 ? s->at_line_start : 0;
        } else {
            s->at_line_start = 0;
        }
        if (s->state == kBody && data > 0) {
            if (buffer && pos == 0 && f != kFound) {
                // The whole Buffer (less held-back bytes) passes on as it is.
                BUF_SetLength(buffer, int(data));
                rc = s->sink_api->Write(s->sink, 0, buffer, hold);
                buffer = nullptr;
            } else {
                rc = DeliverCopy(s, t + pos, data, hold);
            }
            if (rc != 1) break;
        }
        if (f != kFound) break;
        pos += end;
        s->skip_lf = cr_last;
        if (s->state == kBody) {
            rc = EndPart(s, 1, hold);
            if (rc < 0) break;
            rc = 1;
        }
        if (closing) {
            s->state = kFinished;
            Complete(s);
            break;
        }
        s->state = kHeaders;
        rc = StartPartHeaders(s);
        if (rc == 1 && may_pause) {
            s->held = static_cast<char *>(MEM_Alloc(n - pos + 1));
            if (!s->held) {
                rc = RC_LOW_MEMORY;
                break;
            }
            memcpy(s->held, t + pos, n - pos);
            s->held_length = n - pos;
            break;
        }
    }
    if (buffer) BUF_Release(buffer);
    MEM_Free(joined);
    if (rc != 1) return Abort(s, rc, hold);
    return 1;
}

int PUSH_Write(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *s = static_cast<PUSH_Stream *>(instance);
    if (!s || s->valid != kValid || !buffer || !s->first_headers) {
        if (buffer) BUF_Release(buffer);
        return RC_BAD_ARGUMENT;
    }
    if (s->state == kFinished) {
        BUF_Release(buffer);
        // A failure met while the sender waited is its answer now, once.
        int failed = s->failed;
        s->failed = 0;
        return failed ? failed : 1;
    }
    // A sender that can be told to go on can be asked to wait.
    bool may_pause = hold && s->back && s->back->Notify;
    int rc = Process(s, buffer, hold, may_pause);
    if (rc == 1 && s->held && !s->resume) {
        auto *r = static_cast<PushResume *>(MEM_Calloc(1, sizeof(PushResume)));
        if (r) r->stream = s;
        if (r && THR_Create(ResumeStep, r)) s->resume = r;
        else rc = Process(s, nullptr, hold, false);  // no thread: on at once
    }
    if (rc == 1 && s->held && *hold != 1) {
        *hold = 1;
        s->holding_sender = 1;
    }
    return rc;
}

int PUSH_WriteFile(void *, const char *, int *) { return RC_FAIL; }

int PUSH_End(void *instance, int status, int *hold) {
    auto *s = static_cast<PUSH_Stream *>(instance);
    if (!s || s->valid != kValid) return RC_BAD_ARGUMENT;
    // Bytes kept for the next pass are data still.
    if (s->held && status >= 0 && s->state != kFinished) Process(s, nullptr, hold, false);
    // An unfinished boundary line at the end of the input is dropped.
    s->pending_length = 0;
    EndPart(s, status, hold);
    FreeStream(s);
    return 1;
}

// ---- Handler entry --------------------------------------------------------------------

int PUSH_GetHandlerInfo(int index, HandlerInfo *info) {
    static const HeaderPair in[] = {{"content-type", "multipart/x-mixed-replace"}};
    static const HeaderPair out[] = {{"content-type", "*"}};
    static const ApiEntry apis[] = {{API_ID_STREAM, &PUSH_StreamApi}};
    if (index < 0) return RC_BAD_ARGUMENT;
    return PROTO_StreamHandlerInfo(info, in, 1, out, 1, apis, 1, "SERVERPUSH    ",
                                   {3, 0, 0, 0, 0, 0});
}

int PUSH_FreeHandlerInfo(int index, HandlerInfo *info) {
    if (index < 0) return RC_BAD_ARGUMENT;
    return PROTO_FreeStreamHandlerInfo(info);
}

// The service list is not used: none is needed, as for the other stream
// handlers.
int PUSH_InitializeHandler(int index, void *pool, ServiceList, int count) {
    if (index < 0 || count < 0 || !pool) return RC_BAD_ARGUMENT;
    if (g_initialised) return RC_MULTIPLE_INIT;
    g_pool = static_cast<BufferPool *>(pool);
    g_initialised = 1;
    return 1;
}

int PUSH_TerminateHandler(int index, int) {
    if (index < 0) return RC_BAD_ARGUMENT;
    g_pool = nullptr;
    g_initialised = 0;
    return 1;
}

}  // namespace

int PUSH_GetBoundary(const HeaderList *headers, const char *prefix, const char *suffix,
                     char **out) {
    if (!out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    if (!prefix) prefix = "";
    if (!suffix) suffix = "";
    const char *type = HDR_Get(headers, 0, "Content-Type", nullptr);
    if (!type) return RC_BAD_HEADER;
    char copy[256];
    STR_CopyN(copy, type, sizeof copy);
    copy[255] = '\0';
    STR_ToLower(copy);
    const char *found = strstr(copy, "boundary");
    if (!found) return RC_BAD_HEADER;
    const char *eq = strchr(found, '=');
    if (!eq) return RC_BAD_HEADER;
    size_t start = size_t(eq - copy) + 1;
    size_t length;
    if (copy[start] == '"') {
        start++;
        const char *close = strchr(copy + start, '"');
        if (!close) return RC_BAD_HEADER;
        length = size_t(close - (copy + start));
    } else {
        length = strcspn(copy + start, ";");
    }
    if (length == 0 || length >= 71) return RC_BAD_HEADER;
    size_t size = strlen(prefix) + length + strlen(suffix) + 1;
    *out = static_cast<char *>(MEM_Alloc(size));
    if (!*out) return RC_LOW_MEMORY;
    snprintf(*out, size, "%s%.*s%s", prefix, int(length), type + start, suffix);
    return 1;
}

const API_Stream PUSH_StreamApi = {PUSH_Create, PUSH_Begin, PUSH_Write, PUSH_WriteFile, PUSH_End};

const HandlerEntryTable PUSH_HandlerEntry = {
    PUSH_GetHandlerInfo,
    PUSH_FreeHandlerInfo,
    PUSH_InitializeHandler,
    PUSH_TerminateHandler,
};
