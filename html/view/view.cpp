// The HTML view object: creation, host and parent, geometry, mode,
// activation, queries and destruction, and the hooks through which the
// document engine reaches the view.
#include "html/view/view.h"

#include <cstdio>
#include <cstring>

#include "html/engine/composer.h"
#include "html/engine/imagemap.h"
#include "html/engine/options.h"
#include "html/engine/print.h"
#include "html/view/forms.h"
#include "include/api_document.h"
#include "include/load_request.h"
#include "runtime/handlerinfo.h"
#include "runtime/header.h"
#include "runtime/mem.h"

namespace {

// Reached through the handle's query pointer. It makes a list with the view interface in it, which
// the caller hands back through freeList.
int QueryInterfaces(void *, ApiList **out) {
    return HINFO_NewApiList(API_ID_VIEW, &HVIEW_Interface, out);
}

int FreeInterfaces(ApiList *list) {
    HINFO_FreeApiList(list);
    return 1;
}

// These two fill the reserved places of the interface table, so a caller that uses such a place
// gets a plain answer instead of a jump through null.
int ReservedOne(void *) { return 1; }
int ReservedBad(void *) { return RC_BAD_ARGUMENT; }

// Colours the document gave itself (BODY) stay; the rest come from the
// options, so a document shown again keeps its own colours.
void ResetPresentation(HTMLDocument *document) {
    // A null element with offset -1 stands for no selection.
    document->selectionStart = HTMLTextPosition{nullptr, -1};
    document->selectionEnd = HTMLTextPosition{nullptr, -1};
    const uint32_t given = document->colorFlags;
    if (!(given & HTML_BODY_ALINK)) document->alinkColor = HTML_Options.activeColor;
    if (!(given & HTML_BODY_VLINK)) document->vlinkColor = HTML_Options.visitedColor;
    if (!(given & HTML_BODY_LINK)) document->linkColor = HTML_Options.linkColor;
    if (!(given & HTML_BODY_TEXT)) document->textColor = HTML_Options.textColor;
    // The pixel belongs to the colour, so the two are replaced together or not at all.
    if (!(given & HTML_BODY_BGCOLOR)) {
        document->bgColor = HTML_Options.backgroundColor;
        document->bgPixel = HTML_Options.backgroundColor.pixel;
    }
}

// Runs after this view's widgets were destroyed with the children's inside them. For a child that
// is an HTML view, the null parent makes it forget its widgets, and it can be given a parent again
// later.
void GiveChildrenNoParent(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    for (HTMLObjectSlot *slot = document ? document->objects : nullptr; slot; slot = slot->next)
        if (slot->child && slot->childView && slot->childView->SetParent)
            slot->childView->SetParent(slot->child, nullptr, 0, 0, 0);
}

// ---- Hooks of the document engine

HTMLView *ViewOfComposer(HTMLComposer *composer) { return composer ? composer->view : nullptr; }

void HookParseRefresh(HTMLView *view, const char *content) { HVIEW_ParseRefresh(view, content); }

// A negative value leaves that margin alone: -1 and 8 change the height margin only.
void HookSetMargins(HTMLView *view, int32_t left, int32_t top) {
    if (!view) return;
    if (left >= 0) view->layout.marginWidth = left;
    if (top >= 0) view->layout.marginHeight = top;
}

// A document can be composed with no view attached; then there is nothing to scroll. A position
// kept in the view is also tried again by HVIEW_Activate.
void HookGotoPosition(HTMLComposer *composer) {
    if (HTMLView *view = ViewOfComposer(composer)) HTML_GotoPosition(view);
}

void HookStartRefresh(HTMLComposer *composer) {
    if (HTMLView *view = ViewOfComposer(composer)) HVIEW_StartRefreshTimer(view);
}

// Only a positive answer counts as visited; a host without the call, or one that answers with an
// error below zero, leaves the link unvisited.
int HookIsVisited(HTMLLayoutView *layout, const char *url) {
    HTMLView *view = HVIEW_FromLayout(layout);
    if (!view || !view->host || !view->host->IsVisited) return 0;
    return view->host->IsVisited(view->hostContext, view->handle, url) > 0;
}

void HookUpdateScrollBars(HTMLLayoutView *layout) {
    HVIEW_UpdateScrollBars(HVIEW_FromLayout(layout));
}

// Called when a layout has moved things: the form widgets and child views are real windows and
// have to be moved after their elements.
void HookReposition(HTMLLayoutView *layout) {
    HTMLView *view = HVIEW_FromLayout(layout);
    if (!view) return;
    HVIEW_PlaceMovedFormWidgets(view);
    HVIEW_PlaceMovedChildViews(view);
}

void HookRepaint(HTMLLayoutView *layout, const RECT *rect) {
    HVIEW_Repaint(HVIEW_FromLayout(layout), rect);
}

void HookActivateChild(HTMLLayoutView *, HTMLObjectSlot *slot) { HVIEW_ActivatePlacedChild(slot); }

int32_t HookCutNoteHeight(HTMLLayoutView *layout, int32_t width) {
    HTMLView *view = HVIEW_FromLayout(layout);
    return view ? HVIEW_CutNoteHeight(view, width) : 0;
}

void HookCreateFormWidgets(HTMLLayoutView *layout) {
    if (HTMLView *view = HVIEW_FromLayout(layout)) HVIEW_CreateFormWidgets(view);
}

}  // namespace

