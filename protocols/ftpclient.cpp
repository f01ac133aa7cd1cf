/*
 * Runs one FTP request as nested cooperative steps, in which a state starts an operation and
 * returns the state that looks at its outcome. FTP_RequestProc is the outer step; it pushes
 * FTP_LoginProc and FTP_PassiveProc, and the three of them push FTP_CommandProc for a single
 * command and its reply. The steps share the FTP_Request: s.last tells whether the last operation
 * failed, s.status holds the code to report, and reply_code and reply_text hold the server's
 * answer. Success and failure meet in kFinish, which closes the sockets and completes the request.
 * FTP_NewRequest must have built the record first, and FTP_FreeRequestState releases it.
 */
#include "protocols/ftpclient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocols/ftp.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"

namespace {

// ---- Small helpers ---------------------------------------------------------------------------

struct StepData {
    // A step keeps no state of its own beyond this pointer, so whatever must outlast a step is
    // stored in the request.
    FTP_Request *request;
};

// Overwrites a text up to its NUL. The pointer is volatile because a compiler may otherwise drop
// writes to memory that is about to be freed.
void Wipe(char *text) {
    if (!text) return;
    volatile char *p = text;
    while (*p) *p++ = '\0';
}

// A reply that ends the request is quoted on the error page: the server's
// own words say what went wrong.
void QuoteReply(FTP_Request *r, int code) {
    const MessageName what = code == RC_FTP_LOGIN_REFUSED      ? MSG_FTP_LOGIN_REFUSED
                             : code == RC_FTP_ACCOUNT_REQUIRED ? MSG_FTP_ACCOUNT_REQUIRED
                                                               : MSG_FTP_ANSWERED;
    // There is nothing to quote when the last exchange ended without a complete reply, since
    // FTP_SendCommand empties last_reply beforehand. The request API may also lack SetProperty.
    if (!r->last_reply[0] || !r->s.request_api || !r->s.request_api->SetProperty) return;
    // The quoted reply takes up to FTP_SHOWN_REPLY bytes, and the rest is room for the sentence
    // around it.
    char text[FTP_SHOWN_REPLY + 120];
    MSG_FillName(text, sizeof text, MSG_GetString(what), r->last_reply);
    r->s.request_api->SetProperty(r->s.request_context, nullptr, REQUEST_FAILURE_REASON, text);
}

// Stores the code and returns RC_FAIL, which takes the calling step to its state -1. For the login
// and passive steps that state sets s.last to -1, and so the outer step learns of it while
// s.status keeps the cause. A reply is quoted for the three codes that a reply can cause; with a
// network error the last reply would explain nothing.
int Fail(FTP_Request *r, int code) {
    r->s.status = code;
    if (code == RC_FTP_UNEXPECTED_REPLY || code == RC_FTP_LOGIN_REFUSED ||
        code == RC_FTP_ACCOUNT_REQUIRED)
        QuoteReply(r, code);
    return RC_FAIL;
}

int IsDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps a block that is already held and otherwise takes one from the pool. A new one is often
// needed because blocks given to the data sink are gone from the request.
int Takebuffer(FTP_Request *r) {
    if (!r->buffer) r->buffer = BUFPOOL_Get(r->pool);
    return r->buffer ? 1 : 0;
}

// ---- One command and its reply ---------------------------------------------------------------

struct Exchange {
    // The pointers lead into the request, so the results outlive this record.
    NetInstance *net;
    int *net_status;
    int socket;
    Buffer *buffer;
    int *reply_code;
    char *last_line;    // FTP_SHOWN_REPLY bytes for the reply's last line
    char **reply_text;  // NULL: the text is not kept
    size_t text_length;
    // 0 means that nothing is sent and a reply is only awaited, as for the greeting or the final
    // word on a transfer.
    int length;  // of the text to send
    char *text;  // points just past the record
};

// Appends a reply line (without its line end) and CR LF to the kept text;
// -1 when the reply grows past its limit.
int KeepLine(Exchange *x, const char *line, size_t n) {
    if (!x->reply_text) return 1;
    // The 3 bytes are CR, LF and a NUL, so the kept text with its NUL stays within FTP_MAX_REPLY.
    if (x->text_length + n + 3 > FTP_MAX_REPLY) return RC_FAIL;
    // The result goes into a variable of its own: if it is NULL, the old text still belongs to the
    // request and is freed with it.
    auto *grown = static_cast<char *>(MEM_Realloc(*x->reply_text, x->text_length + n + 3));
    if (!grown) return RC_FAIL;
    memcpy(grown + x->text_length, line, n);
    // Three bytes copy the literal's NUL as well. The length grows by n + 2, so the next line
    // overwrites that NUL and the text is terminated after every line.
    memcpy(grown + x->text_length + n, "\r\n", 3);
    x->text_length += n + 2;
    *x->reply_text = grown;
    return 1;
}

// Reads reply lines out of the buffer: 1 when the last line of a reply was
// read, 0 when more must come, -1 when the reply cannot be read.
int ScanReply(Exchange *x) {
    Buffer *b = x->buffer;
    for (;;) {
        char *p = BUF_ReadPtr(b);
        int n = BUF_Length(b);
        auto *lf = static_cast<char *>(n > 0 ? memchr(p, '\n', size_t(n)) : nullptr);
        // An unfinished line stays in the buffer, and the next receive appends to it.
        if (!lf) return 0;
        size_t content = size_t(lf - p);
        // The CR is optional: a line ended by LF alone is read the same way.
        if (content > 0 && p[content - 1] == '\r') content--;
        int last = 0;
        // Three digits at the start set the code, and the character after them decides whether
        // more follows: "150-one" goes on, "150 three" ends the reply, and so does a bare "150". A
        // line without a leading code is kept as text and ends nothing.
        if (content >= 3 && IsDigit(p[0]) && IsDigit(p[1]) && IsDigit(p[2])) {
            *x->reply_code = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
            last = content < 4 || p[3] != '-';
        }
        if (KeepLine(x, p, content) != 1) return RC_FAIL;
        if (last) {
            // Shown to the user: printable bytes only.
            size_t n = content < FTP_SHOWN_REPLY - 1 ? content : FTP_SHOWN_REPLY - 1;
            // n leaves one byte of last_line for the NUL, so a longer line is cut.
            for (size_t i = 0; i < n; ++i) {
                const unsigned char byte = static_cast<unsigned char>(p[i]);
                x->last_line[i] = byte < 0x20 || byte == 0x7f ? ' ' : p[i];
            }
            x->last_line[n] = '\0';
        }
        // The line is dropped after its last use, because p points into this buffer. The 1 is the
        // LF. Bytes behind a reply's last line stay for the next exchange.
        BUF_Consume(b, int(lf - p) + 1);
        if (last) return 1;
    }
}

enum CommandState { kCmdStart = 0, kCmdSend = 1, kCmdReceive = 2, kCmdScan = 3 };

// Sends one line, if there is one, and then alternates between receiving and scanning until a
// reply is complete. Failures of its own and of the network end in state -1, which tells the
// caller through the net status.
int FTP_CommandProc(int state, void **data) {
    auto *x = static_cast<Exchange *>(*data);
    switch (state) {
    case kCmdStart:
        // Anything to send first?
        if (!x->net) return RC_FAIL;
        // Without a line to send, the buffer is scanned before anything is received. The awaited
        // reply may have arrived together with the previous one, such as a 226 right behind a 150,
        // and receiving first would wait for bytes that are already here.
        return x->length > 0 ? kCmdSend : kCmdScan;
    case kCmdSend:
        // Sending the command line.
        if (x->net->api->Peek(x->net, x->socket) == 0) return RC_FAIL;
        // The outcome arrives in the net status and is examined in the next state. The text has to
        // stay intact until then, so it is cleared there and not here.
        if (x->net->api->Send(x->net, x->net_status, x->socket, x->text, x->length) != 1)
            return RC_FAIL;
        return kCmdReceive;
    case kCmdReceive:
        // Waiting for reply bytes; the line sent (a password among them) goes.
        if (*x->net_status == -1) return RC_FAIL;
        memset(x->text, 0, size_t(x->length));
        // An empty buffer starts again at its front, and a full one moves its unread bytes there.
        // If that gains no room, a single unfinished line fills the block.
        if (BUF_Length(x->buffer) == 0) BUF_Reset(x->buffer, 0);
        else if (BUF_Space(x->buffer) == 0) BUF_Compact(x->buffer);
        // A line that fills the whole block never ends.
        if (BUF_Space(x->buffer) == 0) return RC_FAIL;
        if (x->net->api->Peek(x->net, x->socket) == 0) return RC_FAIL;
        if (x->net->api->ReceiveBuffer(x->net, x->net_status, x->socket, x->buffer) == 0)
            return RC_FAIL;
        return kCmdScan;
    case kCmdScan: {
        // Reading reply lines until the last one of the reply.
        if (*x->net_status < 0) return RC_FAIL;
        int rc = ScanReply(x);
        if (rc < 0) return RC_FAIL;
        // A reply that is still incomplete goes back for more bytes.
        return rc == 1 ? int(THR_FINISHED) : kCmdReceive;
    }
    case -1:
    default:
        // The text is cleared here too, because a failure during sending does not pass through the
        // receive state.
        memset(x->text, 0, size_t(x->length));
        *x->net_status = -1;
        return THR_FINISHED;
    }
}

// Pushes one exchange on the current thread: the text (NULL: only read a
// reply) goes out on the socket, and the reply's code (and, when keep is
// set, its text) lands in the request. 1, -3.
int FTP_SendCommand(FTP_Request *r, int socket, const char *text, int keep) {
    size_t length = text ? strlen(text) : 0;
    // Record and text share one zeroed block, so the text is released with the record. The extra
    // byte ends it with a NUL.
    auto *x = static_cast<Exchange *>(MEM_Calloc(1, sizeof(Exchange) + length + 1));
    if (!x) return RC_LOW_MEMORY;
    // The exchange writes the net status; what an earlier operation left there is not its own.
    r->s.last = 0;
    x->net = r->net;
    x->net_status = &r->s.last;
    x->socket = socket;
    x->buffer = r->control;
    x->reply_code = &r->reply_code;
    x->last_line = r->last_reply;
    r->last_reply[0] = '\0';
    // The reply before this one is dropped here at the latest, so a caller that needs its text
    // must use it before the next command.
    MEM_Free(r->reply_text);
    r->reply_text = nullptr;
    // 0 matches none of the codes the callers test for, so an exchange that fails cannot pass for
    // an earlier success.
    r->reply_code = 0;
    x->reply_text = keep ? &r->reply_text : nullptr;
    x->text = reinterpret_cast<char *>(x + 1);
    if (length) memcpy(x->text, text, length);
    x->length = int(length);
    // 1 means that the exchange has been queued, not that it has run. The caller has to return to
    // its own step and read reply_code in its next state.
    return THR_PushStep(FTP_CommandProc, x) == 1 ? 1 : RC_LOW_MEMORY;
}

// A command line built from a pattern and one text, sent as an exchange.
int SendFormatted(FTP_Request *r, const char *pattern, const char *text) {
    // The two characters of "%s" are counted although they vanish, so the size is ample: "USER %s"
    // with CR LF is 9, and "bob" makes it 9 + 3 + 1 = 13 for the 11 bytes needed.
    size_t size = strlen(pattern) + strlen(text) + 1;
    auto *line = static_cast<char *>(MEM_Alloc(size));
    if (!line) return RC_LOW_MEMORY;
    snprintf(line, size, pattern, text);
    int rc = FTP_SendCommand(r, r->control_socket, line, 0);
    // FTP_SendCommand has made its own copy, and this one may hold a password.
    memset(line, 0, size);
    MEM_Free(line);
    return rc;
}

void DropReplyText(FTP_Request *r) {
    MEM_Free(r->reply_text);
    r->reply_text = nullptr;
}

// ---- Login ----------------------------------------------------------------------------------

enum LoginState {
    kResolve = 0,
    kConnect = 1,
    kGreeting = 2,
    kUser = 3,
    kUserReply = 4,
    kPass = 5,
    kPassReply = 6,
    kType = 7,
    kTypeReply = 8,
};

// Reached when USER or PASS was answered with something other than the way forward. 332 and 530
// have codes of their own, so that the user reads what is missing.
int LoginRefused(FTP_Request *r) {
    if (r->reply_code == 332) return Fail(r, RC_FTP_ACCOUNT_REQUIRED);
    if (r->reply_code == 530) return Fail(r, RC_FTP_LOGIN_REFUSED);
    return Fail(r, RC_FTP_UNEXPECTED_REPLY);
}

// Looks the host up, connects, reads the greeting and sends USER, then PASS and TYPE as far as the
// replies ask for them.
int FTP_LoginProc(int state, void **data) {
    FTP_Request *r = static_cast<StepData *>(*data)->request;
    const API_Net *net = r->net->api;
    // A state sees the outcome of the operation started by the one before it. A failure found in
    // kConnect is therefore the lookup's, and one found in kGreeting is the connect's. kResolve is
    // left out because no operation of this step precedes it.
    if (state != -1 && state != kResolve && r->s.last == -1) {
        if (state == kConnect) return Fail(r, RC_DNS_FAILURE);
        if (state == kGreeting) {
            SIMPLE_ConnectFailure(&r->s, r->net, &r->addresses, r->host, r->port);
            return Fail(r, RC_CONNECT_FAILURE);
        }
        return Fail(r, RC_NETWORK_ERROR);
    }
    switch (state) {
    case kResolve:
        // Looking the host up.
        if (net->Resolve(r->net, &r->s.last, r->host, &r->addresses) == 0)
            return Fail(r, RC_DNS_FAILURE);
        return kConnect;
    case kConnect: {
        // Opening the control connection.
        r->addresses.host = r->host;
        int rc =
            net->Connect(r->net, &r->s.last, &r->addresses, uint16_t(r->port), &r->control_socket);
        // A negative code from Connect is passed on as it is. Any other failure gets a negative
        // code here, since the status has to be negative to count as one.
        if (rc != 1) return Fail(r, rc < 0 ? rc : -13);
        return kGreeting;
    }
    case kGreeting:
        // Connected: the greeting is read whatever it says.
        if (r->control_socket < 0) return Fail(r, RC_CONNECT_FAILURE);
        if (FTP_SendCommand(r, r->control_socket, nullptr, 0) != 1) return Fail(r, RC_LOW_MEMORY);
        return kUser;
    case kUser:
        if (SendFormatted(r, "USER %s\r\n", r->user) != 1) return Fail(r, RC_LOW_MEMORY);
        return kUserReply;
    case kUserReply:
        // 230: logged in without a password (and without TYPE).
        if (r->reply_code == 230) return THR_FINISHED;
        if (r->reply_code == 331) return kPass;
        return LoginRefused(r);
    case kPass:
        // A request without a password still answers the 331, with an empty PASS.
        if (SendFormatted(r, "PASS %s\r\n", r->password ? r->password : "") != 1)
            return Fail(r, RC_LOW_MEMORY);
        return kPassReply;
    case kPassReply:
        // 202 counts as accepted as well: the server had no use for the password.
        if (r->reply_code == 202 || r->reply_code == 230) return kType;
        return LoginRefused(r);
    case kType: {
        // Directory listings travel as text.
        char line[16];
        // For type d the letter sent is A, as d is a notion of URLs and no transfer type. Other
        // letters go out as they stand, 'I' being what FTP_NewRequest sets.
        char type = (r->type == 'd' || r->type == 'D') ? 'A' : r->type;
        snprintf(line, sizeof line, "TYPE %c\r\n", type);
        if (FTP_SendCommand(r, r->control_socket, line, 0) != 1) return Fail(r, RC_LOW_MEMORY);
        return kTypeReply;
    }
    case kTypeReply:
        if (r->reply_code == 200) return THR_FINISHED;
        return Fail(r, RC_FTP_UNEXPECTED_REPLY);
    case -1:
        // Tells the outer step that the login failed; kAfterLogin tests this value, and the cause
        // is already in s.status.
        r->s.last = -1;
        return THR_FINISHED;
    default:
        return Fail(r, RC_FAIL);
    }
}

// ---- Passive set-up -------------------------------------------------------------------------

enum PassiveState {
    // The values do not follow the running order: kPasvReply, though 7, comes second. The path is
    // PASV, its reply, the data connection, SYST and, when that names no known system, PWD.
    kPasv = 0,
    kPasvReply = 7,
    kDataConnect = 1,
    kSyst = 2,
    kSystReply = 3,
    kPwd = 4,
    kPwdReply = 5,
    kPassiveDone = 10,
};

// Opens the data connection and finds out the server type. PASV and the connection must succeed,
// while SYST and PWD may be refused without harm to the request.
int FTP_PassiveProc(int state, void **data) {
    FTP_Request *r = static_cast<StepData *>(*data)->request;
    if (state != -1 && state != kPasv && state != kDataConnect && state != kPassiveDone &&
        r->s.last == -1)
        return Fail(r, RC_NETWORK_ERROR);
    switch (state) {
    case kPasv:
        // The reply text is kept because the port is read from it in a later state.
        if (FTP_SendCommand(r, r->control_socket, "PASV\r\n", 1) != 1)
            return Fail(r, RC_LOW_MEMORY);
        return kPasvReply;
    case kPasvReply:
        if (r->reply_code != 227) return Fail(r, RC_FTP_UNEXPECTED_REPLY);
        return kDataConnect;
    case kDataConnect: {
        // The data connection goes to the control connection's address,
        // whatever address the reply names.
        int port = FTP_ParsePasvReply(r->reply_text);
        DropReplyText(r);
        if (port < 0) return Fail(r, RC_FAIL);
        r->data_port = port;
        // The addresses found during login are used again with the new port. The socket is filled
        // in by this call and tested in kSyst.
        if (r->net->api->Connect(r->net, &r->s.last, &r->addresses, uint16_t(port),
                                 &r->data_socket) != 1)
            return Fail(r, RC_NETWORK_ERROR);
        return kSyst;
    }
    case kSyst:
        if (r->data_socket < 0) return Fail(r, RC_NETWORK_ERROR);
        if (FTP_SendCommand(r, r->control_socket, "SYST\r\n", 1) != 1)
            return Fail(r, RC_LOW_MEMORY);
        return kSystReply;
    case kSystReply:
        if (r->reply_code == 215) {
            int known = FTP_DetectServerType(r, r->reply_text ? r->reply_text : "");
            DropReplyText(r);
            // A system recognised from SYST makes PWD unnecessary.
            return known ? kPassiveDone : kPwd;
        }
        // Noted for the moment only: the refusal leads to PWD, and kPassiveDone takes this status
        // back, so that it does not end up as the result of the request.
        r->s.status = RC_FTP_UNEXPECTED_REPLY;
        return kPwd;
    case kPwd:
        if (FTP_SendCommand(r, r->control_socket, "PWD\r\n", 1) != 1) return Fail(r, RC_LOW_MEMORY);
        return kPwdReply;
    case kPwdReply:
        if (r->reply_code == 257) {
            FTP_ApplyPwdRule(r, r->reply_text ? r->reply_text : "");
            DropReplyText(r);
        } else {
            r->s.status = RC_FTP_UNEXPECTED_REPLY;
        }
        return kPassiveDone;
    case kPassiveDone:
        // A SYST or PWD that went unanswered decides nothing.
        if (r->s.status == RC_FTP_UNEXPECTED_REPLY) r->s.status = 0;
        return THR_FINISHED;
    case -1:
        // kCommand of the outer step finds this value and keeps the status that is already set.
        r->s.last = -1;
        return THR_FINISHED;
    default:
        return Fail(r, RC_FAIL);
    }
}

// ---- The request ----------------------------------------------------------------------------

enum RequestState {
    // Three paths share the start and the end. A download goes through kPassive, kCommand,
    // kCommandReply and the loop of kReceive and kDeliver; an upload through kPassive, kCommand,
    // kUploadReply and kUpload; both then need kTransferReply. A command without data goes from
    // kCommand to kTextReply and kTextDeliver.
    kLogin = 0,
    kAfterLogin = 1,
    kPassive = 2,
    kCommand = 3,
    kReceive = 4,
    kOpenSink = 5,
    kDeliver = 6,
    kLogout = 8,
    kCommandReply = 9,
    kFinish = 10,
    kUpload = 11,
    kUploadReply = 12,
    kTextReply = 13,
    kTextDeliver = 14,
    kSuccess = 15,
    kTransferReply = 16,
    kTransferChecked = 17,
};

int IsCommand(const char *word, const char *name) { return STR_CaseCompare(word, name) == 0; }

// Removes the old value first, because the same header changes during a request: RETR, then CWD,
// then LIST.
int ReplaceHeader(FTP_Request *r, const char *name, const char *value) {
    HDR_Remove(&r->headers, name, -1);
    return HDR_Add(&r->headers, name, value, -1) == 1 ? 1 : RC_LOW_MEMORY;
}

// The pushed step runs before the next state of the caller, which is why callers return that state
// at once and look at s.last there.
int PushWithBlock(FTP_Request *r, int (*step)(int, void **)) {
    auto *d = static_cast<StepData *>(MEM_Alloc(sizeof(StepData)));
    if (!d) return RC_LOW_MEMORY;
    d->request = r;
    return THR_PushStep(step, d) == 1 ? 1 : RC_LOW_MEMORY;
}

// Judged by the line being sent and not by the command word: the word stays CLST while the line
// changes from CWD to LIST.
int IsListing(const FTP_Request *r) {
    return STR_CaseCompareN(r->command_line, "NLST", 4) == 0 ||
           STR_CaseCompareN(r->command_line, "LIST", 4) == 0;
}

// Called just before the sink opens, when the command has its final form and the server type is
// settled.
void SetListHeaders(FTP_Request *r) {
    if (IsListing(r)) HDR_Add(&r->headers, "Content-Type", "application/x-ftp-list", -1);
    HDR_Add(&r->headers, "FTP-Server-Type", FTP_ServerTypeName(r->server_type), -1);
}

// The reply to the command of a data transfer (state 9).
int CheckRetrReply(FTP_Request *r) {
    if (FTP_IsSuccessReply(r->reply_code)) {
        // The success belongs to the CWD, so no data follows yet. LIST replaces the line and
        // kCommand runs again; the data connection opened earlier is still unused and serves it.
        if (IsCommand(r->command, "CLST") && STR_CaseCompareN(r->command_line, "CWD", 3) == 0) {
            // In the directory now: list it.
            char *line = FTP_BuildCommand("LIST", "", 0);
            if (!line) return Fail(r, RC_LOW_MEMORY);
            MEM_Free(r->command_line);
            r->command_line = line;
            if (ReplaceHeader(r, "Ftp-Command", "LIST") != 1) return Fail(r, RC_LOW_MEMORY);
            DropReplyText(r);
            return kCommand;
        }
        // "(1234 bytes)": the size to expect.
        r->s.expected = -1;
        const char *text = r->reply_text ? r->reply_text : "";
        // The last parentheses count, since a file name may hold some too: "150 x(1).txt (1234
        // bytes)" gives 1234.
        const char *open = strrchr(text, '(');
        const char *close = strrchr(text, ')');
        if (open && close) {
            char digits[20];
            int n = 0;
            for (const char *p = open + 1; n < 19 && IsDigit(*p); p++) digits[n++] = *p;
            digits[n] = '\0';
            // Nine digits at most, because 999999999 still fits into int32_t while ten digits may
            // not. A longer number, or none as in "(data)", leaves the size unknown.
            if (n > 0 && n <= 9) {
                if (HDR_Add(&r->headers, "Content-Length", digits, -1) != 1)
                    return Fail(r, RC_LOW_MEMORY);
                r->s.expected = int32_t(atol(digits));
                // Makes kTransferChecked compare the bytes received with this size.
                r->size_announced = 1;
            }
        }
        DropReplyText(r);
        return kReceive;
    }
    // This can happen once per request: the word becomes CLST below, so a CWD that is refused as
    // well fails the test here and ends the request.
    if (r->reply_code == 550 && IsCommand(r->command, "GET") &&
        STR_CaseCompareN(r->command_line, "RETR", 4) == 0) {
        // No such file: perhaps a directory.
        char *word = STR_Dup("CLST");
        char *line = FTP_BuildCommand("CLST", r->path, 1);
        // Both strings are made before the old ones are freed, so running out of memory leaves the
        // request with valid texts.
        if (!word || !line) {
            MEM_Free(word);
            MEM_Free(line);
            return Fail(r, RC_LOW_MEMORY);
        }
        MEM_Free(r->command);
        r->command = word;
        MEM_Free(r->command_line);
        r->command_line = line;
        if (ReplaceHeader(r, "Ftp-Command", "CWD") != 1) return Fail(r, RC_LOW_MEMORY);
        DropReplyText(r);
        return kCommand;
    }
    return Fail(r, RC_FTP_UNEXPECTED_REPLY);
}

void CloseSockets(FTP_Request *r) {
    const API_Net *net = r->net->api;
    // A command without a data connection has the control socket in both fields, and it must not
    // be closed twice.
    if (r->data_socket >= 0 && r->data_socket != r->control_socket)
        net->Close(r->net, r->data_socket);
    if (r->control_socket >= 0) net->Close(r->net, r->control_socket);
    r->data_socket = -1;
    r->control_socket = -1;
}

// Writes the reply text of a command without data connection as the
// document, in as many pool blocks as it takes.
int DeliverText(FTP_Request *r) {
    const char *text = r->reply_text ? r->reply_text : "";
    size_t left = strlen(text);
    int32_t offset = 0;
    do {
        Buffer *b = BUFPOOL_Get(r->pool);
        if (!b) return RC_LOW_MEMORY;
        // Takes what fits into the block: with 4096 bytes of space, a text of 5000 goes out as
        // 4096 bytes at offset 0 and 904 at offset 4096. The loop body runs once even for an empty
        // text.
        int n = BUF_Write(b, text, int(left < size_t(BUF_Space(b)) ? left : size_t(BUF_Space(b))));
        text += n;
        left -= size_t(n);
        int rc = SIMPLE_WriteDatasink(&r->s, offset, b);
        if (rc != 1) return rc;
        offset += n;
    } while (left > 0);
    return 1;
}

}  // namespace

