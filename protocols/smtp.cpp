/*
 * Sends one mail message over SMTP as a chain of cooperative steps. StartRequest turns the URL and
 * headers into a request and hands SMTP_Step to a thread. That step walks the dialogue from name
 * lookup to QUIT and pushes SMTP_ReadReply on top of itself whenever a command must be sent or a
 * reply read. The two meet in the request: net_status tells how the last network operation went,
 * reply_code what the server said. Failures and aborts end in state -1, success in kFinish, and
 * both go through Finish, which reports to the caller. The request itself lives until FreeRequest.
 */
#include "protocols/smtp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

#include "include/api_net.h"
#include "include/api_request.h"
#include "include/api_upload.h"
#include "protocols/handler_common.h"
#include "protocols/simpleurl.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "runtime/url.h"

namespace {

// Borrowed from the caller of InitializeHandler. Requests draw their buffers from it;
// TerminateHandler only forgets the pointer.
BufferPool *g_pool = nullptr;
int g_initialised = 0;

// Longest reply (all its lines) the handler reads; a longer one, or a line
// without end, is a failure rather than a memory sink.
constexpr int kMaxReply = 65536;
// Body bytes taken from the stream per block: line ends and dots may
// double them on the way out.
constexpr int kBodyBlock = 2048;

struct Address {
    Address *next;
    char *text;
};

// NULL is an empty list. The next pointer is read first because the node is gone after MEM_Free.
void FreeAddresses(Address *a) {
    while (a) {
        Address *next = a->next;
        MEM_Free(a->text);
        MEM_Free(a);
        a = next;
    }
}

// The state of one message, allocated zeroed so that FreeRequest can clear up a half-built one. It
// owns its strings, address nodes and both buffers; net, request_api and the upload stay the
// caller's.
struct SMTP_Request {
    int done;
    char *server;
    int port;
    char *method;
    uint32_t flags;
    char *command;    // the command line being sent
    Buffer *buffer;   // body blocks go out from here
    Buffer *replies;  // replies come in here; unread bytes stay
    char *sender;
    Address *recipients;
    char *current;      // the recipient of the last RCPT TO
    char *header_text;  // the message header, ready to send
    int32_t expected;
    int32_t sent;
    int reply_code;
    const API_Request *request_api;
    void *request_context;
    NetInstance *net;
    const API_Upload *upload_api;
    void *upload;
    time_t next_progress;
    int interval;
    // 0 while the dialogue runs, 1 once the server took the message, else a negative code. Finish
    // passes it to Complete.
    int status;
    Thread *thread;
    // Each network operation gets a pointer to this and reports through it; -1 means that the
    // operation failed, which the next state finds out.
    int net_status;
    NetAddressList addresses;
    // -1 when there is none. Finish closes values from 0 up, so the zero of fresh memory would
    // count as an open connection.
    int connection;
    // The transparency rule's state: the data stands at a line start, and
    // the byte before was CR.
    int line_start;
    int after_cr;
    int error_shown;  // an error text went to the status line
};

// The request must be done, or its step must no longer run, because the step's data still points
// here. The upload and the network instance are left alone.
void FreeRequest(SMTP_Request *r) {
    if (!r) return;
    MEM_Free(r->server);
    MEM_Free(r->method);
    MEM_Free(r->command);
    if (r->buffer) BUF_Release(r->buffer);
    if (r->replies) BUF_Release(r->replies);
    MEM_Free(r->sender);
    FreeAddresses(r->recipients);
    MEM_Free(r->current);
    MEM_Free(r->header_text);
    MEM_Free(r);
}

void StatusText(SMTP_Request *r, const char *text) {
    if (r->request_api && r->request_api->StatusText)
        r->request_api->StatusText(r->request_context, text);
}

// ---- Addresses ------------------------------------------------------------------------------

int IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Adds the addresses of one header value at the front of the list; -1
// when the header cannot be used (a comment without end, a line break),
// which empties the whole list; -3 out of memory.
int ParseAddressList(const char *text, Address **list) {
    const char *p = text;
    for (;;) {
        while (*p && (IsWhite(*p) || *p == ',')) p++;
        if (!*p) return 1;
        const char *end = strchr(p, ',');
        if (!end) end = p + strlen(p);
        const char *next = *end ? end + 1 : end;
        while (end > p && (IsWhite(end[-1]) || end[-1] == ',')) end--;
        const char *from = p, *to = end;
        const char *open = static_cast<const char *>(memchr(p, '<', size_t(end - p)));
        if (open) {
            from = open + 1;
            const char *close = static_cast<const char *>(memchr(from, '>', size_t(end - from)));
            to = close ? close : end;
        }
        // Copying only drops bytes, so the length of the piece plus a NUL is enough room.
        auto *address = static_cast<char *>(MEM_Alloc(size_t(to - from) + 1));
        // Addresses already in the list stay there, and the caller has to free them.
        if (!address) return RC_LOW_MEMORY;
        size_t n = 0;
        for (const char *q = from; q < to; q++) {
            if (*q == '(') {
                // The search runs to the end of the piece, not just to `to`. A comment that closes
                // beyond `to` simply ends the loop.
                const char *closing = static_cast<const char *>(memchr(q, ')', size_t(end - q)));
                if (!closing) {
                    MEM_Free(address);
                    FreeAddresses(*list);
                    *list = nullptr;
                    return RC_FAIL;
                }
                q = closing;
                continue;
            }
            // A line break would end the command it is put into.
            if (*q == '\r' || *q == '\n') {
                MEM_Free(address);
                FreeAddresses(*list);
                *list = nullptr;
                return RC_FAIL;
            }
            if (*q != ' ') address[n++] = *q;
        }
        address[n] = '\0';
        // A piece such as "<>" or a comment on its own leaves nothing; it is dropped and does not
        // count as a failure.
        if (n == 0) {
            MEM_Free(address);
        } else {
            auto *node = static_cast<Address *>(MEM_Alloc(sizeof(Address)));
            if (!node) {
                MEM_Free(address);
                return RC_LOW_MEMORY;
            }
            node->text = address;
            node->next = *list;
            *list = node;
        }
        p = next;
    }
}

// Addresses go to the front of the list, so To "a@x, b@x" with Cc "c@x" gives c@x, b@x, a@x. A Cc
// that cannot be used also drops what To gave. On low memory the list may be partly filled and is
// still the caller's to free.
int GatherRecipients(const HeaderList *headers, Address **list) {
    *list = nullptr;
    for (const char *name : {"To", "Cc", "Bcc"}) {
        const char *value = HDR_Get(headers, 0, name, nullptr);
        if (!value || !*value) continue;
        // A header that cannot be used empties the list; later ones may
        // still add to it.
        if (ParseAddressList(value, list) == RC_LOW_MEMORY) return RC_LOW_MEMORY;
    }
    return *list ? 1 : RC_FAIL;
}

// ---- The transparency rule -------------------------------------------------------------------

// Copies data into out: a "." that begins a line gets a second one, and an
// LF without CR before it becomes CR LF. out must hold twice n bytes.
size_t Transparent(SMTP_Request *r, const char *data, size_t n, char *out) {
    // "a\n.b" becomes "a\r\n..b": the LF gets its CR, and the dot after it is doubled. The state
    // is kept in the request because a block may end between CR and LF, or between LF and a dot.
    // Each input byte adds at most one extra, hence the factor of two.
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        char c = data[i];
        if (c == '\n' && !r->after_cr) out[k++] = '\r';
        else if (c == '.' && r->line_start) out[k++] = '.';
        out[k++] = c;
        r->line_start = c == '\n';
        r->after_cr = c == '\r';
    }
    return k;
}

