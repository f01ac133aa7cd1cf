// The "mailto" URL handler: loading a mailto: URL makes a compose document
// whose view is a Motif form (To, CC, Subject, the message, Send and Reset,
// a status line). Send hands the message to the "smtp" handler. The handler
// also keeps the mail options Email_Address and Email_Server.
#pragma once

#include "include/api_document.h"
#include "include/api_options.h"
#include "include/api_url.h"
#include "include/api_view.h"
#include "include/handler.h"

extern const API_URL MAILTO_UrlApi;
extern const API_Options MAILTO_OptionsApi;
extern const API_Document MAILTO_DocumentApi;
extern const API_View MAILTO_ViewApi;
// The static component's record "MAILTO".
extern const HandlerEntryTable MAILTO_HandlerEntry;
