// The "https" URL handler: rewrites an https URL into an http URL that names
// host and port, keeps the https URL as the document's URL and runs the
// request through the http handler over the request's (ssl) net chain.
#pragma once

#include "include/api_url.h"
#include "include/handler.h"

extern const API_URL HTTPS_UrlApi;
// The static component's record "HTTPS".
extern const HandlerEntryTable HTTPS_HandlerEntry;