// ---- Reading a reply -------------------------------------------------------------------------

struct ReplyStep {
    SMTP_Request *request;
    int length;  // of the text to send
    int kept;    // reply bytes read so far
    char *text;  // points just past the record
};

// 1 when the reply was read, 0 when more must come, -1 when it cannot be.
int ScanReply(ReplyStep *x) {
    // Only whole lines are taken; a partial line stays in the buffer and is looked at again from
    // its start after the next receive. With "250-one\r\n250 two\r\n", the first line has length 9
    // and a '-' at index 3, so it is consumed and the loop goes on. The second sets reply_code to
    // 250 and returns 1. Bytes after it stay for the next reply.
    SMTP_Request *r = x->request;
    Buffer *b = r->replies;
    for (;;) {
        char *p = BUF_ReadPtr(b);
        int n = BUF_Length(b);
        auto *lf = static_cast<char *>(n > 0 ? memchr(p, '\n', size_t(n)) : nullptr);
        if (!lf) return 0;
        int length = int(lf - p) + 1;
        x->kept += length;
        // The sum covers all lines of the reply, so a long run of short "250-" lines meets the
        // limit too.
        if (x->kept > kMaxReply) return RC_FAIL;
        // "250-" goes on; the first other line is the reply.
        bool more = length > 4 && p[3] == '-';
        // This has to come before BUF_Consume, since p points into the bytes being consumed. A
        // line without a leading number gives 0, which matches none of the codes that SMTP_Step
        // accepts.
        if (!more) r->reply_code = atoi(p);
        BUF_Consume(b, length);
        if (!more) return 1;
    }
}

