#include "protocols/http.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "conductor/pagewriter.h"
#include "include/api_auth.h"
#include "include/api_net.h"
#include "include/api_request.h"
#include "include/api_stream.h"
#include "include/api_upload.h"
#include "protocols/handler_common.h"
#include "protocols/keepalive.h"
#include "protocols/simpleurl.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/netbuf.h"
#include "runtime/netlayer.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "runtime/url.h"

namespace {

// Internal request header carrying how many redirects led to this request.
const char kRedirectHeader[] = "X-Redirect-Count";

// ---- Records -----------------------------------------------------------------

struct LineReader {
    int capacity;
    int run_length;
    int line_length;
    char run[8];
    char *line;
    int status_tested;
};

struct Response {
    float version;
    int status;
    char *reason;
    HeaderList *headers;
    int header_count;
};

struct HookNode {
    const API_Auth *api;
    const AuthCriteria *criteria;
    HookNode *next;
};

enum { kCategoryCount = 4 };
// Lists are kept in running order: categories 4, 1, 2, 3.
int ListIndex(int category) { return category == 4 ? 0 : category; }
const int kCategoryOfList[kCategoryCount] = {4, 1, 2, 3};

struct HTTP_Connection {
    int port;
    char *host;
    char *request_url;
    char *document_url;
    char *method;
    char *path;
    uint32_t flags;
    HeaderList *request_headers;
    char *request_text;
    LineReader *reader;
    Response *response;
    Buffer *buffer;
    NetAddressList addresses;
    int socket;
    int net_status;
    int64_t bytes_received;
    int64_t content_length;
    int64_t
        body_length;  // bytes the body holds: the length, 0 when none may follow, -1 to the close
    time_t next_progress;
    int progress_interval;
    int result;
    Thread *thread;
    const API_Request *request_api;
    void *request_context;
    NetInstance *net;
    const API_Stream *sink_api;
    void *sink;
    const API_Upload *upload_api;
    void *upload;
    HookNode *hooks[kCategoryCount];
    int headers_complete;
    int cancel_requested;
    int keepalive_requested;
    int keepalive_granted;
    int done;
    // Own additions.
    int redirect_count;
    int notified;      // the data sink let go while we were about to wait
    int hook_outcome;  // 1 when a hook run re-issued the request
    int header_bytes;  // bytes of the current header block
    // An error response (4xx, 5xx) whose own page is read for the error
    // page: minus its status (the request's result), else 0.
    int refused_status;
    int refused_html;    // the page is HTML (else plain text)
    int refused_cut;     // more came than is kept
    int refused_length;  // bytes kept
    char *refused_page;  // the bytes kept, or NULL
};

struct StepData {
    HTTP_Connection *connection;
};

// Handler state.
BufferPool *g_pool = nullptr;
ConnPoolSlot *g_keepalive = nullptr;
int g_initialised = 0;

// ---- Options ------------------------------------------------------------------

char *g_proxyHost = nullptr;
char *g_proxyPort = nullptr;
char *g_proxyOverrides = nullptr;
char *g_post2get = nullptr;

const PROTO_TextOption kOptions[] = {
    {"http_proxy_host", "", "Name of host machine where HTTP proxy is running", &g_proxyHost},
    {"http_proxy_port", URL_DefaultPortText("http"),
     "Port no on host machine where HTTP proxy is running", &g_proxyPort},
    {"http_proxy_overrides", "",
     "Comma separated list of host names for which to override the Proxy", &g_proxyOverrides},
    {"http_post2get_redirect", "TRUE", "True if Post's should be changed to Get's on a redirect",
     &g_post2get},
};
const PROTO_OptionTable kOptionTable = {kOptions, sizeof kOptions / sizeof kOptions[0], 1};

using Options = PROTO_Options<kOptionTable>;

// ---- Small helpers -------------------------------------------------------------

int32_t Clamp32(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

void StatusText(HTTP_Connection *c, const char *text) {
    if (c->request_api && c->request_api->StatusText)
        c->request_api->StatusText(c->request_context, text);
}

void ReportProgress(HTTP_Connection *c) {
    if (!c->request_api || !c->request_api->Progress) return;
    if (c->progress_interval > 0) {
        time_t now = time(nullptr);
        if (now < c->next_progress) return;
        c->next_progress = now + c->progress_interval;
    }
    UrlProgress p = {c->content_length < 0 ? -1 : Clamp32(c->content_length),
                     Clamp32(c->bytes_received), c->net_status};
    c->request_api->Progress(c->request_context, &p);
}

void FreeReader(LineReader *r) {
    if (!r) return;
    MEM_Free(r->line);
    MEM_Free(r);
}

void FreeResponse(Response *r) {
    if (!r) return;
    MEM_Free(r->reason);
    HDR_Free(r->headers);
    MEM_Free(r);
}

void FreeHooks(HTTP_Connection *c) {
    for (auto &head : c->hooks) {
        while (head) {
            HookNode *next = head->next;
            MEM_Free(head);
            head = next;
        }
    }
}

void FreeConnection(HTTP_Connection *c) {
    if (!c) return;
    MEM_Free(c->host);
    MEM_Free(c->request_url);
    MEM_Free(c->document_url);
    MEM_Free(c->method);
    MEM_Free(c->path);
    HDR_Free(c->request_headers);
    MEM_Free(c->request_text);
    FreeReader(c->reader);
    FreeResponse(c->response);
    if (c->buffer) BUF_Release(c->buffer);
    FreeHooks(c);
    MEM_Free(c->refused_page);
    MEM_Free(c);
}

// ---- Back table given to the data sink --------------------------------------------

int BackNotify(void *context, int status) {
    auto *c = static_cast<HTTP_Connection *>(context);
    if (!c) return RC_BAD_ARGUMENT;
    if (status == RC_ABORTED) c->cancel_requested = 1;
    c->notified = 1;
    if (c->thread) THR_Unblock(c->thread);
    return 1;
}

int BackRelease(void *context) {
    auto *c = static_cast<HTTP_Connection *>(context);
    if (!c) return RC_BAD_ARGUMENT;
    c->notified = 1;
    if (c->thread) THR_Unblock(c->thread);
    return 1;
}

const BackTable kBackTable = {BackNotify, BackRelease};

// ---- Hook runs ---------------------------------------------------------------------

struct HookTask {
    HTTP_Connection *connection;
    int response_run;  // 0 request hooks, 1 response hooks
    int list;          // index into the running order
    HookNode *node;    // the hook asked last, or the next to ask
    void *hook_word;
    int result_word;
    AuthResume resume;
};

int ResumeHook(AuthResume *resume, int value) {
    if (!resume) return RC_BAD_ARGUMENT;
    resume->value = value;
    if (resume->thread) THR_Unblock(resume->thread);
    return 1;
}

int HookWindowId(AuthResume *resume, void **out) {
    if (!resume || !out || !resume->request_api || !resume->request_api->GetWindowId)
        return RC_FAIL;
    return resume->request_api->GetWindowId(resume->request_context, out);
}

const AuthCallbacks kAuthCallbacks = {ResumeHook, HookWindowId};

// Whether any trigger of the hook fits the response.
int HookMatches(const AuthCriteria *criteria, const Response *response) {
    if (!criteria || !response) return 0;
    for (int i = 0; i < criteria->trigger_count; i++) {
        const AuthTrigger &t = criteria->triggers[i];
        if (t.status != -1 && t.status != response->status) continue;
        const char *pattern = t.pattern ? t.pattern : "*";
        if (!t.header || strcmp(t.header, "*") == 0) {
            // No header to compare: only a pattern of "*" can fit.
            if (strcmp(pattern, "*") == 0) return 1;
            continue;
        }
        const char *value = HDR_Get(response->headers, 0, t.header, nullptr);
        if (!value) continue;
        if (strcmp(pattern, "*") == 0 || STR_CaseCompareN(value, pattern, strlen(pattern)) == 0)
            return 1;
    }
    return 0;
}

// Sends the request elsewhere through the conductor: a new request for `url`
// with the method and the request header list. The conductor cancels this
// request, whose task then ends with -5.
void SayWhy(HTTP_Connection *c, const std::string &text);

// A URL too long for the request is refused, never cut: a cut one may name
// another host.
int Reissue(HTTP_Connection *c, const char *url, const char *method, uint32_t flags) {
    UrlRequest next;
    memset(&next, 0, sizeof next);
    if (!URL_CopyWhole(next.url, url)) {
        SayWhy(c, MSG_GetString(MSG_URL_TOO_LONG));
        c->result = c->response ? -c->response->status : RC_FAIL;
        return c->result;
    }
    next.method = const_cast<char *>(method);
    next.headers = c->request_headers;
    c->result = RC_ABORTED;
    if (c->request_api && c->request_api->Redirect)
        c->request_api->Redirect(c->request_context, &next, flags);
    return RC_ABORTED;
}

void ReissueForHook(HTTP_Connection *c, int from_cache) {
    uint32_t flags = c->flags & ~uint32_t(URL_ADDRESSES_PROXY);
    if (from_cache) flags |= URL_FROM_DISK_CACHE;
    c->hook_outcome = 1;
    Reissue(c, c->document_url, c->method, flags);
}

enum { kHookAsk = 0, kHookWait = 1 };

void NextHook(HookTask *t) {
    t->node = t->node ? t->node->next : nullptr;
    if (!t->node) t->list++;
}

void NextCategory(HookTask *t) {
    t->list++;
    t->node = nullptr;
}

// Moves on after a request hook answered; 1 when the run has ended.
int AdvanceRequestRun(HookTask *t, int word, int from_resume) {
    int category = kCategoryOfList[t->list];
    if (word == AUTH_NOTHING_ADDED || category == 1) {
        NextHook(t);
        return 0;
    }
    if (category == 4 && word == AUTH_USE_DISK_CACHE && !from_resume) {
        ReissueForHook(t->connection, 1);
        return 1;
    }
    NextCategory(t);
    return 0;
}

// Moves on after a response hook answered; 1 when the run has ended.
int AdvanceResponseRun(HookTask *t, int word, int from_resume) {
    if (word == AUTH_NOT_HANDLED) {
        NextHook(t);
        return 0;
    }
    if (word == AUTH_GIVE_UP) {
        NextCategory(t);
        return 0;
    }
    ReissueForHook(t->connection, !from_resume && kCategoryOfList[t->list] == 4);
    return 1;
}

int HookStep(int state, void **data) {
    auto *t = static_cast<HookTask *>(*data);
    HTTP_Connection *c = t->connection;
    if (state == -1) return THR_FINISHED;
    if (state == kHookWait) {
        // A pending hook has resumed us: its final word decides.
        if (t->resume.value == 1) return THR_FINISHED;
        int ended = t->response_run ? AdvanceResponseRun(t, t->result_word, 1)
                                    : AdvanceRequestRun(t, t->result_word, 1);
        if (ended) return THR_FINISHED;
    }
    // Ask hooks in turn until one is pending or the run ends.
    while (t->list < kCategoryCount) {
        if (!t->node) {
            t->node = c->hooks[t->list];
            if (!t->node) {
                t->list++;
                continue;
            }
        }
        HookNode *node = t->node;
        t->resume.category = kCategoryOfList[t->list];
        t->result_word = -1;
        int rc = RC_FAIL;
        if (!t->response_run) {
            if (node->api->PrepareRequest)
                rc = node->api->PrepareRequest(c->document_url, c->method, &t->resume,
                                               c->request_headers, &kAuthCallbacks, &t->hook_word,
                                               c->flags, &t->result_word);
        } else if (!HookMatches(node->criteria, c->response)) {
            NextHook(t);
            continue;
        } else if (node->api->HandleResponse) {
            Response *r = c->response;
            rc = node->api->HandleResponse(c->document_url, c->method, &t->resume, r->status,
                                           r->reason ? r->reason : "", c->request_headers,
                                           r->headers, &kAuthCallbacks, &t->hook_word, c->flags,
                                           &t->result_word);
        }
        if (rc != 1) {
            NextHook(t);
            continue;
        }
        if (t->result_word == AUTH_PENDING) {
            t->resume.thread = THR_Current();
            t->resume.value = 0;
            THR_Block(THR_Current());
            return kHookWait;
        }
        int ended = t->response_run ? AdvanceResponseRun(t, t->result_word, 0)
                                    : AdvanceRequestRun(t, t->result_word, 0);
        if (ended) return THR_FINISHED;
    }
    return THR_FINISHED;
}

int StartHookRun(HTTP_Connection *c, int response_run) {
    auto *t = static_cast<HookTask *>(MEM_Calloc(1, sizeof(HookTask)));
    if (!t) return RC_LOW_MEMORY;
    t->connection = c;
    t->response_run = response_run;
    t->resume.thread = THR_Current();
    t->resume.request_api = c->request_api;
    t->resume.request_context = c->request_context;
    return THR_PushStep(HookStep, reinterpret_cast<void *>(t)) == 1 ? 1 : RC_LOW_MEMORY;
}

// ---- Response parsing -----------------------------------------------------------------

void ParseStatusLine(Response *r, const char *line) {
    if (strncmp(line, "HTTP/", 5) != 0) return;
    const char *p = line + 5;
    // A version below 0 would leave the status line still to come, and the
    // next header line would be read as one.
    r->version = strtof(p, nullptr);
    if (!(r->version >= 0.0f)) r->version = 0.0f;
    const char *blank = strchr(p, ' ');
    if (!blank) {
        r->status = 0;
        r->reason = STR_Dup("");
        return;
    }
    p = blank + 1;
    char code[4] = {0};
    int n = 0;
    while (n < 3 && p[n]) {
        code[n] = p[n];
        n++;
    }
    r->status = atoi(code);
    p += n;
    if (*p) p++;
    r->reason = STR_Dup(p);
}

// Headers the browser itself writes into a response (or a request) to pass
// facts between its parts: where the document came from, where it is saved,
// that the disk cache or server push holds it. A server sending one would
// be believed, so the server's own are dropped.
const char *const kInternalHeaders[] = {"X-URL",         "X-File-Name",    "X-Cache-In-Use",
                                        "X-Server-Push", "X-Status-Line",  kRedirectHeader,
                                        "Ftp-Command",   "FTP-Server-Type"};

bool IsInternalHeader(const char *name) {
    for (const char *internal : kInternalHeaders)
        if (STR_CaseCompare(name, internal) == 0) return true;
    return false;
}

// -1 when the response has more header lines than it may.
int ParseHeaderLine(Response *r, char *line) {
    // Every line counts, so that endless lines without ": " end too.
    if (++r->header_count > HTTP_MAX_HEADERS) return RC_FAIL;
    char *sep = strstr(line, ": ");
    if (!sep) return 1;
    *sep = '\0';
    if (IsInternalHeader(line)) return 1;
    int rc = HDR_Add(&r->headers, line, sep + 2, -1);
    return rc == RC_LOW_MEMORY ? RC_LOW_MEMORY : 1;
}

int RunIsHeaderEnd(const LineReader *r) {
    int n = r->run_length;
    const char *s = r->run;
    if (n >= 2 &&
        ((s[n - 2] == '\r' && s[n - 1] == '\r') || (s[n - 2] == '\n' && s[n - 1] == '\n')))
        return 1;
    if (n >= 4 && memcmp(s + n - 4, "\r\n\r\n", 4) == 0) return 1;
    // Four line-end bytes always hold an empty line, whatever their order.
    return n >= 4;
}

enum ParseAnswer { kParseMore = 0, kParseComplete = 1 };

// Runs the header parser over the Buffer's unread bytes. kParseMore when the
// Buffer was used up (and released), kParseComplete when the headers ended
// (the Buffer then starts at the body), or a negative code.
int ParseHeaders(HTTP_Connection *c) {
    LineReader *r = c->reader;
    Buffer *b = c->buffer;
    char *data = BUF_ReadPtr(b);
    int length = BUF_Length(b);
    for (int i = 0;; i++) {
        if (!r->line) {
            r->line = static_cast<char *>(MEM_Alloc(size_t(r->capacity) + 1));
            if (!r->line) return RC_LOW_MEMORY;
        }
        if (!r->status_tested && r->line_length == 5 && c->response->version < 0) {
            r->status_tested = 1;
            if (memcmp(r->line, "HTTP/", 5) != 0) {
                // No headers at all: everything is body.
                MEM_Free(r->line);
                r->line = nullptr;
                r->line_length = 0;
                r->run_length = 0;
                c->headers_complete = 1;
                return kParseComplete;
            }
        }
        if (i >= length) {
            BUF_Release(b);
            c->buffer = nullptr;
            return kParseMore;
        }
        char ch = data[i];
        if (ch != '\r' && ch != '\n') {
            if (r->line_length >= HTTP_MAX_LINE) return RC_NETWORK_ERROR;
            if (r->line_length >= r->capacity) {
                auto *grown =
                    static_cast<char *>(MEM_Realloc(r->line, size_t(r->capacity) + 128 + 1));
                if (!grown) return RC_LOW_MEMORY;
                r->line = grown;
                r->capacity += 128;
            }
            r->line[r->line_length++] = ch;
            r->run_length = 0;
            continue;
        }
        if (r->run_length < 7) r->run[r->run_length++] = ch;
        if (r->run_length == 1) {
            r->line[r->line_length] = '\0';
            int rc = 1;
            if (c->response->version < 0) ParseStatusLine(c->response, r->line);
            else if (r->line_length > 0) rc = ParseHeaderLine(c->response, r->line);
            if (rc == RC_LOW_MEMORY) return RC_LOW_MEMORY;
            if (rc == RC_FAIL) return RC_NETWORK_ERROR;
            MEM_Free(r->line);
            r->line = nullptr;
            r->line_length = 0;
            r->capacity = 256;
            continue;
        }
        if (RunIsHeaderEnd(r)) {
            c->headers_complete = 1;
            r->run_length = 0;
            BUF_Consume(b, i + 1);
            return kParseComplete;
        }
    }
}

int FinishHeaders(HTTP_Connection *c) {
    Response *r = c->response;
    if (HDR_Add(&r->headers, "X-URL", c->document_url, -1) == RC_LOW_MEMORY) return RC_LOW_MEMORY;
    if (r->status >= 0) {
        const char *reason = r->reason ? r->reason : "";
        size_t size = strlen(reason) + 64;
        char *text = static_cast<char *>(MEM_Alloc(size));
        if (text) {
            snprintf(text, size, "HTTP/%f %i %s", double(r->version), r->status, reason);
            HDR_Add(&r->headers, "X-Status-Line", text, -1);
            MEM_Free(text);
        }
    }
    const char *length = HDR_Get(r->headers, 0, "Content-Length", nullptr);
    c->content_length = -1;
    if (length) {
        char *end = nullptr;
        errno = 0;
        long long n = strtoll(length, &end, 10);
        if (end != length && errno == 0 && n >= 0) c->content_length = n;
    }
    // HEAD answers and these statuses carry no body whatever they announce.
    c->body_length = c->content_length;
    if (STR_CaseCompare(c->method, "HEAD") == 0 || r->status == 204 || r->status == 304 ||
        (r->status >= 100 && r->status < 200))
        c->body_length = 0;
    const char *connection = HDR_Get(r->headers, 0, "Connection", nullptr);
    c->keepalive_granted = connection && STR_CaseCompare(connection, "Keep-Alive") == 0;
    return 1;
}

// ---- Decisions on the response ----------------------------------------------------------

// Opens the data sink for the response; 1, or a negative code.
int OpenDatasink(HTTP_Connection *c) {
    const API_Request *stage = nullptr;
    const API_Stream *stream = nullptr;
    void *instance = nullptr;
    int rc = c->request_api->RequestDatasink(c->request_context, c->request_headers,
                                             c->response->headers, c->buffer, &stage, &stream,
                                             &instance);
    if (rc != 1 || !stream) return RC_DATASINK_REQUEST_FAILED;
    if (!instance &&
        (!stream->Create || stream->Create(c->request_context, stage, &instance) != 1 || !instance))
        return RC_DATASINK_NEW_FAILED;
    if (!stream->Begin || stream->Begin(instance, c->response->headers, c->response->headers,
                                        c->flags, &kBackTable, c) <= 0)
        return RC_DATASINK_NEW_FAILED;
    c->sink_api = stream;
    c->sink = instance;
    return 1;
}

// ---- What the error page says ---------------------------------------------------------------

// The reason phrase the page may show: the server's own words, cut short
// and without control bytes, so that none of them can shape the page.
enum { HTTP_PHRASE_SHOWN = 120 };

void SayWhy(HTTP_Connection *c, const std::string &text) {
    if (c->request_api && c->request_api->SetProperty)
        c->request_api->SetProperty(c->request_context, nullptr, REQUEST_FAILURE_REASON,
                                    text.c_str());
}

// A status that is not delivered fails with minus its code; the page says
// what the server answered, "The server answered 404 Not Found".
int RefuseStatus(HTTP_Connection *c) {
    const Response *r = c->response;
    std::string phrase;
    for (const char *p = r->reason ? r->reason : ""; *p && phrase.size() < HTTP_PHRASE_SHOWN; ++p) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        phrase += byte < 0x20 || byte == 0x7f ? ' ' : *p;
    }
    while (!phrase.empty() && phrase.back() == ' ') phrase.pop_back();
    while (!phrase.empty() && phrase.front() == ' ') phrase.erase(0, 1);
    std::string answer = std::to_string(r->status);
    if (!phrase.empty()) answer += " " + phrase;
    char text[HTTP_PHRASE_SHOWN + 128];
    MSG_FillName(text, sizeof text, MSG_GetString(MSG_SERVER_ANSWERED), answer.c_str());
    SayWhy(c, text);
    return -r->status;
}

// ---- The page an error response comes with ------------------------------------------------

// What the error page shows of the server's page: 16 KB, four network
// Buffers of the page writer (a longer page is cut, and the page says so).
enum { HTTP_REFUSED_PAGE_KEPT = 16 * 1024 };

// 2 for an HTML page, 1 for plain text, 0 for anything the error page
// cannot show.
int ShownPageKind(HeaderList *headers) {
    const char *type = HDR_Get(headers, 0, "Content-Type", nullptr);
    if (!type) return 0;
    while (*type == ' ' || *type == '\t') ++type;
    const size_t n = strcspn(type, " \t;");
    if (n == 9 && STR_CaseCompareN(type, "text/html", 9) == 0) return 2;
    if (n == 10 && STR_CaseCompareN(type, "text/plain", 10) == 0) return 1;
    return 0;
}

int RefusedCreate(void *, const API_Request *, void **) { return RC_FAIL; }
int RefusedBegin(void *, HeaderList *, HeaderList *, uint32_t, const BackTable *, void *) {
    return 1;
}
// Keeps the bytes the page has room for; a NUL, which would end the text
// early, becomes a blank.
int RefusedWrite(void *instance, int32_t, Buffer *buffer, int *hold) {
    auto *c = static_cast<HTTP_Connection *>(instance);
    if (hold) *hold = 0;
    const int length = BUF_Length(buffer);
    const int room = HTTP_REFUSED_PAGE_KEPT - c->refused_length;
    const int taken = length < room ? length : room;
    if (taken < length) c->refused_cut = 1;
    if (taken > 0) {
        auto *grown = static_cast<char *>(
            MEM_Realloc(c->refused_page, size_t(c->refused_length + taken + 1)));
        if (grown) {
            memcpy(grown + c->refused_length, BUF_ReadPtr(buffer), size_t(taken));
            for (int i = c->refused_length; i < c->refused_length + taken; ++i)
                if (!grown[i]) grown[i] = ' ';
            c->refused_length += taken;
            grown[c->refused_length] = '\0';
            c->refused_page = grown;
        } else {
            c->refused_cut = 1;
        }
    }
    BUF_Release(buffer);
    return 1;
}
int RefusedWriteFile(void *, const char *, int *) { return RC_FAIL; }
int RefusedEnd(void *, int, int *hold) {
    if (hold) *hold = 0;
    return 1;
}
const API_Stream kRefusedPage = {RefusedCreate, RefusedBegin, RefusedWrite, RefusedWriteFile,
                                 RefusedEnd};

// Hands the page kept to the request, as the HTML the error page shows.
void GiveRefusedPage(HTTP_Connection *c) {
    if (!c->refused_page || !c->request_api || !c->request_api->SetProperty) return;
    std::string page;
    if (c->refused_cut) page = "<p>" + std::string(MSG_GetString(MSG_SERVER_PAGE_CUT)) + "\n";
    if (c->refused_html) page += c->refused_page;
    else page += "<pre>" + CD_HtmlEscape(c->refused_page) + "</pre>\n";
    c->request_api->SetProperty(c->request_context, nullptr, REQUEST_FAILURE_PAGE, page.c_str());
}

// Follows a Location header; 0 when there is none (the response is then
// delivered), else the request's result.
int FollowRedirect(HTTP_Connection *c) {
    const char *location = HDR_Get(c->response->headers, 0, "Location", nullptr);
    if (!location) return 0;
    if (c->redirect_count >= HTTP_MAX_REDIRECTS) {
        char text[256];
        snprintf(text, sizeof text, MSG_GetString(MSG_TOO_MANY_REDIRECTS), HTTP_MAX_REDIRECTS);
        SayWhy(c, text);
        return -c->response->status;
    }
    const char *method = c->method;
    if (STR_CaseCompare(method, "POST") == 0 && g_post2get &&
        STR_CaseCompare(g_post2get, "TRUE") == 0)
        method = "GET";
    int index = -1;
    if (HDR_Get(c->request_headers, 0, "Content-Length", &index))
        HDR_RemoveAt(&c->request_headers, nullptr, index);
    // What was added for the old URL stays with it: credentials, cookies and
    // the cache's validator are worked out anew for the new one.
    HDR_Remove(&c->request_headers, "Authorization", -1);
    HDR_Remove(&c->request_headers, "Cookie", -1);
    HDR_Remove(&c->request_headers, "If-Modified-Since", -1);
    HDR_Remove(&c->request_headers, kRedirectHeader, -1);
    char count[16];
    snprintf(count, sizeof count, "%d", c->redirect_count + 1);
    if (!c->request_headers) {
        if (HDR_Add(&c->request_headers, kRedirectHeader, count, -1) == RC_LOW_MEMORY)
            return RC_LOW_MEMORY;
    } else if (HDR_Insert(&c->request_headers, kRedirectHeader, count, -1) == RC_LOW_MEMORY) {
        return RC_LOW_MEMORY;
    }
    // The https handler's marks belong to the old URL: the new one is
    // started by the handler of its own scheme.
    uint32_t flags = c->flags & ~uint32_t(URL_ADDRESSES_PROXY | URL_USE_X_URL | URL_NO_PROXY);
    char *copy = STR_Dup(location);
    if (!copy) return RC_LOW_MEMORY;
    const int rc = Reissue(c, copy, method, flags);
    MEM_Free(copy);
    return rc;
}

int ReissueNotModified(HTTP_Connection *c) {
    int index = -1;
    if (HDR_Get(c->request_headers, 0, "If-Modified-Since", &index))
        HDR_RemoveAt(&c->request_headers, nullptr, index);
    uint32_t flags = (c->flags & ~uint32_t(URL_ADDRESSES_PROXY)) | URL_FROM_DISK_CACHE;
    return Reissue(c, c->document_url, c->method, flags);
}

// 1 to deliver, else the request's result.
int DispatchStatus(HTTP_Connection *c) {
    int status = c->response->status;
    if (status == -1) {
        size_t n = strlen(c->path);
        if (n > 0 && c->path[n - 1] == '/' &&
            !HDR_Get(c->response->headers, 0, "Content-Type", nullptr))
            if (HDR_Add(&c->response->headers, "Content-Type", "text/html", -1) == RC_LOW_MEMORY)
                return RC_LOW_MEMORY;
        return 1;
    }
    if (status >= 100 && status <= 299) return 1;
    if (status >= 300 && status <= 302) {
        if (!(c->flags & URL_FOLLOW_REDIRECTS)) return 1;
        int rc = FollowRedirect(c);
        return rc == 0 ? 1 : rc;
    }
    if (status == 304) return ReissueNotModified(c);
    if (status >= 300 && status <= 399) return RefuseStatus(c);
    if (status >= 400 && status <= 599) {
        if (c->flags & URL_DELIVER_ERRORS) return 1;
        const int refused = RefuseStatus(c);
        // The server's own page often says more than its status (what to
        // do, where the document went): it is read for the error page.
        const int kind = ShownPageKind(c->response->headers);
        if (!kind || c->body_length == 0) return refused;
        c->refused_status = refused;
        c->refused_html = kind == 2;
        return 1;
    }
    return RC_UNKNOWN_SERVER_ERROR;
}

// ---- The request task ---------------------------------------------------------------------

// Body bytes that one step may hand on before the thread gives the
// scheduler (and with it the X event loop) its turn, and the time it may
// take: a slow sink (the parser of a long page) would otherwise keep the
// other requests (the page's pictures) waiting many milliseconds a step.
constexpr long kStepShare = 256 * 1024;
constexpr long kStepMicros = 1000;

long NowMicros() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

enum State {
    kRequestHooks = 0,
    kResolve = 1,
    kConnect = 2,
    kSend = 3,
    kUpload = 5,
    kReceive = 6,
    kParse = 7,
    kResponseHooks = 8,
    kDecide = 9,
    kDeliver = 10,
    kSuccess = 11,
    kFinish = 12,
    kAfterRequestHooks = 20,
    kAfterResponseHooks = 21,
};

void EndOfData(HTTP_Connection *c) {
    if (!c->sink) return;
    const API_Stream *api = c->sink_api;
    void *instance = c->sink;
    c->sink = nullptr;
    c->sink_api = nullptr;
    int hold = 0;
    c->notified = 0;
    int rc = api->End ? api->End(instance, c->result == 1 ? 1 : -5, &hold) : 1;
    if (rc == 1 && hold == 1 && !c->notified) THR_Block(THR_Current());
}

// Whether the connection stands at the start of the next response.
int ResponseFullyRead(HTTP_Connection *c) {
    if (c->result != 1 && c->result != RC_ABORTED) return 0;
    if (!c->headers_complete || !c->response || c->response->status < 0) return 0;
    if (c->buffer && BUF_Length(c->buffer) > 0) return 0;
    return c->body_length >= 0 && c->bytes_received == c->body_length;
}

int Finish(HTTP_Connection *c) {
    StatusText(c, MSG_GetString(MSG_FINISHING));
    c->done = 1;
    if (c->socket >= 0) {
        if (c->keepalive_granted && c->keepalive_requested && ResponseFullyRead(c)) {
            CONNPOOL_Put(g_keepalive, c->net, &c->addresses, uint16_t(c->port), c->socket);
        } else if (!g_keepalive || CONNPOOL_Release(g_keepalive, c->socket) == -1) {
            c->net->api->Close(c->net, c->socket);
        }
        c->socket = -1;
    }
    if (c->buffer) {
        BUF_Release(c->buffer);
        c->buffer = nullptr;
    }
    if (c->refused_status && c->result == c->refused_status) GiveRefusedPage(c);
    const API_Request *api = c->request_api;
    void *context = c->request_context;
    int result = c->result;
    // Complete may free the connection: nothing of it is touched afterwards.
    api->Complete(context, result);
    return THR_FINISHED;
}

int Fail(HTTP_Connection *c, int code) {
    // An error response whose page broke off is still that error.
    if (c->refused_status && code != RC_ABORTED) code = c->refused_status;
    if (c->result == 0 || c->result == 1) c->result = code;
    return RC_FAIL;
}

// A layer of the chain that said why it could not connect (the ssl layer's
// refused certificate) has its words shown with the failure.
int ConnectFailed(HTTP_Connection *c) {
    char reason[NET_REASON_SIZE + 320];
    if (NETLAYER_ConnectFailure(c->net, &c->addresses, c->host, c->port, reason, sizeof reason) &&
        (c->result == 0 || c->result == 1) && c->request_api && c->request_api->SetProperty)
        c->request_api->SetProperty(c->request_context, nullptr, REQUEST_FAILURE_REASON, reason);
    return Fail(c, RC_CONNECT_FAILURE);
}

// ---- The request task's steps --------------------------------------------------------------
// Each answers the next state, or Fail's RC_FAIL so that state -1 runs next.

int StepResolve(HTTP_Connection *c) {
    StatusText(c, MSG_GetString(MSG_RESOLVING_HOST));
    if (c->net->api->Resolve(c->net, &c->net_status, c->host, &c->addresses) == 0)
        return Fail(c, RC_NETWORK_ERROR);
    return kConnect;
}

int StepConnect(HTTP_Connection *c) {
    if (c->net_status == -1) return Fail(c, RC_DNS_FAILURE);
    c->addresses.host = c->host;  // the server name for an encrypting layer
    StatusText(c, MSG_GetString(MSG_OPENING_CONNECTION));
    if (c->keepalive_requested && g_keepalive) {
        int is_new = 0;
        if (CONNPOOL_Get(g_keepalive, c->net, &c->net_status, &c->addresses, uint16_t(c->port),
                         &c->socket, &is_new) != 1)
            return Fail(c, RC_CONNECT_FAILURE);
    } else if (c->net->api->Connect(c->net, &c->net_status, &c->addresses, uint16_t(c->port),
                                    &c->socket) == 0) {
        return Fail(c, RC_CONNECT_FAILURE);
    }
    return kSend;
}

int StepSend(HTTP_Connection *c) {
    if (c->net_status == -1 || c->socket < 0) return ConnectFailed(c);
    StatusText(c, MSG_GetString(MSG_SENDING_REQUEST));
    char *headers = HDR_Format(c->request_headers);
    if (!headers) return Fail(c, RC_LOW_MEMORY);
    size_t size = strlen(c->method) + strlen(c->path) + strlen(headers) + 16;
    MEM_Free(c->request_text);
    c->request_text = static_cast<char *>(MEM_Alloc(size));
    if (!c->request_text) {
        MEM_Free(headers);
        return Fail(c, RC_LOW_MEMORY);
    }
    snprintf(c->request_text, size, "%s %s HTTP/1.0\r\n%s", c->method, c->path, headers);
    MEM_Free(headers);
    if (c->net->api->Send(c->net, &c->net_status, c->socket, c->request_text,
                          int(strlen(c->request_text))) != 1)
        return Fail(c, RC_NETWORK_ERROR);
    return c->upload ? kUpload : kReceive;
}

int StepUpload(HTTP_Connection *c) {
    if (c->net_status == -1) return Fail(c, RC_NETWORK_ERROR);
    if (!c->buffer) {
        c->buffer = BUFPOOL_Get(g_pool);
        if (!c->buffer) return Fail(c, RC_LOW_MEMORY);
    }
    if (c->upload_api->AtEnd(c->upload)) {
        c->upload_api->Close(c->upload);
        return kReceive;
    }
    BUF_Reset(c->buffer, 1);
    if (c->upload_api->ReadBuffer(c->upload, c->buffer) < 0) {
        c->upload_api->Close(c->upload);
        return kReceive;
    }
    if (c->net->api->SendBuffer(c->net, &c->net_status, c->socket, c->buffer) != 1)
        return Fail(c, RC_NETWORK_ERROR);
    return kUpload;
}

int StepReceive(HTTP_Connection *c) {
    if (c->net_status == -1) return Fail(c, RC_NETWORK_ERROR);
    // Once the body flows, a closed peer shows as a zero-byte receive.
    if (!c->headers_complete && c->net->api->Peek(c->net, c->socket) == 0) return kSuccess;
    if (c->buffer) {
        BUF_Reset(c->buffer, 0);
    } else {
        c->buffer = BUFPOOL_Get(g_pool);
        if (!c->buffer) return Fail(c, RC_LOW_MEMORY);
    }
    if (c->net->api->ReceiveBuffer(c->net, &c->net_status, c->socket, c->buffer) == 0)
        return Fail(c, RC_NETWORK_ERROR);
    return c->headers_complete ? kDeliver : kParse;
}

int StepParse(HTTP_Connection *c) {
    if (c->net_status == -1) return Fail(c, RC_NETWORK_ERROR);
    if (c->net_status == 0) return kSuccess;  // closed before the header end
    StatusText(c, MSG_GetString(MSG_RECEIVING_DATA));
    if (!c->reader) {
        c->reader = static_cast<LineReader *>(MEM_Calloc(1, sizeof(LineReader)));
        c->response = static_cast<Response *>(MEM_Calloc(1, sizeof(Response)));
        if (!c->reader || !c->response) return Fail(c, RC_LOW_MEMORY);
        c->reader->capacity = 256;
        c->response->version = -1.0f;
        c->response->status = -1;
    }
    int rc = ParseHeaders(c);
    if (rc < 0) return Fail(c, rc);
    if (rc == kParseMore) return kReceive;
    if (FinishHeaders(c) != 1) return Fail(c, RC_LOW_MEMORY);
    return kResponseHooks;
}

int StepDecide(HTTP_Connection *c) {
    int rc = DispatchStatus(c);
    if (rc != 1) return Fail(c, rc);
    if (c->refused_status) {
        c->sink_api = &kRefusedPage;
        c->sink = c;
    } else {
        rc = OpenDatasink(c);
        if (rc != 1) return Fail(c, rc);
    }
    c->net_status = BUF_Length(c->buffer) > 0 ? BUF_Length(c->buffer) : 1;
    return kDeliver;
}

// Hands the received Buffer to the data sink. kDeliver to go on at once,
// kReceive to wait for more (or for the sink), kSuccess at the body's end.
int DeliverBuffer(HTTP_Connection *c, Thread *self, long *share) {
    const int received = c->net_status;
    // Bytes past the announced length are not part of this body.
    if (received > 0 && c->buffer && c->body_length >= 0 &&
        c->bytes_received + BUF_Length(c->buffer) > c->body_length)
        BUF_SetLength(c->buffer, int(c->body_length - c->bytes_received));
    if (received <= 0 || !c->buffer || BUF_Length(c->buffer) <= 0) {
        if (received > 0 && c->buffer) BUF_Reset(c->buffer, 0);
        c->net_status = 0;
        if (received <= 0) return kSuccess;
        return c->body_length >= 0 && c->bytes_received >= c->body_length ? kSuccess : kDeliver;
    }
    Buffer *b = c->buffer;
    c->buffer = nullptr;
    const int length = BUF_Length(b);
    c->bytes_received += length;
    ReportProgress(c);
    int hold = 0;
    c->notified = 0;
    const int rc = c->sink_api->Write(c->sink, 0, b, &hold);
    if (rc != 1) return Fail(c, rc < 0 ? rc : -17);
    c->net_status = 0;
    // The rest of an error response's page would not be shown.
    if (c->refused_status && c->refused_length >= HTTP_REFUSED_PAGE_KEPT) {
        if (c->body_length < 0 || c->bytes_received < c->body_length) c->refused_cut = 1;
        return kSuccess;
    }
    const bool ended = c->body_length >= 0 && c->bytes_received >= c->body_length;
    if (hold == 1 && !c->notified) {
        THR_Block(self);
        return ended ? kSuccess : kReceive;
    }
    *share -= length;
    return ended ? kSuccess : kDeliver;
}

// Handing the body to the data sink. While more of it is already waiting,
// the same step goes on receiving and delivering, up to its share of bytes
// and time, so that a fast body does not cost a scheduler pass per Buffer;
// a receive that has to wait ends the step.
int StepDeliver(HTTP_Connection *c) {
    Thread *self = THR_Current();
    long share = kStepShare;
    const long began = NowMicros();
    for (;;) {
        if (c->net_status == -1) return Fail(c, RC_NETWORK_ERROR);
        const int next = DeliverBuffer(c, self, &share);
        if (next != kDeliver) return next;
        // A cancel, an abort or a block from the data sink is taken up by the next step.
        if (share <= 0 || !self || c->cancel_requested || self->blocked || self->top->abort_mark ||
            NowMicros() - began >= kStepMicros)
            return kReceive;
        if (c->buffer) {
            BUF_Reset(c->buffer, 0);
        } else {
            c->buffer = BUFPOOL_Get(g_pool);
            if (!c->buffer) return Fail(c, RC_LOW_MEMORY);
        }
        ThreadFrame *top = self->top;
        if (c->net->api->ReceiveBuffer(c->net, &c->net_status, c->socket, c->buffer) == 0)
            return Fail(c, RC_NETWORK_ERROR);
        // A pushed receive task fills the Buffer before this step runs again.
        if (self->top != top) return kDeliver;
    }
}

int StepSuccess(HTTP_Connection *c) {
    c->net_status = 0;
    if (c->refused_status) {
        c->result = c->refused_status;
        EndOfData(c);
        return kFinish;
    }
    if (!c->headers_complete) return Fail(c, RC_NETWORK_ERROR);
    if (c->body_length >= 0 && c->bytes_received < c->body_length && c->sink)
        return Fail(c, RC_NETWORK_ERROR);
    c->result = 1;
    EndOfData(c);
    return kFinish;
}

int StepAborted(HTTP_Connection *c) {
    if (c->done) return THR_FINISHED;
    c->net_status = -1;
    if (c->result >= 0) c->result = RC_ABORTED;
    EndOfData(c);
    return kFinish;
}

int HTTP_Step(int state, void **data) {
    HTTP_Connection *c = static_cast<StepData *>(*data)->connection;
    if (c->cancel_requested) {
        c->cancel_requested = 0;
        c->result = RC_ABORTED;
        state = -1;
    }
    switch (state) {
    case kRequestHooks:
        // Let cookies, credentials and the cache's validation add headers.
        if (StartHookRun(c, 0) != 1) return Fail(c, RC_LOW_MEMORY);
        return kAfterRequestHooks;
    case kAfterRequestHooks:
        // The request hooks have run; one of them may have re-issued it.
        if (c->hook_outcome) return Fail(c, RC_ABORTED);
        return StepResolve(c);
    case kResolve:
        // Looking the host up.
        return StepResolve(c);
    case kConnect:
        // The lookup has ended; opening (or reusing) a connection.
        return StepConnect(c);
    case kSend:
        // Connected; sending the request line and headers.
        return StepSend(c);
    case kUpload:
        // Sending the body, one Buffer at a time.
        return StepUpload(c);
    case kReceive:
        // Waiting for response bytes.
        return StepReceive(c);
    case kParse:
        // Reading the status line and headers.
        return StepParse(c);
    case kResponseHooks:
        // Cookies to store, credentials to ask for.
        if (StartHookRun(c, 1) != 1) return Fail(c, RC_LOW_MEMORY);
        return kAfterResponseHooks;
    case kAfterResponseHooks:
        // The response hooks have run; one of them may have re-issued the request.
        if (c->hook_outcome) return Fail(c, RC_ABORTED);
        [[fallthrough]];
    case kDecide: {
        // Deliver, redirect, re-issue or fail by the status code.
        const int next = StepDecide(c);
        return next == kDeliver ? StepDeliver(c) : next;
    }
    case kDeliver:
        // Handing the body to the data sink.
        return StepDeliver(c);
    case kSuccess:
        // The peer closed, or the announced body is complete.
        return StepSuccess(c);
    case kFinish:
        // Giving the connection back and completing the request.
        return Finish(c);
    case -1:
        // Failed or aborted: end the data and finish.
        return StepAborted(c);
    default:
        c->result = RC_BAD_ARGUMENT;
        return RC_FAIL;
    }
}

}  // namespace

