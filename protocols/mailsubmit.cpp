// Mail submission: the header list and body stream of a composed message,
// and the smtp request that sends it, reporting back into the compose form.
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "include/api_net.h"
#include "include/api_upload.h"
#include "protocols/mailto_view.h"
#include "protocols/smtp.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "runtime/stream.h"

namespace {

// The domain of the Message-ID values this browser makes.
const char kMailDomain[] = "mail.ostrel.invalid";

// Goes up by one with each Message-ID. It starts at 1000 in every run, so it tells apart the
// messages of one run; the random word beside it tells apart the runs.
unsigned long g_messageCounter = 1000;

// GRND_NONBLOCK makes getrandom fail rather than stall the browser when the system has no random
// data ready; a failed or short read goes on to the fallback.
unsigned long long RandomWord(void) {
    unsigned long long value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) == ssize_t(sizeof value)) return value;
    // No random source: time, process and counter still differ between runs.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    value = (static_cast<unsigned long long>(now.tv_sec) << 32) ^
            static_cast<unsigned long long>(now.tv_nsec) ^
            (static_cast<unsigned long long>(getpid()) << 16) ^ g_messageCounter;
    // Shifts and the odd multiplier spread the changing low bits over the whole word, and each
    // step can be undone, so different inputs stay different.
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    return value;
}

// Only a lack of memory stops the building of a message; any other refusal by HDR_Add counts as
// success and the message goes on without that header. The From header calls HDR_Add directly
// because there every refusal matters.
int Add(HeaderList **list, const char *name, const char *value) {
    int rc = HDR_Add(list, name, value, -1);
    return rc == RC_LOW_MEMORY ? RC_LOW_MEMORY : 1;
}

// ---- The request services of a submission -----------------------------------------------

MailtoViewData *ViewOf(void *context) { return static_cast<MailtoViewData *>(context); }

// The services a submission does not offer answer RC_FAIL, here and in the stubs below: it has no
// document, window or sink to give.
int NoSink(void *, HeaderList *, HeaderList *, Buffer *, const API_Request **, const API_Stream **,
           void **) {
    return RC_FAIL;
}
int Progress(void *, const UrlProgress *) { return 1; }
int StatusText(void *context, const char *text) {
    if (context) MAILTO_SetStatusText(ViewOf(context), text);
    return 1;
}
// The last call of a submission. Clearing `sending` allows the next Send and the view's
// destruction; then the body copy is dropped and the request is freed through the same smtp table
// that started it. The pointer is cleared so that it is not freed twice.
int Complete(void *context, int) {
    MailtoViewData *view = ViewOf(context);
    if (!view) return RC_BAD_ARGUMENT;
    view->sending = 0;
    MAILTO_DropBody(view);
    // The smtp request has finished with its last call: it is ours to free.
    const API_URL *smtp =
        view->document && view->document->data ? view->document->data->smtp : nullptr;
    if (smtp && smtp->FreeRequest && view->smtp_request) smtp->FreeRequest(view->smtp_request);
    view->smtp_request = nullptr;
    return 1;
}
int NoDocument(void *, void *) { return RC_FAIL; }
int NoVisit(void *, void *, int) { return RC_FAIL; }
int NoProperty(void *, void *, const char *, const char *) { return RC_FAIL; }
int NoRedirect(void *, UrlRequest *, uint32_t) { return RC_FAIL; }
int NoWindow(void *, void **) { return RC_FAIL; }
int NoLoad(void *, LoadRequest *, int32_t, void *, const API_Stream *, void *) { return RC_FAIL; }
int NoHandler(void *, int, const void *, HandlerInfo **) { return RC_FAIL; }

}  // namespace

// The entries are positional and must keep the order of API_Request's fields.
const API_Request MAILTO_SubmitServices = {NoSink,     Progress, StatusText, Complete,
                                           NoDocument, NoVisit,  NoProperty, NoRedirect,
                                           NoWindow,   NoLoad,   NoHandler};

// With counter 1000, random word 42 and domain "d" the result is "<1000.42@d>". The caller frees
// it with MEM_Free; NULL when out of memory.
char *MAILTO_MakeMessageId(const char *domain) {
    // Two numbers of at most 20 digits, three marks and the terminator need 44 bytes, so this part
    // is not cut.
    char text[64];
    snprintf(text, sizeof text, "<%lu.%llu@", g_messageCounter, RandomWord());
    g_messageCounter++;
    // The 2 are the closing '>' and the terminator.
    size_t size = strlen(text) + strlen(domain) + 2;
    auto *id = static_cast<char *>(MEM_Alloc(size));
    if (id) snprintf(id, size, "%s%s>", text, domain);
    return id;
}