// Drives the request from login to completion. The states test s.last first where an operation
// came before them, and each failure goes through state -1 to the same finish.
int FTP_RequestProc(int state, void **data) {
    FTP_Request *r = static_cast<StepData *>(*data)->request;
    const API_Net *net = r->net->api;
    // Asked on every run, so a cancel takes effect at the next state whichever that is, and ends
    // like a failure.
    if (SIMPLE_TakeCancel(&r->s)) state = -1;
    switch (state) {
    case kLogin:
        SIMPLE_StatusText(&r->s, MSG_GetString(MSG_LOGGING_ONTO_FTP));
        if (!Takebuffer(r) || PushWithBlock(r, FTP_LoginProc) != 1) return Fail(r, RC_LOW_MEMORY);
        return kAfterLogin;
    case kAfterLogin:
        // Logged in (or the login failed with its own code).
        if (r->s.last == -1) return RC_FAIL;
        // The two marks decide in kCommand which state reads the reply: with data_mark 0 the reply
        // is the document, with upload_mark 1 the body is sent, and otherwise data is received.
        r->upload_mark = 0;
        r->data_mark = 1;
        if (IsCommand(r->command, "GET") || IsCommand(r->command, "RETR") ||
            IsCommand(r->command, "LIST") || IsCommand(r->command, "NLST") ||
            IsCommand(r->command, "CLST"))
            return kPassive;
        if (IsCommand(r->command, "STOR") || IsCommand(r->command, "STOU") ||
            IsCommand(r->command, "APPE")) {
            r->upload_mark = 1;
            return kPassive;
        }
        // Equal sockets mean that there is no data connection; kTransferReply and CloseSockets
        // compare them.
        r->data_socket = r->control_socket;
        r->data_mark = 0;
        return kCommand;
    case kPassive:
        if (PushWithBlock(r, FTP_PassiveProc) != 1) return Fail(r, RC_LOW_MEMORY);
        return kCommand;
    case kCommand:
        // Sending the one command.
        if (r->s.last == -1) return r->s.status < 0 ? -1 : Fail(r, RC_NETWORK_ERROR);
        if (FTP_SendCommand(r, r->control_socket, r->command_line, 1) != 1)
            return Fail(r, RC_LOW_MEMORY);
        if (!r->data_mark) return kTextReply;
        return r->upload_mark ? kUploadReply : kCommandReply;
    case kCommandReply:
        if (r->s.last == -1) return Fail(r, RC_NETWORK_ERROR);
        return CheckRetrReply(r);
    case kReceive:
        // Reading the data connection until the server closes it.
        if (r->s.last == -1) return Fail(r, RC_NETWORK_ERROR);
        // 0 means that the server has closed the connection, which is how FTP marks the end of a
        // file in this mode.
        if (net->Peek(r->net, r->data_socket) == 0) {
            if (r->s.sink_opened || !IsListing(r)) return kTransferReply;
            // An empty directory still gets its page.
            if (!Takebuffer(r)) return Fail(r, RC_LOW_MEMORY);
            BUF_Reset(r->buffer, 0);
            // kOpenSink takes 0 for "ended without a byte", so the value is set here as no receive
            // has taken place.
            r->s.last = 0;
            return kOpenSink;
        }
        if (r->buffer) BUF_Reset(r->buffer, 0);
        else if (!Takebuffer(r)) return Fail(r, RC_LOW_MEMORY);
        if (net->ReceiveBuffer(r->net, &r->s.last, r->data_socket, r->buffer) == 0)
            return Fail(r, RC_NETWORK_ERROR);
        // The first block opens the sink before it is delivered; later blocks go straight on.
        if (r->s.sink) return kDeliver;
        SIMPLE_StatusText(&r->s, MSG_GetString(MSG_RECEIVING_REQUESTED_FILE));
        return kOpenSink;
    case kOpenSink: {
        if (r->s.last == -1) return Fail(r, RC_NETWORK_ERROR);
        // A file that ended without a byte shows nothing; a directory
        // without entries still shows its heading and parent links.
        bool empty = r->s.last == 0;
        if (empty && !IsListing(r)) return kTransferReply;
        SetListHeaders(r);
        int rc = SIMPLE_OpenDatasink(&r->s, r->headers, r->buffer, r->flags);
        if (rc < 0) return Fail(r, rc);
        // The listing is empty, so one block without bytes is written and the transfer is finished
        // at once.
        if (empty) {
            Buffer *b = r->buffer;
            r->buffer = nullptr;
            rc = SIMPLE_WriteDatasink(&r->s, 0, b);
            if (rc != 1) return Fail(r, rc);
            return kTransferReply;
        }
        return kDeliver;
    }
    case kDeliver: {
        // A block has come in: on to the data sink.
        if (r->s.last == -1) return Fail(r, RC_NETWORK_ERROR);
        if (r->s.last == 0) {
            if (!Takebuffer(r)) return Fail(r, RC_LOW_MEMORY);
            return kTransferReply;
        }
        if (r->s.last < -1) return RC_FAIL;
        if (r->buffer && BUF_Length(r->buffer) > 0) {
            Buffer *b = r->buffer;
            // The sink has the block from here on. Clearing the field first keeps kFinish from
            // releasing it a second time.
            r->buffer = nullptr;
            // The offset is where this block starts, so it is read before the count grows: 0 for
            // the first block, then 4096 if that one held 4096 bytes.
            int32_t offset = r->s.bytes;
            r->s.bytes += BUF_Length(b);
            SIMPLE_ReportProgress(&r->s, r->s.status);
            int rc = SIMPLE_WriteDatasink(&r->s, offset, b);
            if (rc != 1) return Fail(r, rc);
        }
        r->s.last = 0;
        return kReceive;
    }
    case kTransferReply:
        // The data has ended: the server's word on the transfer decides.
        if (r->data_socket >= 0 && r->data_socket != r->control_socket) {
            // After an upload this close is what tells the server that the file is complete, so it
            // must come before waiting for the reply.
            net->Close(r->net, r->data_socket);
            r->data_socket = -1;
        }
        if (FTP_SendCommand(r, r->control_socket, nullptr, 0) != 1) return Fail(r, RC_LOW_MEMORY);
        return kTransferChecked;
    case kTransferChecked:
        if (r->s.last == -1) return Fail(r, RC_NETWORK_ERROR);
        // The 125 or 150 seen earlier announced the transfer; these two codes confirm it.
        if (r->reply_code != 226 && r->reply_code != 250) return Fail(r, RC_FTP_UNEXPECTED_REPLY);
        // 9 bytes received of 100 announced is a failure even after a 226. Uploads are not
        // measured here, since size_announced is set by a download's reply alone.
        if (r->size_announced && r->s.bytes < r->s.expected) return Fail(r, RC_NETWORK_ERROR);
        return kLogout;
    case kLogout:
        SIMPLE_StatusText(&r->s, MSG_GetString(MSG_LOGGING_OUT));
        if (!Takebuffer(r)) return Fail(r, RC_LOW_MEMORY);
        // A server that has hung up gets no QUIT.
        if (net->Drain(r->net, r->control_socket) == -1) {
            r->control_closed = 1;
            return kSuccess;
        }
        if (FTP_SendCommand(r, r->control_socket, "QUIT\r\n", 0) != 1)
            return Fail(r, RC_LOW_MEMORY);
        // kSuccess does not look at s.last, so a connection lost over QUIT does not spoil a
        // transfer already confirmed.
        return kSuccess;
    case kUpload:
        // Sending the body over the data connection.
        if (r->s.last == -1) return Fail(r, RC_NETWORK_ERROR);
        // The block is emptied on the way in and not after SendBuffer, because the send is over
        // only when this state runs again.
        if (r->buffer) BUF_Reset(r->buffer, 0);
        else if (!Takebuffer(r)) return Fail(r, RC_LOW_MEMORY);
        if (r->upload_api->AtEnd(r->upload) ||
            r->upload_api->ReadBuffer(r->upload, r->buffer) < 0) {
            r->upload_api->Close(r->upload);
            return kTransferReply;
        }
        // No bytes and no end yet: the stream is asked again.
        if (BUF_Length(r->buffer) == 0) return kUpload;
        r->s.bytes += BUF_Length(r->buffer);
        SIMPLE_ReportProgress(&r->s, r->s.status);
        if (net->SendBuffer(r->net, &r->s.last, r->data_socket, r->buffer) != 1)
            return Fail(r, RC_NETWORK_ERROR);
        return kUpload;
    case kUploadReply:
        if (r->s.last == -1) return Fail(r, RC_NETWORK_ERROR);
        // The server's go-ahead for the data. Other replies, even positive ones, mean that it is
        // not ready to take the file.
        if (r->reply_code != 125 && r->reply_code != 150) return Fail(r, RC_FTP_UNEXPECTED_REPLY);
        DropReplyText(r);
        if (!r->upload_api || !r->upload) return Fail(r, RC_BAD_INPUT_STREAM);
        r->s.expected = 0;
        // The size serves the progress display; 0 stays in place if the stream sets nothing.
        r->upload_api->GetSize(r->upload, &r->s.expected);
        r->s.bytes = 0;
        return kUpload;
    case kTextReply:
        if (r->s.last == -1) return Fail(r, RC_NETWORK_ERROR);
        // The reply may hold several lines; the code tested is that of its last numbered line.
        if (!FTP_IsSuccessReply(r->reply_code)) return Fail(r, RC_FTP_UNEXPECTED_REPLY);
        return kTextDeliver;
    case kTextDeliver: {
        // The reply itself is the document.
        if (HDR_Add(&r->headers, "Content-Type", "text/plain", -1) != 1)
            return Fail(r, RC_LOW_MEMORY);
        int rc = SIMPLE_OpenDatasink(&r->s, r->headers, r->buffer, r->flags);
        if (rc < 0) return Fail(r, rc);
        rc = DeliverText(r);
        if (rc != 1) return Fail(r, rc);
        return kLogout;
    }
    case kSuccess:
        SIMPLE_EndSuccess(&r->s);
        return kFinish;
    case kFinish:
        // Sockets and block are given back while the record is certain to exist. The control block
        // is released later, with the record itself.
        CloseSockets(r);
        if (r->buffer) {
            BUF_Release(r->buffer);
            r->buffer = nullptr;
        }
        // Complete may free the request: nothing of it is touched afterwards.
        SIMPLE_Complete(&r->s);
        return THR_FINISHED;
    case -1:
        // Failed or cancelled: end the data with the status and finish.
        if (!SIMPLE_StartFailure(&r->s)) return THR_FINISHED;
        SIMPLE_EndDatasink(&r->s, r->s.status);
        return kFinish;
    default:
        return Fail(r, RC_FAIL);
    }
}

