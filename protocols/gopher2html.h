// The "GOPHER2HTML" stream handler: a gopher menu, a search index or a CSO
// phone-book answer ("application/x-gopher-menu") becomes an HTML page: a
// list of links, a search field, or preformatted records.
#pragma once

#include "include/api_stream.h"
#include "include/handler.h"
#include "runtime/url.h"

struct ListText;

extern const API_Stream GOPHER2HTML_StreamApi;
// The static component's record "GOPHER2HTML". InitializeHandler takes the
// shared BufferPool * as its argument.
extern const HandlerEntryTable GOPHER2HTML_HandlerEntry;

// The page kind of a page URL: 1 menu, 2 search results, 3 CSO results,
// 4 search page, 5 CSO search page.
int GOPHER2HTML_PageKind(const Url &url);
// One menu line (without its line end) as a list item, appended to the text.
void GOPHER2HTML_MenuItem(ListText *t, const char *line);