// Weekday and month come from fixed English tables, as mail headers require, not from the user's
// locale. The caller frees the text; NULL when the time cannot be converted or memory is out.
char *MAILTO_FormatDate(time_t when) {
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm local{};
    if (!localtime_r(&when, &local)) return nullptr;
    // The offset is in seconds. -12600 gives -210 minutes: the sign is taken first, then 210
    // splits into 03 and 30, giving "-0330". Taking the sign from the hours would lose it for
    // offsets under one hour.
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    auto *text = static_cast<char *>(MEM_Alloc(64));
    if (!text) return nullptr;
    snprintf(text, 64, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
             local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour,
             local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
    return text;
}

// The stream reads from body_bytes, so it is closed and freed before them. Both fields are
// emptied, so that a repeated call finds nothing to release.
void MAILTO_DropBody(MailtoViewData *view) {
    if (view->body_stream) {
        const API_Upload *memory = STREAM_GetMemoryOps();
        memory->Close(view->body_stream);
        memory->Free(view->body_stream);
        view->body_stream = nullptr;
    }
    MEM_Free(view->body_bytes.data);
    view->body_bytes = ByteBuffer{};
}

// On failure *headers is NULL or a partly filled list, and the caller frees it either way. On
// success the view holds the body stream as well.
int MAILTO_BuildHeaders(MailtoViewData *view, const char *to, const char *cc, const char *subject,
                        const char *body, int body_length, HeaderList **headers) {
    *headers = nullptr;
    HeaderList *list = nullptr;
    int rc = 1;
    // A message can go without its Message-ID or Date: when either text cannot be made, the header
    // is left out and the rest continues.
    char *id = MAILTO_MakeMessageId(kMailDomain);
    if (id) rc = Add(&list, "Message-ID", id);
    MEM_Free(id);
    if (rc == 1) rc = Add(&list, "Mime-Version", "1.0");
    char *date = MAILTO_FormatDate(time(nullptr));
    if (rc == 1 && date) rc = Add(&list, "Date", date);
    MEM_Free(date);
    if (rc != 1) {
        HDR_Free(list);
        return RC_LOW_MEMORY;
    }
    const char *from = MAILTO_EmailAddress();
    // Without a sender nothing is sent: the user is told in the status line, and the list goes
    // back with an empty From.
    if (!from || !*from || HDR_Add(&list, "From", from, -1) != 1) {
        MAILTO_SetStatusText(view, MSG_GetString(MSG_MAIL_NO_SENDER_SET));
        HDR_Add(&list, "From", "", -1);
        *headers = list;
        return RC_FAIL;
    }
    if (to && *to) rc = Add(&list, "To", to);
    if (rc == 1 && cc && *cc) rc = Add(&list, "Cc", cc);
    if (rc == 1 && subject && *subject) rc = Add(&list, "Subject", subject);
    if (rc == 1) rc = Add(&list, "Content-Type", "text/plain");
    *headers = list;
    if (rc != 1) return RC_LOW_MEMORY;

    MAILTO_DropBody(view);
    // A view that has not collected a body carries length -1, which counts as empty like a NULL
    // body. The extra byte gives even an empty body a block of its own.
    int length = body && body_length > 0 ? body_length : 0;
    auto *block = static_cast<char *>(MEM_Alloc(size_t(length) + 1));
    if (!block) return RC_LOW_MEMORY;
    if (length) memcpy(block, body, size_t(length));
    view->body_bytes = {block, length, length};
    if (STREAM_GetMemoryOps()->Open(&view->body_stream, &view->body_bytes) != 1) {
        // Keeps MAILTO_DropBody from closing a stream that did not open.
        view->body_stream = nullptr;
        MAILTO_DropBody(view);
        return RC_LOW_MEMORY;
    }
    return 1;
}

// Must not be called while a message is on its way, since building the new one drops the body that
// is being read. An answer of 1 means that the start was tried; view->status tells if it was
// refused.
int MAILTO_SendMessage(MailtoViewData *view) {
    HeaderList *headers = nullptr;
    if (MAILTO_BuildHeaders(view, view->to_text, view->cc_text, view->subject_text, view->body,
                            view->body_length, &headers) != 1) {
        HDR_Free(headers);
        view->status = RC_FAIL;
        return RC_FAIL;
    }
    MailtoMessageData *doc = view->document->data;
    auto *chain = static_cast<NetInstance *>(doc->net_chain);
    // The view is the context that Complete and StatusText get back. This array and the headers
    // are gone when the function returns, so whatever the request needs later it has to take
    // during StartRequest.
    ParmEntry parms[3] = {{API_ID_REQUEST, &MAILTO_SubmitServices, view},
                          {API_ID_UPLOAD, STREAM_GetMemoryOps(), view->body_stream},
                          {API_ID_NET, chain ? chain->api : nullptr, chain}};
    const char *server = MAILTO_EmailServer();
    if (!server || !*server) {
        MAILTO_SetStatusText(view, MSG_GetString(MSG_MAIL_NO_SERVER_SET));
        HDR_Free(headers);
        view->status = RC_FAIL;
        return RC_FAIL;
    }
    UrlRequest request;
    memset(&request, 0, sizeof request);
    // snprintf answers the length the whole text would have, so a value equal to the field's size
    // already means a cut URL.
    if (snprintf(request.url, sizeof request.url, "smtp://%s/", server) >=
        int(sizeof request.url)) {
        HDR_Free(headers);
        view->status = RC_FAIL;
        return RC_LOW_MEMORY;
    }
    request.method = const_cast<char *>("PUT");
    request.headers = headers;
    request.parms = parms;
    request.parm_count = 3;
    const int started = doc->smtp && doc->smtp->StartRequest
                            ? doc->smtp->StartRequest(&request, 0x81, &view->smtp_request)
                            : RC_FAIL;
    if (started == 1) {
        // Blocks both another Send and the destruction of the view until Complete clears it.
        view->sending = 1;
    } else {
        // A refused start (an unreadable server, no recipient) would
        // otherwise leave the user pressing Send with nothing happening.
        char text[400];
        SMTP_FailureText(started, server, text, sizeof text);
        MAILTO_SetStatusText(view, text);
        view->status = started;
    }
    HDR_Free(headers);
    return 1;
}
