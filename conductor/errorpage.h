// Error pages: the "error:" URL handler that answers a failed load with an
// HTML page naming the failure, and the table of the conductor-wide error
// codes and their pages. The page is written by conductor/pagewriter.
#pragma once

#include <string>

#include "include/handler.h"
#include "runtime/shown.h"

// The handler entries of Error_UH (internal component, index 1).
extern const HandlerEntryTable ERRPAGE_HandlerEntry;

// The whole page of an error code for a failed URL (empty for none, shown
// without its password as every address is), as
// Error_UH writes it: a code without a page of its own gets the page of -1
// naming the code; a reason (NULL for none) follows the code's sentence.
// The "debug" page is every page in table order.
std::string ERRPAGE_Text(int code, const ShownUrl &url, const char *reason = nullptr);
std::string ERRPAGE_DebugText(const ShownUrl &url);
// The page's words as one plain line, for a message: the sentence, the
// code where the page names it, and the reason.
std::string ERRPAGE_Summary(int code, const char *reason);