int HTTP_ParseUrl(const Url &url, int default_port, uint32_t flags, char **host, int *port,
                  char **path) {
    *host = nullptr;
    *path = nullptr;
    *port = default_port;
    // Line breaks would let a URL write its own request lines.
    if (strpbrk(url.Text(), "\r\n")) return RC_FAIL;
    const UrlRecord &record = url.Record();
    if (!record.HasScheme()) return RC_FAIL;
    // The host is the one the URL's one reading names: after "//" and after
    // a user part, which ends at its last '@' (its words are no part of the
    // request). Without "//" no host is named ("http:h/x"), and none is
    // connected to: the cookies and credentials would be decided for none.
    int rc = SIMPLE_RecordAddress(record, default_port, host, port);
    if (rc != 1) return rc;
    // What follows the host, without the fragment; a query right after the
    // host asks for "/?query". A proxy is sent the whole URL after the '/'.
    std::string rest = SIMPLE_PathAndQuery(record);
    if (rest.empty() || rest[0] != '/') rest.insert(0, "/");
    else if (flags & URL_ADDRESSES_PROXY) rest.erase(0, 1);
    *path = STR_Dup(rest.c_str());
    if (!*path) {
        MEM_Free(*host);
        *host = nullptr;
        return RC_LOW_MEMORY;
    }
    return 1;
}