// The table is filled by position, so the order of the entries is part of the interface, and the
// reserved ones hold their places. Parents drive child views through a table of this type, as
// HVIEW_SetMode and GiveChildrenNoParent do.
const API_View HVIEW_Interface = {
    HVIEW_Create,
    HVIEW_SetHost,
    HVIEW_SetParent,
    HVIEW_SetGeometry,
    HVIEW_SetMode,
    HVIEW_Focus,
    HVIEW_Activate,
    HVIEW_RedrawRect,
    HVIEW_PrintBegin,
    HVIEW_PrintPage,
    HVIEW_PrintEnd,
    HVIEW_QueryCommand,
    HVIEW_DoCommand,
    HVIEW_GetDocument,
    HVIEW_Query,
    HVIEW_AttachObject,
    HVIEW_EnumerateChildren,
    ReservedOne,
    ReservedBad,
    ReservedBad,
    ReservedBad,
    HVIEW_LoadTarget,
    HVIEW_Destroy,
};

// The engine reaches the view through these global pointers. They are the same for all views, so
// HVIEW_Create can set them again each time.
void HVIEW_InstallHooks(void) {
    HTML_ComposerHooks.requestPendingObjects = HTML_RequestPendingObjects;
    HTML_ComposerHooks.parseRefresh = HookParseRefresh;
    HTML_ComposerHooks.setViewMargins = HookSetMargins;
    HTML_ComposerHooks.gotoPosition = HookGotoPosition;
    HTML_ComposerHooks.startRefreshTimer = HookStartRefresh;
    HTML_LayoutHooks.isVisited = HookIsVisited;
    HTML_LayoutHooks.updateScrollBars = HookUpdateScrollBars;
    HTML_LayoutHooks.repositionWidgets = HookReposition;
    HTML_LayoutHooks.repaint = HookRepaint;
    HTML_LayoutHooks.activateChild = HookActivateChild;
    HTML_LayoutHooks.createFormWidgets = HookCreateFormWidgets;
    HTML_LayoutHooks.cutNoteHeight = HookCutNoteHeight;
    HTML_InstallPrintHooks();
    HTML_InstallFormHooks();
}

// Callers hold the handle, not the view. A null here is what the public calls turn into
// RC_BAD_ARGUMENT, so the lookup comes first in them.
HTMLView *HVIEW_FromHandle(void *handle) {
    auto *h = static_cast<HTMLViewHandle *>(handle);
    if (!h || !h->view || h->view->magic != HTML_VIEW_MAGIC) return nullptr;
    return h->view;
}

// The owner is set by HVIEW_Create; the layout is a member of the view, so it lives exactly as
// long.
HTMLView *HVIEW_FromLayout(HTMLLayoutView *layout) {
    return layout ? static_cast<HTMLView *>(layout->owner) : nullptr;
}

HTMLDocument *HVIEW_Document(const HTMLView *view) {
    return view && view->composer ? view->composer->document : nullptr;
}