// After an optional send, the step alternates between kReplyReceive and kReplyScan until ScanReply
// finds the last line of the reply.
enum ReplyState { kReplyStart = 0, kReplySend = 1, kReplyReceive = 2, kReplyScan = 3 };

int SMTP_ReadReply(int state, void **data) {
    auto *x = static_cast<ReplyStep *>(*data);
    SMTP_Request *r = x->request;
    const API_Net *net = r->net ? r->net->api : nullptr;
    switch (state) {
    case kReplyStart:
        if (!net) return RC_FAIL;
        // Without a command there is nothing to send. Scanning an empty buffer returns 0, which
        // leads on to kReplyReceive.
        return x->length > 0 ? kReplySend : kReplyScan;
    case kReplySend:
        if (net->Peek(r->net, r->connection) == 0) return RC_FAIL;
        if (net->Send(r->net, &r->net_status, r->connection, x->text, x->length) != 1)
            return RC_FAIL;
        return kReplyReceive;
    case kReplyReceive:
        if (r->net_status == -1) return RC_FAIL;
        // An empty buffer starts again from its beginning. A full one is compacted, which wins
        // back the room of lines already consumed and keeps the unread bytes.
        if (BUF_Length(r->replies) == 0) BUF_Reset(r->replies, 0);
        else if (BUF_Space(r->replies) == 0) BUF_Compact(r->replies);
        // If there is still no room, a single unfinished line fills the buffer and its LF could
        // never be received.
        if (BUF_Space(r->replies) == 0) return RC_FAIL;
        if (net->Peek(r->net, r->connection) == 0) return RC_FAIL;
        if (net->ReceiveBuffer(r->net, &r->net_status, r->connection, r->replies) == 0)
            return RC_FAIL;
        return kReplyScan;
    case kReplyScan: {
        if (r->net_status < 0) return RC_FAIL;
        int rc = ScanReply(x);
        if (rc < 0) return RC_FAIL;
        return rc == 1 ? int(THR_FINISHED) : kReplyReceive;
    }
    default:
        // State -1 lands here after a failure or an abort. The step ends as finished, and the -1
        // left in net_status is how SMTP_Step learns that no reply came.
        r->net_status = -1;
        return THR_FINISHED;
    }
}

// Pushes the reply step with a command (NULL: only read a reply). 1, -1.
int SMTP_Command(SMTP_Request *r, const char *text) {
    size_t length = text ? strlen(text) : 0;
    // One block holds the record and a copy of the command, so the caller may free its text as
    // soon as this returns. The zeroed extra byte ends the copy.
    auto *x = static_cast<ReplyStep *>(MEM_Calloc(1, sizeof(ReplyStep) + length + 1));
    if (!x) return RC_FAIL;
    x->request = r;
    x->text = reinterpret_cast<char *>(x + 1);
    if (length) memcpy(x->text, text, length);
    x->length = int(length);
    // Both are cleared before the push, so that an earlier failure or code cannot pass for the
    // answer to this command.
    r->net_status = 0;
    r->reply_code = 0;
    return THR_PushStep(SMTP_ReadReply, x) == 1 ? 1 : RC_FAIL;
}

int Formatted(SMTP_Request *r, const char *pattern, const char *text) {
    // The patterns used here hold one "%s", whose two characters are counted as well, so the
    // finished line fits with room to spare.
    size_t size = strlen(pattern) + strlen(text) + 1;
    auto *line = static_cast<char *>(MEM_Alloc(size));
    if (!line) return RC_FAIL;
    snprintf(line, size, pattern, text);
    int rc = SMTP_Command(r, line);
    MEM_Free(line);
    return rc;
}

// ---- The dialogue ----------------------------------------------------------------------------

enum State {
    // The numbers are names, not the order of the dialogue: kGreeting (15) runs between kConnect
    // and kHelo, and kEndReply (16) between kEndOfData and kFinish.
    kResolve = 0,
    kConnect = 1,
    kHelo = 2,
    kHeloReply = 3,
    kMailFrom = 4,
    kMailFromReply = 5,
    kRcptTo = 6,
    kRcptToReply = 7,
    kData = 8,
    kDataReply = 9,
    kHeader = 10,
    kBody = 11,
    kEndOfData = 13,
    kFinish = 14,
    kGreeting = 15,
    kEndReply = 16,
};