ConnPoolSlot *HTTP_KeepAlivePool(void) { return g_keepalive; }

namespace {

int HTTP_StartRequest(UrlRequest *request, uint32_t flags, void **out) {
    if (!request || !out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    if (!request->parms || request->parm_count <= 0) return RC_MISSING_REQUEST_API;
    request->url[sizeof request->url - 1] = '\0';
    const char *document = request->url;
    if (flags & URL_USE_X_URL) {
        document = HDR_Get(request->headers, 0, "X-URL", nullptr);
        if (!document) return RC_FAIL;
    }
    // Proxy rewrite.
    std::string proxied;
    const char *target = request->url;
    if (g_proxyHost && *g_proxyHost && !(flags & (URL_ADDRESSES_PROXY | URL_NO_PROXY))) {
        char proxy[600];
        snprintf(proxy, sizeof proxy, "%s:%s", g_proxyHost,
                 g_proxyPort && *g_proxyPort ? g_proxyPort : URL_DefaultPortText("http"));
        int f = int(flags);
        if (URL_BuildProxyUrl(&proxied, request->url, &f, proxy,
                              g_proxyOverrides ? g_proxyOverrides : "") == 1 &&
            !proxied.empty()) {
            flags = uint32_t(f);
            target = proxied.c_str();
        } else {
            flags &= ~uint32_t(URL_ADDRESSES_PROXY);
        }
    }
    auto *c = static_cast<HTTP_Connection *>(MEM_Calloc(1, sizeof(HTTP_Connection)));
    if (!c) return RC_LOW_MEMORY;
    c->socket = -1;
    c->content_length = -1;
    c->body_length = -1;
    int rc =
        HTTP_ParseUrl(Url(target), URL_DefaultPort("http"), flags, &c->host, &c->port, &c->path);
    if (rc != 1) {
        FreeConnection(c);
        return rc;
    }
    c->flags = flags;
    c->request_url = STR_Dup(target);
    c->document_url = STR_Dup(document);
    c->method = STR_Dup(request->method && *request->method ? request->method : "GET");
    if (!c->request_url || !c->document_url || !c->method ||
        HDR_Copy(request->headers, &c->request_headers) != 1) {
        FreeConnection(c);
        return RC_LOW_MEMORY;
    }
    int index = -1;
    if (HDR_Get(c->request_headers, 0, "X-URL", &index))
        HDR_RemoveAt(&c->request_headers, nullptr, index);
    const char *count = HDR_Get(c->request_headers, 0, kRedirectHeader, nullptr);
    if (count) c->redirect_count = atoi(count);
    HDR_Remove(&c->request_headers, kRedirectHeader, -1);
    if (!c->request_headers && HDR_Copy(nullptr, &c->request_headers) != 1) {
        FreeConnection(c);
        return RC_LOW_MEMORY;
    }
    for (int i = 0; i < request->parm_count; i++) {
        const ParmEntry &e = request->parms[i];
        switch (e.id) {
        case API_ID_REQUEST:
            c->request_api = static_cast<const API_Request *>(e.table);
            c->request_context = e.context;
            break;
        case API_ID_NET:
            c->net =
                static_cast<NetInstance *>(e.context ? e.context : const_cast<void *>(e.table));
            break;
        case API_ID_UPLOAD:
            c->upload_api = static_cast<const API_Upload *>(e.table);
            c->upload = e.context;
            break;
        case API_ID_AUTH: {
            auto *criteria = static_cast<const AuthCriteria *>(e.context);
            if (!e.table || !criteria || criteria->category < 1 || criteria->category > 4) break;
            auto *node = static_cast<HookNode *>(MEM_Calloc(1, sizeof(HookNode)));
            if (!node) {
                FreeConnection(c);
                return RC_LOW_MEMORY;
            }
            node->api = static_cast<const API_Auth *>(e.table);
            node->criteria = criteria;
            int list = ListIndex(criteria->category);
            node->next = c->hooks[list];
            c->hooks[list] = node;
            break;
        }
        default:
            break;
        }
    }
    if (!c->upload_api || !c->upload || !c->upload_api->IsOpen ||
        !c->upload_api->IsOpen(c->upload)) {
        c->upload_api = nullptr;
        c->upload = nullptr;
    } else if (!HDR_Get(c->request_headers, 0, "Content-Length", nullptr)) {
        int32_t size = 0;
        c->upload_api->GetSize(c->upload, &size);
        char text[16];
        snprintf(text, sizeof text, "%d", int(size));
        if (HDR_Insert(&c->request_headers, "Content-Length", text, -1) == RC_LOW_MEMORY) {
            FreeConnection(c);
            return RC_LOW_MEMORY;
        }
    }
    if (!c->request_api || !c->net || !c->net->api) {
        FreeConnection(c);
        return RC_MISSING_REQUEST_API;
    }
    const char *connection = HDR_Get(c->request_headers, 0, "Connection", nullptr);
    c->keepalive_requested = connection && STR_CaseCompare(connection, "Keep-Alive") == 0;
    // An encrypted connection lives in its net layer, not in the socket the
    // pool would pass on: such connections are never pooled.
    if (URL_IsSecure(c->document_url)) c->keepalive_requested = 0;
    c->addresses.host = c->host;
    auto *data = static_cast<StepData *>(MEM_Alloc(sizeof(StepData)));
    if (!data) {
        FreeConnection(c);
        return RC_LOW_MEMORY;
    }
    data->connection = c;
    if (flags & URL_NEW_THREAD) {
        c->thread = THR_Create(HTTP_Step, data);
        if (!c->thread) {
            FreeConnection(c);
            return RC_LOW_MEMORY;
        }
    } else {
        c->thread = THR_Current();
        if (THR_PushStep(HTTP_Step, data) != 1) {
            FreeConnection(c);
            return RC_LOW_MEMORY;
        }
    }
    *out = c;
    return 1;
}

int HTTP_IsDone(void *request) {
    auto *c = static_cast<HTTP_Connection *>(request);
    return c ? c->done : 1;
}

int HTTP_SetProgressInterval(void *request, int seconds) {
    auto *c = static_cast<HTTP_Connection *>(request);
    if (!c || seconds < 0) return RC_BAD_ARGUMENT;
    c->progress_interval = seconds;
    return 1;
}

int HTTP_GetProgress(void *request, UrlProgress *out) {
    auto *c = static_cast<HTTP_Connection *>(request);
    if (!c || !out) return RC_BAD_ARGUMENT;
    *out = {c->content_length < 0 ? -1 : Clamp32(c->content_length), Clamp32(c->bytes_received),
            c->net_status};
    return 1;
}

int HTTP_CancelRequest(void *request, UrlProgress *out) {
    auto *c = static_cast<HTTP_Connection *>(request);
    if (!c) return RC_BAD_ARGUMENT;
    if (out)
        *out = {c->content_length < 0 ? -1 : Clamp32(c->content_length), Clamp32(c->bytes_received),
                RC_ABORTED};
    if (c->result >= 0 && !c->done) c->result = RC_ABORTED;
    if (c->thread && !c->done) THR_Abort(c->thread);
    return RC_ABORTED;
}

int HTTP_FreeRequest(void *request) {
    auto *c = static_cast<HTTP_Connection *>(request);
    if (!c) return RC_BAD_ARGUMENT;
    FreeConnection(c);
    return 1;
}

int HTTP_GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_URL, &HTTP_UrlApi}, {API_ID_OPTIONS, &HTTP_OptionsApi}};
    return PROTO_KeyedHandlerInfo(info, HANDLER_URL, CRITERIA_SCHEME, "http", apis, 2, "HTTP");
}