// Makes a view on a document that already has a composer. A failure undoes the steps done so far,
// in reverse order, and leaves the document to the caller. The new view has no host, parent or
// widgets: HVIEW_SetHost, HVIEW_SetParent and HVIEW_Activate with 1 bring those.
int HVIEW_Create(void *document, uint32_t flags, int count, char **names, char **values,
                 void **out) {
    auto *media = static_cast<HTMLMediaObject *>(document);
    if (!media || !media->composer || !media->composer->document) return RC_BAD_ARGUMENT;
    HVIEW_InstallHooks();
    // Zeroed memory matters: the null host lets HVIEW_SetHost accept the first one, and the null
    // window marks a view without widgets.
    auto *view = static_cast<HTMLView *>(MEM_Calloc(1, sizeof(HTMLView)));
    auto *handle = static_cast<HTMLViewHandle *>(MEM_Calloc(1, sizeof(HTMLViewHandle)));
    if (!view || !handle) {
        MEM_Free(view);
        MEM_Free(handle);
        return RC_LOW_MEMORY;
    }
    handle->query = QueryInterfaces;
    handle->freeList = FreeInterfaces;
    handle->view = view;

    // The magic and the handle's view pointer must be in place before HVIEW_SetParent below, which
    // finds the view through the handle.
    view->magic = HTML_VIEW_MAGIC;
    view->handle = handle;
    view->mode = 3;
    // In load state 3 a view whose reformatMode is 0 or less is not laid out yet, as
    // HVIEW_CanLayout tells.
    view->loadState = 3;
    view->createFlags = flags;
    view->composer = media->composer;
    view->documentObject = media;
    view->exposeEnabled = 1;
    view->layout.owner = view;
    view->layout.document = media->composer->document;
    view->layout.reformatMode = HTML_Options.reformatHandling;
    view->layout.scrollbarSize = HTML_Options.scrollbarSize;

    HVIEW_ApplyFrameMargins(view, count, names, values);
    // Attaching answers 0 for success, while registering below answers 1.
    if (HTML_AttachView(view->composer, view) != 0) {
        MEM_Free(view);
        MEM_Free(handle);
        return RC_FAIL;
    }
    if (HVIEW_RegisterLive(view) != 1) {
        HTML_DetachView(view->composer, view);
        MEM_Free(view);
        MEM_Free(handle);
        return RC_LOW_MEMORY;
    }
    HVIEW_SetParent(handle, nullptr, 0, 0, 0);
    ResetPresentation(view->layout.document);

    if (const char *refresh = HDR_Get(view->composer->headers, 0, "refresh", nullptr))
        HVIEW_ParseRefresh(view, refresh);
    if (out) *out = handle;
    return 1;
}

// A view takes one host for life; a second is refused. Context and table are kept as pointers, so
// both must outlive the view. They are stored before the size hint goes out, so the host can
// already call back.
int HVIEW_SetHost(void *handle, void *context, const ViewHost *host) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view || !host) return RC_BAD_ARGUMENT;
    if (view->host) return RC_FAIL;
    view->hostContext = context;
    view->host = host;
    if (host->SizeHint) host->SizeHint(context, handle, -1, -1);
    return 1;
}

// A view with widgets cannot move to another parent: it has to be deactivated first, which
// destroys them. Taking the parent away is allowed at any time.
int HVIEW_SetParent(void *handle, void *parent, int kind1, int kind2, int scrolling) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view) return RC_BAD_ARGUMENT;
    if (view->window && parent) return RC_FAIL;
    view->scrolling = scrolling;
    view->parentKind2 = kind2;
    view->parentKind1 = kind1;
    view->layout.scrollX = view->layout.scrollY = 0;
    view->parent = parent;
    // Without a parent the widgets went with the parent's: what refers to
    // them is forgotten here.
    if (!parent && view->window) HVIEW_ForgetWidgets(view);
    // The empty rectangle makes the next HVIEW_SetGeometry count as a change, even when the new
    // parent gives the same size as the old one.
    view->layout.viewRect = RECT{0, 0, 0, 0};
    return 1;
}

// Widgets are resized before the comparison, so they follow even when the rectangle is the one
// already known. The document is laid out again only when width or height changed; a mere move
// keeps the layout.
int HVIEW_SetGeometry(void *handle, const RECT *rect, const RECT *, int) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view) return RC_BAD_ARGUMENT;
    if (!rect) return RC_BAD_ARGUMENT;
    if (view->window) HVIEW_ResizeWidgets(view, rect);
    RECT &current = view->layout.viewRect;
    if (RECT_Equal(&current, rect)) return 1;
    bool resized = (current.right - current.left) != (rect->right - rect->left) ||
                   (current.bottom - current.top) != (rect->bottom - rect->top);
    current = *rect;
    // The content area starts at 0,0 and leaves out the scroll bars: a view 640 wide with a
    // vbarSpace of 16 has 624 for content.
    view->layout.contentRect = RECT{0, rect->right - rect->left - view->layout.vbarSpace, 0,
                                    rect->bottom - rect->top - view->hbarSpace};
    if (resized && HVIEW_CanLayout(view)) {
        HTML_ReformatAll(&view->layout);
        // Frames the window cut before may have a pane now; the note says
        // what the layout at this size cut.
        HVIEW_RequestFrames(view);
    }
    return 1;
}