// Returning -1 brings SMTP_Step back in state -1, where Finish closes the connection and reports
// the code stored here. States therefore need no cleanup of their own.
int Fail(SMTP_Request *r, int code) {
    r->status = code;
    return RC_FAIL;
}

// With an interval of 0 each block is reported. With 5, a report at second 100 silences the calls
// until second 105. next_progress starts at 0, so the first block is reported in either case.
void ReportProgress(SMTP_Request *r) {
    if (!r->request_api || !r->request_api->Progress) return;
    if (r->interval > 0) {
        time_t now = time(nullptr);
        if (now < r->next_progress) return;
        r->next_progress = now + r->interval;
    }
    UrlProgress p = {r->expected, r->sent, r->status};
    r->request_api->Progress(r->request_context, &p);
}

// Successful, failed and aborted requests all end here. done is set first, and state -1 looks at
// it, so a late abort cannot complete the request twice.
int Finish(SMTP_Request *r) {
    r->done = 1;
    if (r->connection >= 0 && r->net) r->net->api->Close(r->net, r->connection);
    r->connection = -1;
    if (r->buffer) {
        BUF_Release(r->buffer);
        r->buffer = nullptr;
    }
    // Only a message the server took is reported as sent; one that did not
    // go says why.
    if (r->status == 1) {
        StatusText(r, MSG_GetString(MSG_MESSAGE_SENT));
    } else if (!r->error_shown && r->status != RC_ABORTED) {
        char server[300], text[400];
        // At most 255 characters of name, a colon, 11 characters of number and the NUL make 268
        // bytes, which fit into the 300.
        snprintf(server, sizeof server, "%.255s:%d", r->server ? r->server : "", r->port);
        SMTP_FailureText(r->status, server, text, sizeof text);
        StatusText(r, text);
    }
    const API_Request *api = r->request_api;
    void *context = r->request_context;
    int status = r->status;
    // Complete may free the request: nothing of it is touched afterwards.
    if (api && api->Complete) api->Complete(context, status);
    return THR_FINISHED;
}

// Names the recipient that was refused, as in "ERROR: a@x - user unknown". Addresses over 200
// characters get the general text, which keeps the line within its 300 bytes. error_shown stops
// Finish from covering this text with a broader one.
void RecipientError(SMTP_Request *r, const char *what) {
    char text[300];
    if (!r->current || strlen(r->current) > 200)
        snprintf(text, sizeof text, "%s", MSG_GetString(MSG_MAIL_USER_UNKNOWN_ERROR));
    else snprintf(text, sizeof text, MSG_GetString(MSG_MAIL_RECIPIENT_ERROR), r->current, what);
    StatusText(r, text);
    r->error_shown = 1;
}

