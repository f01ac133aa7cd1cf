// The compose document and view of the mailto: handler, as the handler and
// the mail submission share them.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

#include "include/api_request.h"
#include "include/api_url.h"
#include "include/api_view.h"
#include "include/rect.h"
#include "runtime/bytebuf.h"

struct HeaderList;

struct MailtoMessageData {
    char url[1024];
    char *address;  // the first To
    char *text;     // the message a form submission put there, or NULL
    char *subject;  // the subject the mailto: URL names, or NULL
    int32_t word;
    void *net_chain;  // the NetInstance the mail goes out over
    const API_URL *smtp;
    void *view;
};

// The compose document: two words 0, then its data.
struct MailtoMessage {
    void *word0;
    void *word1;
    MailtoMessageData *data;
};

struct MailtoViewData {
    MailtoMessage *document;
    void *host_context;
    const ViewHost *host;
    void *smtp_request;
    Widget form;  // the host gets &form as the view's widget record
    Widget parent;
    RECT rect;
    Widget to, cc, subject, message, status_line;
    char *to_text, *cc_text, *subject_text, *body;  // taken at Send; NULL when empty
    int body_length;
    void *body_stream;
    ByteBuffer body_bytes;  // what the body stream reads
    int mode;
    uint32_t value;
    int status;  // 1, or -1 after a submission that could not start
    int sending;
};

// The compose view: two words 0, then its data.
struct MailtoView {
    void *word0;
    void *word1;
    MailtoViewData *data;
};

// The options (NULL or "" when not set).
const char *MAILTO_EmailAddress(void);
const char *MAILTO_EmailServer(void);

// Shows a text in the view's status line.
void MAILTO_SetStatusText(MailtoViewData *view, const char *text);

// The submission of the collected fields: 1 started (or refused by the
// smtp handler), -1 not prepared or no server, -3 out of memory.
int MAILTO_SendMessage(MailtoViewData *view);
// The mail header list and the body stream of a message. 1; -1 without
// sender address (the status line says so); -3 out of memory.
int MAILTO_BuildHeaders(MailtoViewData *view, const char *to, const char *cc, const char *subject,
                        const char *body, int body_length, HeaderList **headers);
// "<counter.random@domain>": the counter starts at 1000 in every run, the
// random part comes from the system's random source, so identifiers differ
// between runs. A new string, NULL out of memory.
char *MAILTO_MakeMessageId(const char *domain);
// "Tue, 02 Jan 2024 13:04:05 +0100" for the local time and its real zone.
// A new string, NULL out of memory.
char *MAILTO_FormatDate(time_t when);
// Closes and frees the body stream of the last submission.
void MAILTO_DropBody(MailtoViewData *view);

// The API_Request table the smtp request of a submission reports through
// (context: the MailtoViewData).
extern const API_Request MAILTO_SubmitServices;
