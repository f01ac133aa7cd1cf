// The most source one document may hold, and the line a cut document ends
// with.
#pragma once

#include <cstddef>

struct API_Request;

// The most source one document may hold (256 MB; the environment variable
// OSTREL_DOCUMENT_LIMIT, a count of bytes, sets another): an answer that
// never ends is cut there, with a line saying so, instead of taking the
// machine's memory.
size_t CD_DocumentLimit(void);
// The line a cut document ends with, as text and as HTML.
extern const char CD_DocumentCutText[];
extern const char CD_DocumentCutHtml[];
// Tells the user that a page was cut at the limit ("The page was cut at
// 256 MB: ..."), in the active window: the line at the end of a cut page
// is far below what the window shows. The request is told too
// (REQUEST_DOCUMENT_CUT through the services' SetProperty), so that the
// document goes once the user leaves it instead of staying for Back.
void CD_ReportDocumentCut(const API_Request *services, void *request);