// Runs one state and returns the next, which is entered once the operation or reply step started
// here is over. The data is a small box holding the request pointer, so freeing the step's data
// leaves the request to FreeRequest.
int SMTP_Step(int state, void **data) {
    SMTP_Request *r = *static_cast<SMTP_Request **>(*data);
    if (state != -1 && (!r->net || !r->request_api)) return Fail(r, RC_LOW_MEMORY);
    const API_Net *net = r->net->api;
    // What a net status of -1 left by the previous operation means here.
    if (r->net_status == -1 && state != -1 && state != kFinish && state != kResolve) {
        // The state tells which operation failed: in kConnect it was the name lookup, in kGreeting
        // the connection, in kHelo the reading of the greeting. The reply states and the body fall
        // to the default. kFinish is exempt above, so a lost answer to QUIT does not turn a sent
        // message into a failure.
        switch (state) {
        case kConnect:
            return Fail(r, RC_DNS_FAILURE);
        case kGreeting:
            return Fail(r, RC_CONNECT_FAILURE);
        case kHelo:
        case kMailFrom:
        case kRcptTo:
        case kData:
        case kHeader:
            return Fail(r, RC_FAIL);
        default:
            return Fail(r, RC_NETWORK_ERROR);
        }
    }
    switch (state) {
    case kResolve:
        StatusText(r, MSG_GetString(MSG_OPENING_CONNECTION));
        if (net->Resolve(r->net, &r->net_status, r->server, &r->addresses) != 1)
            return Fail(r, RC_NETWORK_ERROR);
        return kConnect;
    case kConnect:
        r->addresses.host = r->server;
        if (net->Connect(r->net, &r->net_status, &r->addresses, uint16_t(r->port),
                         &r->connection) != 1)
            return Fail(r, RC_NETWORK_ERROR);
        return kGreeting;
    case kGreeting:
        // The greeting is read whatever its code.
        if (SMTP_Command(r, nullptr) != 1) return Fail(r, RC_NETWORK_ERROR);
        return kHelo;
    case kHelo: {
        // The name stays "localhost" if the call leaves the array as it is. The forced NUL bounds
        // the strlen in Formatted.
        char host[256] = "localhost";
        net->GetLocalHostName(r->net, host);
        host[sizeof host - 1] = '\0';
        if (Formatted(r, "HELO %s\r\n", host) != 1) return Fail(r, RC_NETWORK_ERROR);
        return kHeloReply;
    }
    case kHeloReply:
        if (r->reply_code != 250) return Fail(r, SMTP_REFUSED_RECIPIENT);
        return kMailFrom;
    case kMailFrom:
        if (Formatted(r, "MAIL FROM:<%s>\r\n", r->sender) != 1) return Fail(r, RC_NETWORK_ERROR);
        return kMailFromReply;
    case kMailFromReply:
        if (r->reply_code != 250) return Fail(r, SMTP_REFUSED_SENDER);
        return kRcptTo;
    case kRcptTo: {
        // Takes one recipient off the list. The node is freed, but its text moves to current,
        // because RecipientError needs it when the reply comes, after the node is gone.
        Address *first = r->recipients;
        if (!first) return Fail(r, SMTP_NO_RECIPIENT);
        MEM_Free(r->current);
        r->current = first->text;
        r->recipients = first->next;
        MEM_Free(first);
        if (Formatted(r, "RCPT TO:<%s>\r\n", r->current) != 1) return Fail(r, RC_NETWORK_ERROR);
        return kRcptToReply;
    }
    case kRcptToReply:
        // Goes round once per recipient: with two, the first acceptance leads back to kRcptTo and
        // the second, with the list empty, on to kData. A single refusal ends the whole message,
        // even if others were accepted before.
        if (r->reply_code == 250 || r->reply_code == 251) return r->recipients ? kRcptTo : kData;
        RecipientError(r, MSG_GetString(r->reply_code == 550 ? MSG_MAIL_USER_UNKNOWN
                                                             : MSG_MAIL_INVALID_ADDRESS));
        return Fail(r, SMTP_REFUSED_RECIPIENT);
    case kData:
        if (SMTP_Command(r, "DATA\r\n") != 1) return Fail(r, RC_NETWORK_ERROR);
        return kDataReply;
    case kDataReply:
        if (r->reply_code != 354) return Fail(r, SMTP_REFUSED_DATA);
        return kHeader;
    case kHeader: {
        StatusText(r, MSG_GetString(MSG_SENDING_MAIL));
        // The converted text has no NUL, so its length k must be used from here on. It replaces
        // header_text rather than being freed, because it has to outlive this state while the send
        // is under way.
        size_t n = strlen(r->header_text);
        auto *out = static_cast<char *>(MEM_Alloc(2 * n + 1));
        if (!out) return Fail(r, RC_LOW_MEMORY);
        size_t k = Transparent(r, r->header_text, n, out);
        MEM_Free(r->header_text);
        r->header_text = out;
        if (net->Send(r->net, &r->net_status, r->connection, out, int(k)) != 1)
            return Fail(r, RC_NETWORK_ERROR);
        // Without an upload the message is its header alone, and the closing dot follows directly.
        if (!r->upload_api || !r->upload) return kEndOfData;
        r->expected = 0;
        r->upload_api->GetSize(r->upload, &r->expected);
        r->sent = 0;
        return kBody;
    }
    case kBody: {
        // One block of the body, made transparent.
        if (r->upload_api->AtEnd(r->upload)) {
            r->upload_api->Close(r->upload);
            return kEndOfData;
        }
        if (!r->buffer && !(r->buffer = BUFPOOL_Get(g_pool))) return Fail(r, RC_LOW_MEMORY);
        BUF_Reset(r->buffer, 0);
        char block[kBodyBlock];
        int32_t n = kBodyBlock;
        int count = r->upload_api->Read(r->upload, block, &n);
        if (count <= 0) {
            r->upload_api->Close(r->upload);
            return kEndOfData;
        }
        // A full block of 2048 bytes can grow to 4096, which the buffer must have room for after
        // the reset.
        BUF_Produce(r->buffer, int(Transparent(r, block, size_t(count), BUF_WritePtr(r->buffer))));
        // Counts stream bytes, not the added CRs and dots, so that sent can be compared with
        // expected.
        r->sent += count;
        ReportProgress(r);
        if (net->SendBuffer(r->net, &r->net_status, r->connection, r->buffer) != 1)
            return Fail(r, RC_NETWORK_ERROR);
        return kBody;
    }
    case kEndOfData:
        // The message ends with a line holding a single dot.
        StatusText(r, MSG_GetString(MSG_FINISHING_SEND));
        // This goes around Transparent, which would double the dot. Text ending in LF needs only
        // ".\r\n"; text ending in "last line" or in a bare CR has its line ended first, or the dot
        // would not stand alone.
        if (SMTP_Command(r, r->line_start && !r->after_cr ? ".\r\n" : "\r\n.\r\n") != 1)
            return Fail(r, RC_NETWORK_ERROR);
        return kEndReply;
    case kEndReply:
        // The server's word on the message decides; QUIT's answer does not.
        if (r->reply_code == 250) {
            r->status = 1;
        } else {
            r->status = SMTP_REFUSED_DATA;
            StatusText(r, MSG_GetString(MSG_MAIL_NOT_ACCEPTED));
            r->error_shown = 1;
        }
        // Both results lead to kFinish: the status is settled by now, and a QUIT that cannot be
        // pushed does not change it.
        if (SMTP_Command(r, "QUIT\r\n") != 1) return kFinish;
        return kFinish;
    case kFinish:
        return Finish(r);
    case -1:
        if (r->done) return THR_FINISHED;
        r->net_status = -1;
        // A code stored by Fail or by CancelRequest is kept; only a request stopped without a
        // reason gets the general one.
        if (r->status >= 0) r->status = RC_FAIL;
        return Finish(r);
    default:
        return Fail(r, RC_BAD_ARGUMENT);
    }
}

