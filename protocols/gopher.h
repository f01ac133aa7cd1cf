// The "gopher" URL handler: one selector and CR LF over a fresh connection,
// the answer streamed into a data sink until the server closes it and
// labelled by its item type; requests can go to an HTTP proxy. The
// "finger" handler (protocols/finger) speaks the same way.
#pragma once

#include <cstdint>

#include "include/api_options.h"
#include "include/api_url.h"
#include "include/handler.h"
#include "runtime/url.h"

// StartRequest without URL_NEW_THREAD needs a running
// cooperative step (else RC_WRONG_STATE, as before InitializeHandler).
extern const API_URL GOPHER_UrlApi;
extern const API_Options GOPHER_OptionsApi;
// The static component's record "Gopher". InitializeHandler takes the pair
// {BufferPool *, 0} as its argument.
extern const HandlerEntryTable GOPHER_HandlerEntry;

// A gopher: URL taken apart: host (new string), port (the scheme's default
// without one), item type ('1' without one) and selector (new string, "/"
// when empty). 1; -1 when it is no gopher: URL, its port is not one, or host
// or selector decode to CR, LF or NUL; -3 out of memory.
int GOPHER_ParseURL(const Url &url, char **host, int *port, char *type, char **selector);
// The "Content-Type" and "Content-Encoding" (NULL: none) of an item type.
void GOPHER_TypeHeaders(char type, const char **content_type, const char **encoding);
