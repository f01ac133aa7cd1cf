// The blank view's API_View table.
#include "conductor/blankview.h"

#include <cstring>

#include "include/api_ids.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

// Implements a view with nothing in it as a table of functions that get the view as an untyped
// pointer, which Of turns back into a BlankView. Create makes the object, SetHost then ties it to
// a host once and reports back to that host, and Destroy frees it. Link loads need that host and
// are refused before it is set. The slots with nothing to offer return fixed answers, and a null
// view mostly gives RC_BAD_ARGUMENT.
BlankView *Of(void *view) { return static_cast<BlankView *>(view); }

int BLANK_Create(void *, uint32_t, int, char **, char **, void **view) {
    if (!view) return RC_BAD_ARGUMENT;
    // The zeroed memory matters: SetHost, SetParent and SetError read host, parent and url before
    // anything else has written them.
    auto *blank = static_cast<BlankView *>(MEM_Calloc(1, sizeof(BlankView)));
    if (!blank) return RC_LOW_MEMORY;
    blank->mode = 3;
    blank->errorCode = -1;
    *view = blank;
    return 1;
}

int BLANK_SetHost(void *view, void *hostContext, const ViewHost *host) {
    if (!view || !hostContext || !host) return RC_BAD_ARGUMENT;
    BlankView *blank = Of(view);
    // A host can be set only once; a second call leaves the first in place and makes no callbacks.
    if (blank->host) return RC_MULTIPLE_INIT;
    blank->hostContext = hostContext;
    blank->host = host;
    // The parent lays the frame out now: no size of its own, already loaded.
    if (host->SizeHint) host->SizeHint(hostContext, view, -1, -1);
    // The view's own host fields are already filled here, so a host that calls back into the view
    // finds it ready.
    if (host->ChildLoadState) host->ChildLoadState(hostContext, view, 1);
    return 1;
}

int BLANK_SetParent(void *view, void *parent, int, int, int) {
    if (!view) return RC_BAD_ARGUMENT;
    BlankView *blank = Of(view);
    // A second parent is refused until a null parent has detached the first.
    if (parent && blank->parent) return RC_FAIL;
    blank->parent = parent;
    blank->parentCopy = parent;
    memset(blank->rect, 0, sizeof blank->rect);
    return 1;
}

int BLANK_SetGeometry(void *view, const RECT *, const RECT *, int) {
    return view ? 1 : RC_BAD_ARGUMENT;
}

int BLANK_SetMode(void *view, int mode) {
    if (!view) return RC_BAD_ARGUMENT;
    Of(view)->mode = mode;
    return 1;
}

int BLANK_Focus(void *view, int) { return view ? 0 : RC_BAD_ARGUMENT; }
int BLANK_Activate(void *view, int) { return view ? 1 : RC_BAD_ARGUMENT; }
int BLANK_Redraw(void *view, intptr_t, const RECT *rect, const void *) {
    return view && rect ? 1 : RC_BAD_ARGUMENT;
}
int BLANK_PrintBegin(void *view, uint32_t, void **) { return view ? RC_FAIL : RC_BAD_ARGUMENT; }
int BLANK_PrintPage(void *view, void *, const PrintDevice *, void *, const int32_t *,
                    const int32_t *, int *) {
    return view ? RC_FAIL : RC_BAD_ARGUMENT;
}
int BLANK_PrintEnd(void *view, void *) { return view ? RC_FAIL : RC_BAD_ARGUMENT; }
int BLANK_QueryCommand(void *, int, void *) { return VIEW_CMD_LACKED_QUERY; }
int BLANK_DoCommand(void *, int, void *) { return VIEW_CMD_LACKED_DO; }

// The out pointer is cleared even when the view is null, so a caller never keeps a stale document.
int BLANK_GetDocument(void *view, void **document) {
    if (document) *document = nullptr;
    return view ? RC_FAIL : RC_BAD_ARGUMENT;
}

int BLANK_Query(void *, void *, int, int, void **) { return RC_FAIL; }
int BLANK_AttachObject(void *view, void *, const API_View *, void *, int) {
    return view ? RC_FAIL : RC_BAD_ARGUMENT;
}
int BLANK_EnumerateChildren(void *, ViewChildCallback, void *) { return 0; }
int BLANK_Reserved17(void *) { return 1; }
int BLANK_ReservedBad(void *) { return RC_BAD_ARGUMENT; }

// The host's result is returned as it is. The null and the 0 passed along say that the view adds
// no target data or extra value.
int BLANK_LoadTarget(void *view, LoadRequest *load, uint32_t flags, const char *target) {
    if (!view) return RC_BAD_ARGUMENT;
    BlankView *blank = Of(view);
    if (!blank->host || !blank->host->LoadURL) return RC_BAD_ARGUMENT;
    return blank->host->LoadURL(blank->hostContext, view, nullptr, load, flags, target, 0);
}

int BLANK_Destroy(void *view) {
    if (!view) return RC_BAD_ARGUMENT;
    MEM_Free(Of(view)->url);
    MEM_Free(view);
    return 1;
}

}  // namespace

// The entries are positional, so their order must match the members of API_View.
const API_View BLANK_ViewApi = {
    BLANK_Create,
    BLANK_SetHost,
    BLANK_SetParent,
    BLANK_SetGeometry,
    BLANK_SetMode,
    BLANK_Focus,
    BLANK_Activate,
    BLANK_Redraw,
    BLANK_PrintBegin,
    BLANK_PrintPage,
    BLANK_PrintEnd,
    BLANK_QueryCommand,
    BLANK_DoCommand,
    BLANK_GetDocument,
    BLANK_Query,
    BLANK_AttachObject,
    BLANK_EnumerateChildren,
    BLANK_Reserved17,
    BLANK_ReservedBad,
    BLANK_ReservedBad,
    BLANK_ReservedBad,
    BLANK_LoadTarget,
    BLANK_Destroy,
};

// The copy is made before the old URL is freed, so running out of memory leaves the previous URL
// and code intact. A null url clears the stored one.
int BLANK_SetError(void *view, int code, const char *url) {
    if (!view) return RC_BAD_ARGUMENT;
    BlankView *blank = Of(view);
    char *copy = nullptr;
    if (url && !(copy = STR_Dup(url))) return RC_LOW_MEMORY;
    MEM_Free(blank->url);
    blank->url = copy;
    blank->errorCode = code;
    return 1;
}