// ---- API_URL -----------------------------------------------------------------------------------

int ParseURL(const Url &url, char **host, int *port) {
    *host = nullptr;
    *port = URL_DefaultPort("smtp");
    if (!url.IsScheme("smtp") && !url.IsScheme("mailto")) return RC_BAD_ARGUMENT;
    // The server is the host the URL's one reading names ("smtp://host:port/");
    // a mailto: URL names none. A mail server takes no login here: one
    // written with a user ("u@host") is refused, not sent mail without it.
    const UrlRecord &record = url.Record();
    if (record.HasUser()) return RC_UNREADABLE_ADDRESS;
    return SIMPLE_RecordAddress(record, URL_DefaultPort("smtp"), host, port);
}

int NewRequest(const char *host, int port, uint32_t flags, const HeaderList *headers,
               const ParmEntry *parms, int count, SMTP_Request **out) {
    *out = nullptr;
    // Builds a whole request or none. The zeroed memory lets each failure below hand the
    // unfinished request to FreeRequest, and *out stays NULL.
    auto *r = static_cast<SMTP_Request *>(MEM_Calloc(1, sizeof(SMTP_Request)));
    if (!r) return RC_LOW_MEMORY;
    r->connection = -1;
    r->port = port;
    r->flags = flags;
    // The first header byte stands at the start of a line, so a dot there would have to be doubled
    // as well.
    r->line_start = 1;
    r->server = STR_Dup(host);
    r->buffer = BUFPOOL_Get(g_pool);
    r->replies = BUFPOOL_Get(g_pool);
    if (!r->server || !r->buffer || !r->replies) {
        FreeRequest(r);
        return RC_LOW_MEMORY;
    }
    const char *from = HDR_Get(headers, 0, "From", nullptr);
    // The sender is put into the MAIL FROM line, where a line break would start a second command.
    if (!from || SIMPLE_HasLineBreak(from)) {
        FreeRequest(r);
        return SMTP_NO_SENDER;
    }
    r->sender = STR_Dup(from);
    if (!r->sender) {
        FreeRequest(r);
        return RC_LOW_MEMORY;
    }
    int rc = GatherRecipients(headers, &r->recipients);
    if (rc != 1) {
        FreeRequest(r);
        if (rc == RC_LOW_MEMORY) return RC_LOW_MEMORY;
        return SMTP_NO_RECIPIENT;
    }
    // Blind copies go out in RCPT TO only, never in the message.
    HeaderList *shown = nullptr;
    // Works on a copy, so the caller's header list keeps its Bcc.
    if (HDR_Copy(headers, &shown) != 1) {
        FreeRequest(r);
        return RC_BAD_HEADER;
    }
    HDR_Remove(&shown, "Bcc", -1);
    r->header_text = HDR_Format(shown);
    HDR_Free(shown);
    if (!r->header_text) {
        FreeRequest(r);
        return RC_BAD_HEADER;
    }
    // Entries may come in any order, and of two with the same id the later one wins. The network
    // instance is taken from context or, if that is null, from table. An upload counts only when
    // both are set; otherwise the message has no body.
    for (int i = 0; parms && i < count; i++) {
        const ParmEntry &e = parms[i];
        if (e.id == API_ID_REQUEST) {
            r->request_api = static_cast<const API_Request *>(e.table);
            r->request_context = e.context;
        } else if (e.id == API_ID_NET) {
            r->net =
                static_cast<NetInstance *>(e.context ? e.context : const_cast<void *>(e.table));
        } else if (e.id == API_ID_UPLOAD && e.table && e.context) {
            r->upload_api = static_cast<const API_Upload *>(e.table);
            r->upload = e.context;
        }
    }
    if (!r->request_api || !r->net || !r->net->api) {
        FreeRequest(r);
        return RC_MISSING_REQUEST_API;
    }
    *out = r;
    return 1;
}