// Passes the mode down to the child views. Children attached after the last change wait in the
// modeless list, so a repeated mode costs nothing for the rest.
int HVIEW_SetMode(void *handle, int mode) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view) return RC_BAD_ARGUMENT;
    auto give = [mode](HTMLObjectSlot *slot) {
        if (slot->child && slot->childView && slot->childView->SetMode)
            slot->childView->SetMode(slot->child, mode);
    };
    // The children had this mode already, but for those attached since.
    if (view->mode == mode) {
        for (int32_t i = 0; i < view->modelessCount; i++) give(view->modeless[i]);
        view->modelessCount = 0;
        return 1;
    }
    view->mode = mode;
    // The walk over the document's slots below reaches the waiting children too, so the list can
    // be emptied.
    view->modelessCount = 0;
    HTMLDocument *document = HVIEW_Document(view);
    for (HTMLObjectSlot *slot = document ? document->objects : nullptr; slot; slot = slot->next)
        give(slot);
    return 1;
}

// With 1 the view gets widgets if it has none and is shown; any other value hides it, and drops
// the widgets when there is a parent and a host to tell. Both ways end with the children getting
// the same value.
int HVIEW_Activate(void *handle, int how) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view) return RC_BAD_ARGUMENT;
    HTMLDocument *document = HVIEW_Document(view);
    bool made = false;
    if (how == 1) {
        if (!view->window) {
            // Not an error: without a parent or a host that takes the window, nothing can be made
            // yet, and a later call may succeed.
            if (!view->parent || !view->host || !view->host->SetValue) return 0;
            if (HVIEW_CreateWidgets(view) != 1) return RC_FAIL;
            made = true;
            // The host learns of the new window before the children are put into it and placed.
            view->host->SetValue(view->hostContext, handle, view->window);
            for (HTMLObjectSlot *slot = document ? document->objects : nullptr; slot;
                 slot = slot->next)
                if (slot->child) HVIEW_SetChildParent(view, slot, view->window);
            if (view->layout.reformatMode <= 0) HVIEW_UpdateScrollBars(view);
            HVIEW_PlaceChildViews(view);
        }
        // Done at every activation, also with widgets already there, since links may have been
        // visited while the view was hidden.
        HTML_MarkVisitedLinks(&view->layout);
        if (view->gotoPosition) HTML_GotoPosition(view);
        HVIEW_RequestObjects(view, 0);
    } else {
        HVIEW_FocusOut(view, 3);
    }

    const int show = how == 1 ? 1 : 0;
    HVIEW_Show(view, show);
    // Widgets are dropped under the same conditions that let them be made; otherwise they are only
    // hidden and serve again at the next activation.
    const bool dropWidgets =
        !show && view->window && view->parent && view->host && view->host->SetValue;
    if (dropWidgets) HVIEW_LeaveFormWidgets(view);
    else if (show) HVIEW_ShowEveryFormWidget(view);
    else HVIEW_ShowFormWidgets(view, show);
    // The children's widgets live inside this view's: these go first and
    // take the children's with them in one destroy. A child taking its own
    // down would have the area lay out all the others again, for each child.
    if (dropWidgets && HVIEW_DestroyWidgets(view) != 1) return RC_FAIL;
    // Children shown again with this view get their widgets in one go.
    bool hold = false;
    // One placed child is enough to make holding worthwhile, so the search stops there. It is done
    // only when the widgets were made in this call.
    for (HTMLObjectSlot *slot = made && document ? document->objects : nullptr; slot && !hold;
         slot = slot->next)
        hold = slot->child && slot->placed;
    if (hold) HVIEW_HoldArea(view, 1);
    HVIEW_ActivateChildren(view, how);
    // The hold must be let go after the children are active, or the area would stay held.
    if (hold) HVIEW_HoldArea(view, 0);
    view->layout.active = show;
    // The host is told after the window is gone, and the children lose their parent last, when no
    // widget of theirs is left to take down.
    if (dropWidgets) {
        view->host->SetValue(view->hostContext, handle, nullptr);
        GiveChildrenNoParent(view);
    }
    return 1;
}