int HTTP_FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeKeyedHandlerInfo(info); }

int HTTP_InitializeHandler(int, void *arg, ServiceList, int) {
    if (g_initialised) return RC_MULTIPLE_INIT;
    if (!arg) return RC_BAD_ARGUMENT;
    g_pool = static_cast<BufferPool **>(arg)[0];
    Options::SetDefaults();
    g_keepalive = CONNPOOL_Create(5, 20);
    if (!g_keepalive) return RC_FAIL;
    g_initialised = 1;
    return 1;
}

int HTTP_TerminateHandler(int, int) {
    if (!g_initialised) return RC_FAIL;
    g_initialised = 0;
    g_pool = nullptr;
    PROTO_FreeOptionTexts(&kOptionTable);
    int rc = CONNPOOL_Free(g_keepalive);
    g_keepalive = nullptr;
    return rc;
}

}  // namespace

const API_URL HTTP_UrlApi = {
    HTTP_StartRequest, HTTP_IsDone,        HTTP_SetProgressInterval,
    HTTP_GetProgress,  HTTP_CancelRequest, HTTP_FreeRequest,
};

const API_Options HTTP_OptionsApi = Options::Api();

const HandlerEntryTable HTTP_HandlerEntry = {
    HTTP_GetHandlerInfo,
    HTTP_FreeHandlerInfo,
    HTTP_InitializeHandler,
    HTTP_TerminateHandler,
};