int SMTP_StartRequest(UrlRequest *request, uint32_t flags, void **out) {
    if (out) *out = nullptr;
    if (!request || !out) return RC_BAD_ARGUMENT;
    if (!request->parms || request->parm_count == 0) return RC_MISSING_REQUEST_API;
    if (!g_initialised) return RC_WRONG_STATE;
    // Guarantees an end within the array before the URL is read as a string. This writes to the
    // caller's request.
    request->url[sizeof request->url - 1] = '\0';
    char *host = nullptr;
    int port = 0;
    int rc = ParseURL(Url(request->url), &host, &port);
    if (rc != 1) return rc;
    SMTP_Request *r = nullptr;
    rc = NewRequest(host, port, flags, request->headers, request->parms, request->parm_count, &r);
    // NewRequest took its own copy of the host, so this one is freed whether it succeeded or not.
    MEM_Free(host);
    if (rc != 1) return rc;
    r->method = STR_Dup(request->method ? request->method : "");
    auto *data = static_cast<SMTP_Request **>(MEM_Alloc(sizeof(SMTP_Request *)));
    if (!r->method || !data) {
        MEM_Free(data);
        FreeRequest(r);
        return RC_LOW_MEMORY;
    }
    *data = r;
    // Without a new thread the request's step is pushed on the running one,
    // and outside a step there is none (THR_PushStep frees the data).
    rc = RC_LOW_MEMORY;
    if (flags & URL_NEW_THREAD) {
        r->thread = THR_Create(SMTP_Step, data);
    } else {
        r->thread = THR_Current();
        if (!r->thread) rc = RC_WRONG_STATE;
        if (THR_PushStep(SMTP_Step, data) != 1) r->thread = nullptr;
    }
    // By now the data box belongs to the thread calls, so only the request is freed here.
    if (!r->thread) {
        FreeRequest(r);
        return rc;
    }
    *out = r;
    return 1;
}

// NULL counts as done, so a caller that polls without a request does not wait forever.
int SMTP_IsDone(void *request) {
    auto *r = static_cast<SMTP_Request *>(request);
    return r ? r->done : 1;
}

int SMTP_SetProgressInterval(void *request, int seconds) {
    auto *r = static_cast<SMTP_Request *>(request);
    if (!r || seconds < 0) return RC_BAD_ARGUMENT;
    r->interval = seconds;
    return 1;
}

int SMTP_GetProgress(void *request, UrlProgress *out) {
    auto *r = static_cast<SMTP_Request *>(request);
    if (!r || !out) return RC_FAIL;
    *out = {r->expected, r->sent, r->status};
    return 1;
}

// The progress handed out says RC_ABORTED even if the request was already done, while the stored
// status then stays as it was.
int SMTP_CancelRequest(void *request, UrlProgress *out) {
    auto *r = static_cast<SMTP_Request *>(request);
    if (!r) return RC_BAD_ARGUMENT;
    if (out) *out = {r->expected, r->sent, RC_ABORTED};
    if (r->done) return 1;
    // Set before the abort, so that state -1 finds a negative status, keeps it, and Finish writes
    // no failure text.
    r->status = RC_ABORTED;
    if (r->thread) THR_Abort(r->thread);
    return 1;
}

