// The "gopher" and "finger" URL handlers: one selector (or user name) and
// CR LF over a fresh connection, the answer streamed into a data sink until
// the server closes it. Gopher labels the answer by its item type and can
// hand requests to an HTTP proxy.
#pragma once

#include <cstdint>

#include "include/api_options.h"
#include "include/api_url.h"
#include "include/handler.h"

// StartRequest of both handlers without URL_NEW_THREAD needs a running
// cooperative step (else RC_WRONG_STATE, as before InitializeHandler).
extern const API_URL GOPHER_UrlApi;
extern const API_Options GOPHER_OptionsApi;
// The static component's record "Gopher". InitializeHandler takes the pair
// {BufferPool *, 0} as its argument.
extern const HandlerEntryTable GOPHER_HandlerEntry;

extern const API_URL FINGER_UrlApi;
extern const API_Options FINGER_OptionsApi;
// The static component's record "Finger".
extern const HandlerEntryTable FINGER_HandlerEntry;

// The default of "finger_default_host".
extern const char FINGER_DEFAULT_HOST[];

// A gopher: URL taken apart: host (new string), port (70), item type ('1'
// without one) and selector (new string, "/" when empty). 1; -1 when it is
// no gopher: URL, its port is not one, or host or selector decode to CR, LF
// or NUL; -3 out of memory.
int GOPHER_ParseURL(const char *url, char **host, int *port, char *type, char **selector);
// The "Content-Type" and "Content-Encoding" (NULL: none) of an item type.
void GOPHER_TypeHeaders(char type, const char **content_type, const char **encoding);

// A finger: URL: host (new string; the default host for "finger:user"),
// port (79) and user (new string). 1; -1 as for gopher; -3.
int FINGER_ParseURL(const char *url, char **host, int *port, char **user);
