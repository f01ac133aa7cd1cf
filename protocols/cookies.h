// HTTP cookies: stored from "Set-Cookie" on responses, sent back in one
// "Cookie" header on the requests they fit, and kept across runs in the
// cookie jar when they carry an expiry time.
#pragma once

#include <ctime>

#include "include/api_auth.h"
#include "include/api_options.h"
#include "include/handler.h"

extern const API_Auth COOKIE_AuthApi;
extern const API_Options COOKIE_OptionsApi;
// The static component's record "Cookies".
extern const HandlerEntryTable COOKIE_HandlerEntry;

// Limits of the store: cookies per domain and in all.
enum { COOKIE_MAX_PER_DOMAIN = 50, COOKIE_MAX_TOTAL = 3000 };

// Reads an expiry date in the RFC 1123, RFC 850 or asctime form, or as the
// jar writes it; two-digit years below 70 are 20xx. -1 when unreadable.
time_t COOKIE_ParseExpires(const char *text);
// The jar's 27-character form ("Wed,  9-Nov-99 23:12:40 GMT") into out
// (at least 32 bytes).
void COOKIE_FormatExpires(time_t when, char *out);
// Number of cookies held (for the status pages and tests).
int COOKIE_Count(void);