// ---- Record and reply helpers -------------------------------------------------------------------

int FTP_NewRequest(const char *host, int port, uint32_t flags, const ParmEntry *parms, int count,
                   BufferPool *pool, FTP_Request **out) {
    if (!out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    NetInstance *net = nullptr;
    const API_Upload *upload_api = nullptr;
    void *upload = nullptr;
    // The net instance may come as the entry's context or, without one, as its table. If an id
    // appears twice, the later entry counts.
    for (int i = 0; parms && i < count; i++) {
        if (parms[i].id == API_ID_NET)
            net = static_cast<NetInstance *>(parms[i].context ? parms[i].context
                                                              : const_cast<void *>(parms[i].table));
        if (parms[i].id == API_ID_UPLOAD) {
            upload_api = static_cast<const API_Upload *>(parms[i].table);
            upload = parms[i].context;
        }
    }
    auto *r = static_cast<FTP_Request *>(MEM_Calloc(1, sizeof(FTP_Request)));
    if (!r) return RC_LOW_MEMORY;
    if (SIMPLE_FindRequestApi(&r->s, parms, count) != 1 || !net || !net->api) {
        // Nothing but the record has been allocated at this point, so a plain free is enough.
        MEM_Free(r);
        return RC_MISSING_REQUEST_API;
    }
    r->host = STR_Dup(host);
    if (!r->host) {
        MEM_Free(r);
        return RC_LOW_MEMORY;
    }
    r->net = net;
    // An upload needs both its operations and its stream. With one missing the fields stay NULL,
    // and a STOR ends in kUploadReply.
    if (upload_api && upload) {
        r->upload_api = upload_api;
        r->upload = upload;
    }
    r->port = port;
    r->flags = flags;
    r->type = 'I';
    r->pool = pool;
    r->server_type = FTP_UNKNOWN;
    // The zeroed record would name socket 0, which the tests for >= 0 take for an open one.
    r->control_socket = -1;
    r->data_socket = -1;
    r->s.expected = 0;
    // Held as long as the record, because reply bytes can remain in it between two exchanges.
    r->control = BUFPOOL_Get(pool);
    if (!r->control) {
        // Works on a record that is filled only in part, since the fields not yet set are NULL.
        FTP_FreeRequestState(r);
        return RC_LOW_MEMORY;
    }
    *out = r;
    return 1;
}

// Takes NULL and half-built records. The sockets are not closed here; kFinish has to have done
// that. The net instance, the pool and the upload stream belong to the caller and are left alone.
void FTP_FreeRequestState(FTP_Request *r) {
    if (!r) return;
    MEM_Free(r->host);
    MEM_Free(r->command_line);
    MEM_Free(r->path);
    MEM_Free(r->command);
    MEM_Free(r->user);
    Wipe(r->password);
    MEM_Free(r->password);
    MEM_Free(r->reply_text);
    HDR_Free(r->headers);
    if (r->buffer) BUF_Release(r->buffer);
    if (r->control) BUF_Release(r->control);
    MEM_Free(r);
}

const char *FTP_ServerTypeName(int type) {
    // The index is the type's number, so the order must match the constants. A number outside 0 to
    // 9 gives "UNKNOWN".
    static const char *const kNames[] = {"GENERIC", "MACHTEN",   "UNIX", "VMS",
                                         "CMS",     "DCTS",      "TCPC", "TOVIN_HALBER",
                                         "VARN",    "WINDOWS_NT"};
    return type >= 0 && type <= 9 ? kNames[type] : "UNKNOWN";
}

int FTP_DetectServerType(FTP_Request *r, const char *text) {
    if (!text || strlen(text) < 3) return 0;
    // Skips the three digits of the code and the spaces after it: "215 VMS V5.5" is examined from
    // "VMS" on.
    const char *p = text + 3;
    while (*p == ' ') p++;
    if (strlen(p) <= 1) return 0;
    auto begins = [p](const char *literal) { return strncmp(p, literal, strlen(literal)) == 0; };
    int type;
    // Has to come before the test for "UNIX", which this text contains as well.
    if (begins("UNIX Type: L8MAC-OSMachTen")) type = FTP_MACHTEN;
    else if (strstr(p, "UNIX")) type = FTP_UNIX;
    else if (begins("VMS")) type = FTP_VMS;
    else if (begins("VM/CMS") || begins("VM")) type = FTP_CMS;
    else if (begins("DCTS")) type = FTP_DCTS;
    else if (strstr(p, "MAC-OS TCP/ConnectII")) type = FTP_TCPC;
    else if (begins("MACOS Tovin's Server")) type = FTP_TOVIN_HALBER;
    else if (begins("Windows_NT")) type = FTP_WINDOWS_NT;
    else return 0;
    // Reached only for a recognised system. Otherwise the type stays as it was, and the caller
    // asks with PWD.
    r->server_type = type;
    return 1;
}

void FTP_ApplyPwdRule(FTP_Request *r, const char *text) {
    const char *open = text ? strchr(text, '"') : nullptr;
    const char *close = open ? strchr(open + 1, '"') : nullptr;
    if (!text || !*text || !open || !close) {
        r->server_type = FTP_GENERIC;
        return;
    }
    // A leading '/' means UNIX, or VARN when SYST had said TCPC. A path ending in ']' is the VMS
    // form, as in "DISK$USER:[ME]". Other paths leave the type from SYST in place. Empty quotes
    // are kept out of the ']' test by comparing the positions.
    if (open[1] == '/') r->server_type = r->server_type == FTP_TCPC ? FTP_VARN : FTP_UNIX;
    else if (close > open + 1 && close[-1] == ']') r->server_type = FTP_VMS;
}

int FTP_ParsePasvReply(const char *text) {
    if (!text) return -1;
    // The reply code is the first of the seven, the address takes four, and the port bytes are at
    // 5 and 6. Counting digits instead of looking for parentheses also reads "227
    // =127,0,0,1,117,48".
    long numbers[7];
    int found = 0;
    for (const char *p = text; *p && found < 7;) {
        if (!IsDigit(*p)) {
            p++;
            continue;
        }
        long value = 0;
        while (IsDigit(*p)) {
            // Further digits are skipped once the value reaches 100000. It stays below 1000000,
            // and 999999 * 256 + 999999 still fits into a 32-bit long.
            if (value < 100000) value = value * 10 + (*p - '0');
            p++;
        }
        numbers[found++] = value;
    }
    if (found < 7) return -1;
    long port = numbers[5] * 256 + numbers[6];
    // Rejects 0 and whatever does not fit into 16 bits; 117 and 48 give 117 * 256 + 48 = 30000.
    return port > 0 && port <= 65535 ? int(port) : -1;
}

int FTP_IsSuccessReply(int code) {
    // The 1xx codes are included because a download's data is announced by 125 or 150 before the
    // final reply. 331 and 332 are absent: they ask for more and are handled during login.
    static const int kCodes[] = {110, 125, 150, 200, 202, 211, 212, 213,
                                 214, 215, 220, 225, 226, 250, 257};
    for (int c : kCodes)
        if (c == code) return 1;
    return 0;
}
