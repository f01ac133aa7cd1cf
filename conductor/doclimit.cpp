// The document size limit.
#include "conductor/doclimit.h"

#include <cstdio>
#include <cstdlib>

#include "conductor/errreport.h"
#include "include/api_request.h"
#include "runtime/message_names.h"

// Settles the document limit once, on the first call, so later changes to the environment have no
// effect, and reports a cut to the request and then to the user with that same number.
size_t CD_DocumentLimit(void) {
    static const size_t limit = [] {
        const char *text = getenv("OSTREL_DOCUMENT_LIMIT");
        char *end = nullptr;
        const unsigned long long value = text && *text ? strtoull(text, &end, 10) : 0;
        // Unset, empty, zero or trailing text ("64MB" stops at the M) falls back to 268435456
        // bytes.
        return value > 0 && end && *end == '\0' ? static_cast<size_t>(value) : size_t(256) << 20;
    }();
    return limit;
}

const char CD_DocumentCutText[] =
    "\n\nError: Document Too Large. The rest of this document was not loaded.\n";
const char CD_DocumentCutHtml[] =
    "\n<hr>\n<h1>Error: Document Too Large</h1>\n<p>The rest of this document was not loaded.\n";

void CD_ReportDocumentCut(const API_Request *services, void *request) {
    // Without services or a SetProperty the user is still told.
    if (services && services->SetProperty)
        services->SetProperty(request, nullptr, REQUEST_DOCUMENT_CUT, "");
    const size_t limit = CD_DocumentLimit();
    char size[48];
    // Only whole megabytes are shown as MB: 268435456 gives "256 MB", 1572864 stays "1572864
    // bytes" rather than being rounded down to 1 MB.
    if (limit >= (size_t(1) << 20) && limit % (size_t(1) << 20) == 0)
        snprintf(size, sizeof size, "%zu MB", limit >> 20);
    else snprintf(size, sizeof size, "%zu bytes", limit);
    ERR_Report(nullptr, MSG_PAGE_CUT, ShownText::Words(size), ShownText());
}
