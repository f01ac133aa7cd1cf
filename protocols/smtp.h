// The "smtp" URL handler: one mail message to a mail server. The request's
// header list gives the sender (From), the recipients (To, Cc, Bcc) and the
// message header; its upload stream gives the body. Nothing is shown: the
// outcome reaches the caller through StatusText and Complete.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/api_url.h"
#include "include/handler.h"

struct HeaderList;

// StartRequest without URL_NEW_THREAD needs a running cooperative step
// (else RC_WRONG_STATE, as before InitializeHandler).
extern const API_URL SMTP_UrlApi;
// The static component's record "SMTP". InitializeHandler takes the pair
// {BufferPool *, 0} as its argument.
extern const HandlerEntryTable SMTP_HandlerEntry;

// Failures of the dialogue (Complete's status).
enum SmtpResult {
    SMTP_NO_SENDER = -1100,
    SMTP_NO_RECIPIENT = -1101,
    SMTP_REFUSED_RECIPIENT = -1102,  // or HELO
    SMTP_REFUSED_SENDER = -1103,
    SMTP_REFUSED_DATA = -1104,  // DATA, or the message after its final "."
};

// What went wrong with a message that did not go, for the status line:
// "ERROR: Message not sent: " the cause in plain words, naming the server
// ("host:port" as given, NULL for none), and the code. `status` is
// StartRequest's refusal or Complete's status.
void SMTP_FailureText(int status, const char *server, char *out, size_t size);

// The addresses of the To, Cc and Bcc headers in the order their RCPT TO
// commands go out (the last Bcc address first, the first To address last),
// as one text with a line per address. A new string; NULL when no address
// could be taken.
char *SMTP_Recipients(const HeaderList *headers);