// A document without elements has nothing to paint, which still counts as success.
int HVIEW_RedrawRect(void *handle, intptr_t, const RECT *rect, const void *) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view || !rect) return RC_BAD_ARGUMENT;
    HTMLDocument *document = HVIEW_Document(view);
    if (document && HTML_ElementCount(document->elements) > 0) HVIEW_Repaint(view, rect);
    return 1;
}

// The caller gets the view's own pointer, not a copy; it may be freed by HVIEW_Destroy.
int HVIEW_GetDocument(void *handle, void **document) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view || !document) return RC_BAD_ARGUMENT;
    *document = view->documentObject;
    return 1;
}

namespace {

// Holds a text as the view's last answer; NULL when memory runs out.
char *KeepAnswer(HTMLView *view, const char *text, size_t length, const char *suffix) {
    size_t extra = suffix ? std::strlen(suffix) : 0;
    // The new copy is complete before the old answer is freed, so the text may point into the old
    // answer, and a failure keeps that one. The result belongs to the view and lasts until the
    // next kept answer or the view's end.
    auto *copy = static_cast<char *>(MEM_Alloc(length + extra + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    if (extra) std::memcpy(copy + length, suffix, extra);
    copy[length + extra] = '\0';
    MEM_Free(view->queryText);
    view->queryText = copy;
    return copy;
}

// Without bit 4 an image or frame answers with the URL of its own object; with it, or for other
// elements, the answer is where the link leads. Null means no URL, or no memory.
char *LinkAnswer(HTMLView *view, HTMLElement *element, int flags) {
    HTMLDocument *document = HVIEW_Document(view);
    const bool image = element->type == HTMLElementType::Image;
    const bool frame = element->type == HTMLElementType::Frame;
    if (!(flags & 4) && (image || frame)) {
        HTMLObjectSlot *slot = image ? element->image.slot : element->frame.slot;
        const char *url = slot ? HVIEW_ObjectURL(slot) : nullptr;
        return url ? KeepAnswer(view, url, std::strlen(url), nullptr) : nullptr;
    }
    // Turns the pointer's place in the window into one inside the element: a pointer at 50 with
    // the view scrolled by 200 and the element's top at 180 gives 70.
    const int32_t x = view->pointerX + view->layout.scrollX - element->rect.left;
    const int32_t y = view->pointerY + view->layout.scrollY - element->rect.top;
    // A client-side map decides alone: a point outside its areas gives null, even when the image
    // is inside a link as well.
    if ((flags & 4) && image && (element->flags & HTML_FLAG_USEMAP)) {
        const char *href =
            element->image.map ? HTML_MapHitTest(element->image.map, x, y, nullptr) : nullptr;
        return href ? KeepAnswer(view, href, std::strlen(href), nullptr) : nullptr;
    }
    if (!(element->flags & HTML_FLAG_LINK)) return nullptr;
    const char *href = HTML_TextAt(document, element->hrefOffset);
    char suffix[32] = "";
    if (image && (element->flags & HTML_FLAG_ISMAP)) {
        const HTMLStyleSheet *sheet = document->styleSheet;
        // The border is given at 72 to the inch and scaled to the sheet's resolution: 2 at 144
        // becomes 4, so an x of 54 is sent as 50. The point is counted from the picture, not from
        // its border.
        int32_t bx = sheet ? element->border * sheet->xResolution / 72 : element->border;
        int32_t by = sheet ? element->border * sheet->yResolution / 72 : element->border;
        std::snprintf(suffix, sizeof suffix, "?%d,%d", x - bx, y - by);
    }
    // The link's length is stored apart, so it bounds the copy; the suffix is empty unless the
    // server handles the map.
    return KeepAnswer(view, href, element->hrefLength, suffix);
}

}  // namespace

// Returns 1 for a known kind even when there is no answer, so callers must look at the result,
// which is cleared first. The document's URL comes straight from the engine, while an element's
// URL is the text kept by KeepAnswer and is replaced by a later query.
int HVIEW_Query(void *handle, void *elementWord, int flags, int kind, void **out) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view || !out) return RC_BAD_ARGUMENT;
    auto *element = static_cast<HTMLElement *>(elementWord);
    *out = nullptr;
    switch (kind) {
    case 1:
        if (flags == 0 || !element) {
            const char *url = nullptr;
            HTML_GetDocumentURL(view->documentObject, &url);
            *out = const_cast<char *>(url);
        } else {
            *out = LinkAnswer(view, element, flags);
        }
        return 1;
    case 2:
        // Without an element the question is about the view itself; an image or frame whose slot
        // has no child gives null.
        if (!element) *out = handle;
        else if (element->type == HTMLElementType::Image && element->image.slot)
            *out = element->image.slot->child;
        else if (element->type == HTMLElementType::Frame && element->frame.slot)
            *out = element->frame.slot->child;
        return 1;
    // This kind is accepted but has no answer.
    case 3:
        return 1;
    default:
        return RC_BAD_ARGUMENT;
    }
}

