// The document size limit.
#include "conductor/doclimit.h"

#include <cstdlib>

size_t CD_DocumentLimit(void) {
    static const size_t limit = [] {
        const char *text = getenv("OSTREL_DOCUMENT_LIMIT");
        char *end = nullptr;
        const unsigned long long value = text && *text ? strtoull(text, &end, 10) : 0;
        return value > 0 && end && *end == '\0' ? static_cast<size_t>(value) : size_t(256) << 20;
    }();
    return limit;
}

const char CD_DocumentCutText[] =
    "\n\nError: Document Too Large. The rest of this document was not loaded.\n";
const char CD_DocumentCutHtml[] =
    "\n<hr>\n<h1>Error: Document Too Large</h1>\n<p>The rest of this document was not loaded.\n";
