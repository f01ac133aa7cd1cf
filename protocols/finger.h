// The "finger" URL handler: the user name and CR LF over a fresh
// connection, the answer streamed as "text/plain" into a data sink until
// the server closes it.
#pragma once

#include "include/api_options.h"
#include "include/api_url.h"
#include "include/handler.h"
#include "runtime/url.h"

// StartRequest without URL_NEW_THREAD needs a running cooperative step
// (else RC_WRONG_STATE, as before InitializeHandler).
extern const API_URL FINGER_UrlApi;
extern const API_Options FINGER_OptionsApi;
// The static component's record "Finger". InitializeHandler takes the pair
// {BufferPool *, 0} as its argument.
extern const HandlerEntryTable FINGER_HandlerEntry;

// The default of "finger_default_host".
extern const char FINGER_DEFAULT_HOST[];

// A finger: URL: host (new string; the default host for "finger:user"),
// port (the scheme's default without one) and user (new string). 1; -1 when
// it is no finger: URL, its port is not one, or host or user decode to CR,
// LF or NUL; -3 out of memory.
int FINGER_ParseURL(const Url &url, char **host, int *port, char **user);