int SMTP_FreeRequest(void *request) {
    if (!request) return RC_BAD_ARGUMENT;
    FreeRequest(static_cast<SMTP_Request *>(request));
    return 1;
}

int SMTP_GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_URL, &SMTP_UrlApi}};
    return PROTO_KeyedHandlerInfo(info, HANDLER_URL, CRITERIA_SCHEME, "smtp", apis, 1, "SMTP");
}

int SMTP_FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeKeyedHandlerInfo(info); }

// A second call is refused until TerminateHandler has run, so requests in progress do not have the
// pool changed under them.
int SMTP_InitializeHandler(int, void *arg, ServiceList, int) {
    if (g_initialised) return RC_MULTIPLE_INIT;
    if (!arg) return RC_BAD_ARGUMENT;
    // Only the pool pointer is taken out of the array, so the array itself need not outlive the
    // call.
    g_pool = static_cast<BufferPool **>(arg)[0];
    g_initialised = 1;
    return 1;
}

int SMTP_TerminateHandler(int, int) {
    g_pool = nullptr;
    g_initialised = 0;
    return 1;
}

}  // namespace

// Works in two stages: the server goes into the cause, then the cause and the code go into the
// full line. A status missing from the table gets the general words but still shows its number.
// Text longer than `size` is cut.
void SMTP_FailureText(int status, const char *server, char *out, size_t size) {
    if (!out || size == 0) return;
    // Their "%s" stands for the server.
    static const struct {
        int status;
        MessageName words;
    } kCauses[] = {
        {RC_UNREADABLE_ADDRESS, MSG_MAIL_ADDRESS_UNREADABLE},
        {RC_DNS_FAILURE, MSG_MAIL_SERVER_NOT_FOUND},
        {RC_CONNECT_FAILURE, MSG_MAIL_CANNOT_CONNECT},
        {SMTP_NO_SENDER, MSG_MAIL_NO_SENDER},
        {SMTP_NO_RECIPIENT, MSG_MAIL_NO_RECIPIENT},
        {SMTP_REFUSED_RECIPIENT, MSG_MAIL_REFUSED_RECIPIENT},
        {SMTP_REFUSED_SENDER, MSG_MAIL_REFUSED_SENDER},
        {SMTP_REFUSED_DATA, MSG_MAIL_REFUSED_DATA},
        {RC_LOW_MEMORY, MSG_MAIL_NO_MEMORY},
    };
    MessageName words = MSG_MAIL_EXCHANGE_FAILED;
    for (const auto &cause : kCauses)
        if (cause.status == status) words = cause.words;
    // At most 200 bytes of the name are used, which keeps a long one from crowding the words out
    // of cause. NULL becomes an empty name.
    const std::string shown(server ? server : "", server ? strnlen(server, 200) : 0);
    char cause[512];
    MSG_FillName(cause, sizeof cause, MSG_GetString(words), shown.c_str());
    snprintf(out, size, MSG_GetString(MSG_MAIL_NOT_SENT), cause, status);
}

char *SMTP_Recipients(const HeaderList *headers) {
    Address *list = nullptr;
    if (GatherRecipients(headers, &list) != 1) {
        FreeAddresses(list);
        return nullptr;
    }
    // One byte for the NUL and, for each address, its length plus a line end: "c@x" and "a@x" need
    // 1 + 4 + 4 = 9.
    size_t size = 1;
    for (Address *a = list; a; a = a->next) size += strlen(a->text) + 1;
    auto *text = static_cast<char *>(MEM_Alloc(size));
    if (text) {
        size_t used = 0;
        for (Address *a = list; a; a = a->next) {
            const size_t n = strlen(a->text);
            memcpy(text + used, a->text, n);
            text[used + n] = '\n';
            used += n + 1;
        }
        text[used] = '\0';
    }
    // The list is freed even when the text could not be allocated; the caller then gets NULL, as
    // it does when there are no addresses.
    FreeAddresses(list);
    return text;
}

const API_URL SMTP_UrlApi = {
    SMTP_StartRequest, SMTP_IsDone,        SMTP_SetProgressInterval,
    SMTP_GetProgress,  SMTP_CancelRequest, SMTP_FreeRequest,
};

const HandlerEntryTable SMTP_HandlerEntry = {
    SMTP_GetHandlerInfo,
    SMTP_FreeHandlerInfo,
    SMTP_InitializeHandler,
    SMTP_TerminateHandler,
};