// This is how a load reaches a view found by name from another one: it goes through the found
// view's own host, with its own handle.
int HVIEW_LoadTarget(void *handle, LoadRequest *load, uint32_t flags, const char *target) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view || !view->host || !view->host->LoadURL) return RC_BAD_ARGUMENT;
    return view->host->LoadURL(view->hostContext, handle, nullptr, load, flags, target, 0);
}

// Takes the view down from the outside in: focus and display, children, widgets, its own memory,
// then the document. The handle is freed as well, so no call may use it afterwards.
int HVIEW_Destroy(void *handle) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view) return RC_BAD_ARGUMENT;
    HVIEW_FocusOut(view, 3);
    // Deactivation hides the children and gives up the window while the host is still reachable.
    if (view->layout.active) HVIEW_Activate(handle, 2);
    // The widgets still made go with the view's own, destroyed below.
    if (view->form) HVIEW_LeaveFormWidgets(view);
    else HVIEW_DestroyFormWidgets(view);
    HVIEW_DestroyChildren(view);
    HVIEW_FreeChildIndex(view);
    HVIEW_DestroyWidgets(view);

    MEM_Free(view->refreshURL);
    MEM_Free(view->refreshTarget);
    // The pointers are cleared because the view is still handed to other calls below, and no
    // refresh may start from freed text.
    view->refreshURL = view->refreshTarget = nullptr;
    view->refreshSeconds = 0;
    MEM_Free(view->gotoPosition);
    MEM_Free(view->queryText);
    MEM_Free(view->modeless);
    // Ending a print goes through the handle, so it must come before the magic is cleared.
    if (view->layout.printContext) HVIEW_PrintEnd(handle, view->layout.printContext);

    // The composer was taken from the document object, so the view leaves it before that object
    // may be freed.
    HTML_DetachView(view->composer, view);
    bool free = (view->createFlags & VIEW_OWNS_DOCUMENT) != 0;
    // A view that does not own its document asks the host, and only an answer of exactly 1 frees
    // it; without such a host the document stays.
    if (!free && view->host && view->host->IsDocumentUnshared)
        free = view->host->IsDocumentUnshared(view->hostContext, view->documentObject) == 1;
    if (free) HTML_FreeDocument(view->documentObject);

    HVIEW_ForgetSelectionOwner(view);
    HVIEW_ForgetLive(view);
    // Cleared last, as the steps above still find the view through its handle and magic.
    view->magic = 0;
    MEM_NoteFreed(MEM_VIEW_HELD_BYTES);
    MEM_Free(view);
    static_cast<HTMLViewHandle *>(handle)->view = nullptr;
    MEM_Free(handle);
    return 1;
}

// A positive reformatMode allows layout at any time; otherwise loadState must have left 0 and 3. A
// new view with mode 0 gives 0, and gives 1 once its state is 1.
int HVIEW_CanLayout(const HTMLView *view) {
    return view->layout.reformatMode > 0 || (view->loadState != 3 && view->loadState != 0);
}

// States 1 and 2 both count as ended; the caller cannot tell them apart from this answer.
int HVIEW_IsLoadFinished(const HTMLView *view) {
    return view->loadState == 1 || view->loadState == 2;
}

// Mode 3 holds just while loading and becomes 2 afterwards. Both are positive, so HVIEW_CanLayout
// answers the same before and after.
void HVIEW_EndLoadReformat(HTMLView *view) {
    if (view->layout.reformatMode == 3) view->layout.reformatMode = 2;
}

// Gives the area without scroll bars, as HVIEW_SetGeometry worked it out; with a null view the
// output is left unwritten.
void HVIEW_GetContentRect(const HTMLView *view, RECT *out) {
    if (view && out) *out = view->layout.contentRect;
}
