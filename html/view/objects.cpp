// Embedded objects: requesting each object slot's child view from the host
// as a "_subview" load, attaching the child that comes back, and hosting
// the children: their sizes, load states and background requests.
#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/engine/boxes.h"
#include "html/engine/composer.h"
#include "html/engine/imagemap.h"
#include "html/engine/options.h"
#include "conductor/blankview.h"
#include "conductor/loadurl.h"
#include "conductor/plan.h"
#include "conductor/viewhost.h"
#include "html/view/imagemap_fetch.h"
#include "html/view/options.h"
#include "html/view/view.h"
#include "include/load_request.h"
#include "runtime/dict.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/url.h"

// What the view keeps about its children. A host names the child, not its
// slot, and a page of many objects would be walked for each call; a layout
// run moves only the boxes on the lines it laid out again, so the children
// are found by the top of the box they were last given.
struct HTMLViewChildren {
    using ByTop = std::multimap<int32_t, HTMLObjectSlot *>;
    std::unordered_map<const void *, HTMLObjectSlot *> slotOf;
    ByTop byTop;
    std::unordered_map<const HTMLObjectSlot *, ByTop::iterator> placedAt;
    std::vector<HTMLObjectSlot *> unplaced;  // attached since the last placing
    std::vector<HTMLObjectSlot *> moved;     // a placing's own list
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    bool placed = false;  // every child was placed at that scroll position
};

// What the view remembers of the pictures it asked for. A page may show one
// picture many times: while the first request for a URL has shown no
// picture yet, the other slots with that URL wait on it instead of asking
// again, and a URL that failed is not asked for again within the document
// unless the user asks for the pictures (Reload makes a new document).
struct HTMLViewFetches {
    struct Waiting {
        HTMLObjectSlot *slot;
        uint32_t flags;  // the load flags its own request would have had
    };
    struct First {
        HTMLObjectSlot *slot;
        std::vector<Waiting> waiting;
    };
    std::unordered_map<std::string, First> first;
    std::unordered_set<std::string> failed;
    // The frames asked for since their views were last made: one whose
    // load was stopped waits for the next view rather than the next layout.
    std::unordered_set<const HTMLObjectSlot *> framesAsked;
};

namespace {

// The requests handed to hosts and not yet given back. A host may call
// AttachObject for a view that has since gone, or for another view of the
// same window: only a request found here is ever read.
std::unordered_set<HTMLObjectRequest *> &LiveRequests() {
    static std::unordered_set<HTMLObjectRequest *> live;
    return live;
}

HTMLView *ContextView(void *context) {
    auto *view = static_cast<HTMLView *>(context);
    return view && view->magic == HTML_VIEW_MAGIC ? view : nullptr;
}

// "Forward": the same slot of the view's own host.
#define FORWARD(slot, ...)                                \
    HTMLView *view = ContextView(context);                \
    if (!view) return RC_BAD_ARGUMENT;                    \
    if (!view->host || !view->host->slot) return RC_FAIL; \
    return view->host->slot(view->hostContext, __VA_ARGS__)

int ForwardContextMenu(void *context, void *child, void *element, intptr_t record, int x, int y,
                       const char *kind, uint32_t flags, int state) {
    FORWARD(ShowContextMenu, child, element, record, x, y, kind, flags, state);
}
int ForwardStatus(void *context, void *child, const char *text) {
    FORWARD(SetStatusText, child, text);
}
int ForwardReserved2(void *context, void *child) { FORWARD(Reserved2, child); }
int ForwardReserved3(void *context, void *child) { FORWARD(Reserved3, child); }
int ForwardIsVisited(void *context, void *child, const char *url) {
    FORWARD(IsVisited, child, url);
}
int ForwardLoadWithArgs(void *context, void *child, LoadRequest *load, intptr_t word,
                        intptr_t reserved, const API_Stream *stream, void *instance) {
    FORWARD(LoadURLWithArgs, child, load, word, reserved, stream, instance);
}
int ForwardIsUnshared(void *context, void *document) { FORWARD(IsDocumentUnshared, document); }
int ForwardReserved15(void *context, void *child) { FORWARD(Reserved15, child); }

int EnumerateForChild(void *context, void *) {
    HTMLView *view = ContextView(context);
    if (!view) return RC_BAD_ARGUMENT;
    return HVIEW_EnumerateChildren(view->handle, nullptr, nullptr);
}

int AnswerMinusOne(void *, void *) { return RC_FAIL; }

bool IsImage(const HTMLElement *element) {
    return element && element->type == HTMLElementType::Image;
}

// A failed image shows its placeholder and ALT text in place of a picture;
// nothing else would paint them now, the page having settled around it.
void ShowFailedImage(HTMLView *view, const HTMLObjectSlot *slot) {
    if (!IsImage(slot->element)) return;
    RECT rect = slot->element->rect;
    RECT_Offset(&rect, -view->layout.scrollX, -view->layout.scrollY);
    if (RECT_Intersect(&rect, &view->layout.contentRect, &rect)) HVIEW_Repaint(view, &rect);
}

// A failed image keeps the box it had while awaited; a layout that stopped
// before it to wait for its size goes on now.
void RelayoutFailedImage(HTMLView *view, const HTMLObjectSlot *slot) {
    if (IsImage(slot->element) && view->layout.layoutStopped && view->layout.reformatMode >= 2)
        HTML_Reformat(&view->layout);
}

// The kind of box the layout gives an image whose slot has this state and
// size: 0 its ALT text's, 1 an empty one, 2 its picture's.
int BoxKind(int32_t state, int32_t height, int32_t width) {
    const bool sized = state == HTML_OBJECT_REQUESTED_SIZED || state >= HTML_OBJECT_ATTACHED_SIZED;
    if (!sized || (state == HTML_OBJECT_FAILED && (height < 1 || width < 1))) return 0;
    if (height < 1 || width < 1) return height == 0 ? 1 : 0;
    return 2;
}

bool FixedBox(const HTMLElement *element) {
    if (element->type == HTMLElementType::Frame) return true;
    const HTMLImageData &image = element->image;
    return (image.height || image.heightPercent) && (image.width || image.widthPercent);
}

// A picture that arrived with a size but could not be decoded shows its
// ALT text as a missing one does: its child draws nothing more, and the box
// becomes the ALT text's unless the page fixed its size.
void ForgetFailedPicture(HTMLView *view, HTMLObjectSlot *slot) {
    if (!IsImage(slot->element) || slot->height < 0 || slot->width < 0) return;
    slot->height = slot->width = -1;
    slot->placed = 0;
    if (FixedBox(slot->element)) return;
    HTML_RewindLayout(HVIEW_Document(view), slot);
    if (view->layout.reformatMode >= 2) HTML_Reformat(&view->layout);
}

// Border of an element in device units of the document's style sheet.
void Border(const HTMLView *view, const HTMLElement *element, int32_t *dx, int32_t *dy) {
    const HTMLDocument *document = HVIEW_Document(view);
    const HTMLStyleSheet *sheet = document ? document->styleSheet : nullptr;
    *dx = sheet ? element->border * sheet->xResolution / 72 : element->border;
    *dy = sheet ? element->border * sheet->yResolution / 72 : element->border;
}

// The URL without its fragment.
std::string WithoutFragment(const char *url) { return URL_WithoutFragment(url); }

const char *DocumentURL(const HTMLView *view) {
    const HTMLDocument *document = HVIEW_Document(view);
    return document && document->url ? document->url : "";
}

// The view hosting this one, when it is an HTML view.
HTMLView *ParentView(const HTMLView *view) {
    return view->host == &HVIEW_ChildHost ? ContextView(view->hostContext) : nullptr;
}

// A page may not make the browser load it into itself again, directly or
// through its ancestors, nor nest views without end.
// Without memory to compare the URLs it refuses too.
bool NestingRefuses(const HTMLView *view, const char *url) {
    try {
        std::string wanted = WithoutFragment(url);
        int depth = 0;
        for (const HTMLView *v = view; v; v = ParentView(v)) {
            if (++depth >= HTML_MAX_VIEW_DEPTH) return true;
            if (wanted == WithoutFragment(DocumentURL(v))) return true;
        }
        return false;
    } catch (const std::bad_alloc &) {
        return true;
    }
}

// The parameters of an element as the load's form fields.
void PackParameters(Dictionary *params, LoadRequest *load) {
    int count = params ? DICT_Count(params) : 0;
    if (count <= 0) return;
    auto **names = static_cast<char **>(MEM_Calloc(count, sizeof(char *)));
    auto **values = static_cast<char **>(MEM_Calloc(count, sizeof(char *)));
    if (!names || !values) {
        MEM_Free(names);
        MEM_Free(values);
        return;
    }
    int n = 0;
    for (int i = 0; i < count; i++) {
        const char *key = nullptr;
        const char *value = nullptr;
        if (DICT_ItemAt(params, i, &key, &value, nullptr) != 0 || !key) continue;
        names[n] = const_cast<char *>(key);
        values[n] = const_cast<char *>(value ? value : "");
        n++;
    }
    load->attr_count = n;
    load->attr_names = names;
    load->attr_values = values;
}

void SettleRefused(HTMLView *view, HTMLObjectSlot *slot) {
    HTML_SetObjectState(slot, HTML_OBJECT_FAILED);
    (void)view;
}

int StartLoad(HTMLView *view, HTMLObjectRequest *request, HTMLObjectSlot *slot, LoadRequest *load,
              uint32_t flags) {
    if (HVIEW_TrackRequest(request) != 1) {
        MEM_Free(request);
        if (slot && slot->state == HTML_OBJECT_REQUESTED)
            HTML_SetObjectState(slot, HTML_OBJECT_FAILED);
        return RC_LOW_MEMORY;
    }
    flags |= HVIEW_ObjectLoadFlags(slot);
    int result =
        view->host->LoadURL(view->hostContext, view->handle, request, load, flags, "_subview", 0);
    // A load that never started gives nothing back: the slot fails.
    if (result < 0 && HVIEW_ReleaseRequest(request) && slot && slot->state == HTML_OBJECT_REQUESTED)
        HTML_SetObjectState(slot, HTML_OBJECT_FAILED);
    return result;
}

void ShareSize(HTMLView *view, HTMLObjectSlot *from) {
    const char *url = HVIEW_ObjectURL(from);
    HTMLDocument *document = HVIEW_Document(view);
    if (!url || !document) return;
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next) {
        if (slot == from || !IsImage(slot->element) ||
            (slot->state != HTML_OBJECT_REQUESTED && slot->state != HTML_OBJECT_ATTACHED))
            continue;
        const char *other = HVIEW_ObjectURL(slot);
        if (!other || std::strcmp(other, url) != 0 || (slot->height > 0 && slot->width > 0))
            continue;
        if (slot->height <= 0) slot->height = from->height;
        if (slot->width <= 0) slot->width = from->width;
        HTML_SetObjectState(slot, slot->state == HTML_OBJECT_REQUESTED
                                      ? HTML_OBJECT_REQUESTED_SIZED
                                      : HTML_OBJECT_ATTACHED_SIZED);
        HTML_RewindLayout(document, slot);
    }
}

// The slot waits to be asked for again: the next data block looks at it.
void Unsettle(HTMLView *view) {
    view->requestedThrough = nullptr;
    view->requestResets++;
}

// Remembers a newly attached child for the next mode given; when the list
// cannot grow, the mode is handed on at once.
void NoteModeless(HTMLView *view, HTMLObjectSlot *slot) {
    if (view->modelessCount == view->modelessSize) {
        const int32_t size = view->modelessSize ? view->modelessSize * 2 : 16;
        auto *grown = static_cast<HTMLObjectSlot **>(
            MEM_Realloc(view->modeless, size * sizeof(HTMLObjectSlot *)));
        if (!grown) {
            if (slot->childView->SetMode) slot->childView->SetMode(slot->child, view->mode);
            return;
        }
        view->modeless = grown;
        view->modelessSize = size;
    }
    view->modeless[view->modelessCount++] = slot;
}

// Drops the index: without it children are found by walking the object
// list, and the next placing gives every child its box.
void ForsakeChildren(HTMLView *view) {
    delete view->children;
    view->children = nullptr;
}

// The view's index of its children, made (from the object list) when there
// is none; NULL when memory is short.
HTMLViewChildren *Children(HTMLView *view) {
    if (view->children) return view->children;
    HTMLDocument *document = HVIEW_Document(view);
    view->children = new (std::nothrow) HTMLViewChildren;
    if (!view->children || !document) return view->children;
    try {
        for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next)
            if (slot->child) view->children->slotOf[slot->child] = slot;
    } catch (const std::bad_alloc &) {
        ForsakeChildren(view);
    }
    return view->children;
}

// The slot has just been given its child.
void NoteChild(HTMLView *view, HTMLObjectSlot *slot) {
    HTMLViewChildren *children = Children(view);
    if (!children) return;
    try {
        children->slotOf[slot->child] = slot;
        children->unplaced.push_back(slot);
    } catch (const std::bad_alloc &) {
        ForsakeChildren(view);
    }
}

// The slot's child is about to go.
void ForgetChild(HTMLView *view, HTMLObjectSlot *slot) {
    if (view->children && slot->child) view->children->slotOf.erase(slot->child);
}

// Gives the slot's child its box at the view's scroll position, and notes
// where that was.
void PlaceChild(HTMLView *view, const HTMLDocument *document, HTMLObjectSlot *slot) {
    if (!slot->child || !slot->childView || !slot->childView->SetGeometry) return;
    RECT rect;
    if (slot->element) {
        rect = slot->element->rect;
    } else if (document->background) {
        rect = RECT{0, document->background->width, 0, document->background->height};
    } else {
        return;
    }
    // A box not laid out yet is empty: its child is placed again each run
    // until its line is laid out.
    const bool laid = rect.right > rect.left && rect.bottom > rect.top;
    const int32_t top = laid ? rect.top : INT_MAX;
    RECT_Offset(&rect, -view->layout.scrollX, -view->layout.scrollY);
    // A frame's pane is its whole rectangle, as its frameset's layout gave
    // it: the borders between panes are the frameset's own. An object's
    // border is drawn around its child.
    const bool frame = slot->element && slot->element->type == HTMLElementType::Frame;
    if (slot->element && !frame) {
        int32_t dx, dy;
        Border(view, slot->element, &dx, &dy);
        RECT_Inset(&rect, dx, dy);
    }
    slot->childView->SetGeometry(slot->child, &rect, &rect, frame ? 2 : 1);
    HTMLViewChildren *children = view->children;
    if (!children || !slot->element) return;
    try {
        auto at = children->placedAt.find(slot);
        if (at != children->placedAt.end()) {
            if (at->second->first == top) return;
            children->byTop.erase(at->second);
            at->second = children->byTop.emplace(top, slot);
        } else {
            children->placedAt.emplace(slot, children->byTop.emplace(top, slot));
        }
    } catch (const std::bad_alloc &) {
        // Not noted: the next placing gives every child its box.
        children->placed = false;
    }
}

// A frame whose pane has no room shows nothing. It gets its widgets once a
// layout gives it room: a page of thousands of frames has thousands of
// panes without room, and widgets for each would only slow the window.
bool NoRoom(const HTMLObjectSlot *slot) {
    const HTMLElement *element = slot->element;
    if (!element || element->type != HTMLElementType::Frame) return false;
    return element->rect.right <= element->rect.left || element->rect.bottom <= element->rect.top;
}

void ClearSlot(HTMLView *view, HTMLObjectSlot *slot) {
    ForgetChild(view, slot);
    if (view->fetches) view->fetches->framesAsked.erase(slot);
    slot->child = nullptr;
    slot->childView = nullptr;
    HTML_SetObjectState(slot, HTML_OBJECT_UNREQUESTED);
    slot->placed = 0;
    slot->hostValue = 0;
    slot->printState = nullptr;
}

// The URL a picture is asked for by; NULL for frames and the background,
// which are asked for by themselves.
const char *PictureURL(const HTMLObjectSlot *slot) {
    const char *url = HVIEW_ObjectURL(slot);
    return IsImage(slot->element) && url && *url ? url : nullptr;
}

// What the fetches remember a slot's request by: its URL, apart for the
// places that take only a picture, where a page that came for an inline
// frame of the same URL fails.
std::string FetchKey(const HTMLObjectSlot *slot, const char *url) {
    return (HVIEW_ObjectLoadFlags(slot) & VIEW_LOAD_PICTURE ? "picture " : "object ") +
           std::string(url);
}

// Notes that the frame is asked for; false when it was before and its
// load was stopped since: it waits for the next view.
bool NoteFrameAsked(HTMLView *view, const HTMLObjectSlot *slot) {
    if (!view->fetches) view->fetches = new (std::nothrow) HTMLViewFetches;
    if (!view->fetches) return true;
    try {
        return view->fetches->framesAsked.insert(slot).second;
    } catch (const std::bad_alloc &) {
        return true;
    }
}

// Asks the host for the slot's object.
void IssueRequest(HTMLView *view, HTMLObjectSlot *slot, uint32_t flags) {
    HTMLElement *element = slot->element;
    auto *request = static_cast<HTMLObjectRequest *>(MEM_Calloc(1, sizeof(HTMLObjectRequest)));
    if (!request) {
        // Skipped: it is asked for again with the next data block.
        if (slot->state == HTML_OBJECT_REQUESTED || slot->state == HTML_OBJECT_REQUESTED_SIZED)
            HTML_SetObjectState(slot, HTML_OBJECT_UNREQUESTED);
        return;
    }
    request->kind = 0;
    request->slot = slot;
    request->inner = slot;
    request->owner = view;
    view->loadState = 3;
    // One whose size another slot gave it keeps that.
    if (slot->state != HTML_OBJECT_REQUESTED_SIZED)
        HTML_SetObjectState(slot, HTML_OBJECT_REQUESTED);

    LoadRequest load = {};
    load.url = HVIEW_ObjectURL(slot);
    ObjectInfo info = {slot->codeBase, slot->classId, slot->codeType, slot->type, slot->url};
    if (IsImage(element)) {
        PackParameters(element->image.params, &load);
        if (slot->codeBase || slot->classId || slot->codeType || slot->type) load.extra = &info;
    } else if (element && element->type == HTMLElementType::Frame) {
        PackParameters(element->frame.attributes, &load);
    }
    StartLoad(view, request, slot, &load, flags);
    MEM_Free(load.attr_names);
    MEM_Free(load.attr_values);
}

// What becomes of a slot about to ask for its picture.
enum class Fetch { Ask, Wait, Failed };

void SettleFirst(HTMLView *view, HTMLObjectSlot *slot, bool ended = false);

// Whether the slot asks now (and is the first for its URL), waits on the
// first request for its URL, or fails as that URL did. `force` is the
// user asking for the pictures: a failed URL is asked for again.
Fetch DecideFetch(HTMLView *view, HTMLObjectSlot *slot, int force, uint32_t flags) {
    const char *url = PictureURL(slot);
    if (!url) return Fetch::Ask;
    if (!view->fetches) view->fetches = new (std::nothrow) HTMLViewFetches;
    HTMLViewFetches *fetches = view->fetches;
    if (!fetches) return Fetch::Ask;
    try {
        const std::string key = FetchKey(slot, url);
        auto at = fetches->first.find(key);
        // A first whose outcome came unnoticed hands it on now.
        if (at != fetches->first.end() && at->second.slot != slot &&
            at->second.slot->state != HTML_OBJECT_REQUESTED &&
            at->second.slot->state != HTML_OBJECT_ATTACHED) {
            SettleFirst(view, at->second.slot);
            at = fetches->first.find(key);
        }
        if (fetches->failed.count(key)) {
            if (!force) return Fetch::Failed;
            fetches->failed.erase(key);
        }
        if (at != fetches->first.end() && at->second.slot != slot) {
            at->second.waiting.push_back({slot, flags});
            return Fetch::Wait;
        }
        if (at == fetches->first.end())
            fetches->first.emplace(key, HTMLViewFetches::First{slot, {}});
    } catch (const std::bad_alloc &) {
        // Unremembered, it is asked for as every slot once was.
    }
    return Fetch::Ask;
}

// The slot may be the first request for its URL and may just have shown
// what came of it: a picture (a size or its end), a failure, or a stop. The
// slots that waited on it follow: they ask now (and find the picture
// fetched), fail with it, or wait to be asked for again. `ended` is its
// child saying it ended complete: even without a size (a document, as an
// inline frame shows) it showed something, unless it is the conductor's
// blank stand-in for what could not be shown.
void SettleFirst(HTMLView *view, HTMLObjectSlot *slot, bool ended) {
    HTMLViewFetches *fetches = view->fetches;
    const char *url = slot ? PictureURL(slot) : nullptr;
    if (!fetches || !url) return;
    enum { ASK, FAIL, RESET } outcome;
    const int32_t state = slot->state;
    const bool picture =
        (state == HTML_OBJECT_REQUESTED_SIZED || state == HTML_OBJECT_ATTACHED_SIZED) &&
        slot->height > 0 && slot->width > 0;
    if (ended && slot->childView != &BLANK_ViewApi) outcome = ASK;
    else if (state == HTML_OBJECT_FAILED) outcome = FAIL;
    else if (state == HTML_OBJECT_UNREQUESTED || state == HTML_OBJECT_FORCED_ONLY) outcome = RESET;
    else if (state >= HTML_OBJECT_PARTIAL || picture) outcome = ASK;
    else return;
    std::vector<HTMLViewFetches::Waiting> waiting;
    try {
        const std::string key = FetchKey(slot, url);
        auto at = fetches->first.find(key);
        if (at == fetches->first.end() || at->second.slot != slot) return;
        waiting.swap(at->second.waiting);
        fetches->first.erase(at);
        if (outcome == FAIL) fetches->failed.insert(key);
    } catch (const std::bad_alloc &) {
        // A failure not remembered is asked for again by a later slot.
    }
    HTMLObjectSlot *failed = nullptr;
    for (const HTMLViewFetches::Waiting &w : waiting) {
        // One that went back to waiting since (its view hid) is done with.
        if (w.slot->state != HTML_OBJECT_REQUESTED && w.slot->state != HTML_OBJECT_REQUESTED_SIZED)
            continue;
        if (outcome == ASK) {
            IssueRequest(view, w.slot, w.flags);
        } else if (outcome == FAIL) {
            HTML_SetObjectState(w.slot, HTML_OBJECT_FAILED);
            ShowFailedImage(view, w.slot);
            failed = w.slot;
        } else {
            HTML_SetObjectState(w.slot, HTML_OBJECT_UNREQUESTED);
            Unsettle(view);
        }
    }
    if (failed) RelayoutFailedImage(view, failed);
}

}  // namespace

const ViewHost HVIEW_ChildHost = {
    ForwardContextMenu,   ForwardStatus,        ForwardReserved2,
    ForwardReserved3,     ForwardIsVisited,     HVIEW_ChildLoad,
    EnumerateForChild,    ForwardLoadWithArgs,  HVIEW_ChildSize,
    AnswerMinusOne,       AnswerMinusOne,       HVIEW_ChildSetValue,
    HVIEW_ChildTakeFocus, HVIEW_ChildFocusMove, ForwardIsUnshared,
    ForwardReserved15,    AnswerMinusOne,       HVIEW_ChildRequestBackground,
    HVIEW_ChildLoadState,
};

int HVIEW_TrackRequest(HTMLObjectRequest *request) {
    try {
        LiveRequests().insert(request);
        return 1;
    } catch (const std::bad_alloc &) {
        return RC_LOW_MEMORY;
    }
}

// Frees a request still held; 1 when it was, 0 when it had been given back.
int HVIEW_ReleaseRequest(HTMLObjectRequest *request) {
    if (!LiveRequests().erase(request)) return 0;
    MEM_Free(request);
    return 1;
}

void HVIEW_ForgetRequests(HTMLView *view) {
    auto &live = LiveRequests();
    for (auto it = live.begin(); it != live.end();) {
        if ((*it)->owner == view) {
            MEM_Free(*it);
            it = live.erase(it);
        } else {
            ++it;
        }
    }
}

const char *HVIEW_ObjectURL(const HTMLObjectSlot *slot) {
    if (!slot) return nullptr;
    return slot->classId && *slot->classId ? slot->classId : slot->url;
}

uint32_t HVIEW_ObjectLoadFlags(const HTMLObjectSlot *slot) {
    const HTMLElement *element = slot ? slot->element : nullptr;
    return IsImage(element) && (element->image.state & (HTML_IMAGE_PICTURE | HTML_IMAGE_INPUT))
               ? uint32_t{VIEW_LOAD_PICTURE}
               : 0u;
}

HTMLObjectSlot *HVIEW_FindChildSlot(HTMLView *view, void *child) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !child) return nullptr;
    if (view->children) {
        auto found = view->children->slotOf.find(child);
        return found != view->children->slotOf.end() ? found->second : nullptr;
    }
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next)
        if (slot->child == child) return slot;
    return nullptr;
}

HTMLElement *HVIEW_FindChildElement(HTMLView *view, void *child) {
    HTMLObjectSlot *slot = HVIEW_FindChildSlot(view, child);
    return slot ? slot->element : nullptr;
}

int HVIEW_RequestObject(HTMLView *view, HTMLObjectSlot *slot, int force) {
    if (!view || !slot || !view->host || !view->host->LoadURL) return 1;
    const int32_t state = slot->state;
    if (state != HTML_OBJECT_UNREQUESTED &&
        !(force && (state == HTML_OBJECT_FORCED_ONLY || state == HTML_OBJECT_FAILED ||
                    state == HTML_OBJECT_PARTIAL)))
        return 1;
    HTMLElement *element = slot->element;
    const char *url = HVIEW_ObjectURL(slot);
    const bool allowed = url && *url && CD_AutomaticLoadAllowed(DocumentURL(view), url);

    if (IsImage(element) && (element->flags & HTML_FLAG_USEMAP) && element->image.map &&
        element->image.map->state == HTML_MAP_UNDEFINED &&
        CD_AutomaticLoadAllowed(DocumentURL(view), HTML_MapKey(element->image.map)))
        HTML_FetchExternalMap(view->host, view->hostContext, view->handle, view->documentObject,
                              element);
    if (IsImage(element) && !force && !HTML_Options.autoLoadImages) return 1;
    // A frame is asked for once the frameset's layout gave it a pane: a
    // frameset of more frames than the window can show gets no views, nor
    // loads, for the frames it cuts.
    if (NoRoom(slot)) return 1;
    if (element && element->type == HTMLElementType::Frame && !NoteFrameAsked(view, slot)) return 1;
    if (IsImage(element) && (element->image.state & HTML_IMAGE_OPEN_OBJECT)) return 1;
    if (!allowed || NestingRefuses(view, url)) {
        SettleRefused(view, slot);
        return 1;
    }

    const uint32_t flags = state == HTML_OBJECT_PARTIAL ? 4 : 0;
    switch (DecideFetch(view, slot, force, flags)) {
    case Fetch::Failed:
        // Laid out and painted with its ALT text like the slot that failed.
        HTML_SetObjectState(slot, HTML_OBJECT_FAILED);
        return 1;
    case Fetch::Wait:
        view->loadState = 3;
        HTML_SetObjectState(slot, HTML_OBJECT_REQUESTED);
        return 1;
    case Fetch::Ask:
        break;
    }
    IssueRequest(view, slot, flags);
    // A load that failed or came at once has told its outcome already.
    SettleFirst(view, slot);
    return 1;
}

int HVIEW_RequestObjects(HTMLView *view, int force) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !view->host) return 1;
    view->layout.requestingObjects = 1;
    // Without force only the slots after the settled run can need a request.
    HTMLObjectSlot *through = force ? nullptr : view->requestedThrough;
    const uint32_t resets = view->requestResets;
    bool settled = true;
    for (HTMLObjectSlot *slot = through ? through->next : document->objects; slot;
         slot = slot->next) {
        HVIEW_RequestObject(view, slot, force);
        // A frame waiting for a pane is asked for after the frameset's
        // layout, by HVIEW_RequestFrames.
        settled = settled && (slot->state != HTML_OBJECT_UNREQUESTED || NoRoom(slot)) &&
                  view->requestResets == resets;
        if (settled) view->requestedThrough = slot;
    }
    view->layout.requestingObjects = 0;
    if (view->layout.reformatMode > 0) HTML_Reformat(&view->layout);
    HVIEW_RequestFrames(view);
    return 1;
}

void HVIEW_RequestFrames(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    // Frames are asked for as the layout gives them panes, while their
    // frameset still arrives too: it is cut from its first layout on.
    if (!document || !document->isFrameset || !view->host || view->layout.requestingObjects) return;
    // While it arrives, its frames are walked again only after a layout of
    // it: not at every block of its data.
    const bool walkedSinceLayout =
        view->framesWalked && view->framesWalkedAtLayout == document->framesetLayouts;
    if (document->framesetStack && walkedSinceLayout) return;
    view->framesWalked = 1;
    view->framesWalkedAtLayout = document->framesetLayouts;
    bool asked = false;
    view->layout.requestingObjects = 1;
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next) {
        if (slot->state != HTML_OBJECT_UNREQUESTED || !slot->element ||
            slot->element->type != HTMLElementType::Frame || NoRoom(slot))
            continue;
        HVIEW_RequestObject(view, slot, 0);
        asked = true;
    }
    view->layout.requestingObjects = 0;
    // Those that came at once are placed.
    if (asked && view->layout.reformatMode > 0) HTML_Reformat(&view->layout);
    // The layout decided the cut for the size shown, while the frameset
    // arrives too: the note says what it is now.
    HVIEW_TellCut(view);
}

namespace {

// The window whose views hold the view: the host of its outermost view.
Plan *WindowOf(HTMLView *view) {
    HTMLView *top = view;
    while (HTMLView *parent = ParentView(top)) top = parent;
    return top->host == &CD_WindowViewHost ? static_cast<Plan *>(top->hostContext) : nullptr;
}

// A check of what a view's page lost to the window's bounds (frames
// without a pane, controls without a widget), made while its window is
// idle.
struct CutCheck {
    HTMLView *view;
    int waited;  // turns waited for the window's loads to end
};

// What the frameset's layout cut, in the words of the note; false while
// nothing is laid out yet.
bool FramesetCut(HTMLDocument *document, int32_t *shown, int32_t *frames, char *text, size_t size) {
    *shown = *frames = 0;
    bool laidOut = false;
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next) {
        const HTMLElement *element = slot->element;
        if (!element || element->type != HTMLElementType::Frame) continue;
        const HTMLElement *frameset = element->frame.beginFrameset;
        laidOut = laidOut || (frameset && frameset->rect.right > frameset->rect.left);
        ++*frames;
        if (!NoRoom(slot)) ++*shown;
    }
    std::snprintf(text, size, MSG_GetString(MSG_FRAMESET_CUT), static_cast<int>(*shown),
                  static_cast<int>(*frames));
    return laidOut;
}

void TellCutNow(XtPointer client, XtIntervalId *) {
    auto *check = static_cast<CutCheck *>(client);
    HTMLView *view = HVIEW_LiveView(check->view, nullptr);
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !view->host || !view->host->SetStatusText) {
        if (view) view->cutCheckWaiting = 0;
        delete check;
        return;
    }
    char text[160];
    int32_t frames = 0, shown = 0;
    // The status line shows a load's progress over anything said before it
    // ends: the last of the frames' loads is still being taken down. The
    // page says at once what its frameset's layout cut, while it arrives.
    Plan *window = WindowOf(view);
    if (window && window->pending && DLIST_Count(window->pending) > 0 && check->waited < 100 &&
        HTML_Display && HTML_Display->app_context) {
        // Told once a check: the last turn tells what the layouts since cut.
        if (document->isFrameset && check->waited == 0 &&
            FramesetCut(document, &shown, &frames, text, sizeof text)) {
            if (shown < frames) HVIEW_ShowCutNote(view, text);
            else HVIEW_HideCutNote(view);
        }
        check->waited++;
        XtAppAddTimeOut(HTML_Display->app_context, 20, TellCutNow, check);
        return;
    }
    delete check;
    view->cutCheckWaiting = 0;
    if (!document->isFrameset) {
        if (!view->controlsRefused) return;
        view->controlsRefused = 0;
        int32_t shown = 0, controls = 0;
        HVIEW_CountControls(view, &shown, &controls);
        if (shown == controls) return;
        std::snprintf(text, sizeof text, MSG_GetString(MSG_FORM_CUT), static_cast<int>(shown),
                      static_cast<int>(controls));
        view->host->SetStatusText(view->hostContext, view->handle, text);
        // The status line's text goes with the next scroll: the page keeps
        // saying it.
        HVIEW_ShowCutNote(view, text);
        return;
    }
    if (!FramesetCut(document, &shown, &frames, text, sizeof text)) return;
    // A window grown to show every frame no longer says it cuts them: what
    // the status line said of the cut goes with the note, though the note
    // went already while the frames given a pane loaded.
    if (shown == frames) {
        if (view->cutStatusSaid) view->host->SetStatusText(view->hostContext, view->handle, "");
        view->cutStatusSaid = 0;
        HVIEW_HideCutNote(view);
        return;
    }
    view->host->SetStatusText(view->hostContext, view->handle, text);
    view->cutStatusSaid = 1;
    HVIEW_ShowCutNote(view, text);
}

}  // namespace

void HVIEW_TellCut(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || (!document->isFrameset && !document->controls)) return;
    // The check waiting counts what is cut when its turn comes.
    if (view->cutCheckWaiting) return;
    auto *check = new (std::nothrow) CutCheck{view, 0};
    if (!check) return;
    view->cutCheckWaiting = 1;
    if (HTML_Display && HTML_Display->app_context)
        XtAppAddTimeOut(HTML_Display->app_context, 0, TellCutNow, check);
    else TellCutNow(check, nullptr);
}

int HVIEW_ObjectsPending(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document) return RC_FAIL;
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next) {
        // A frame the frameset cut can never be loaded.
        if (slot->state == HTML_OBJECT_UNREQUESTED && NoRoom(slot)) continue;
        if (slot->state == HTML_OBJECT_UNREQUESTED || slot->state == HTML_OBJECT_FORCED_ONLY ||
            slot->state == HTML_OBJECT_FAILED || slot->state == HTML_OBJECT_PARTIAL)
            return 1;
        if (slot->child && slot->childView && slot->childView->QueryCommand &&
            slot->childView->QueryCommand(slot->child, VIEW_CMD_LOAD_IMAGES, nullptr) == 1)
            return 1;
    }
    return 0;
}

int HVIEW_LoadImages(HTMLView *view, HTMLElement *element) {
    int pending = HVIEW_ObjectsPending(view);
    if (pending != 1) return pending;
    HVIEW_EndLoadReformat(view);
    if (element &&
        (element->type == HTMLElementType::Image || element->type == HTMLElementType::Frame)) {
        HTMLObjectSlot *slot =
            element->type == HTMLElementType::Image ? element->image.slot : element->frame.slot;
        HVIEW_RequestObject(view, slot, 1);
        return 1;
    }
    HTMLDocument *document = HVIEW_Document(view);
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next)
        if (slot->child && slot->childView && slot->childView->DoCommand)
            slot->childView->DoCommand(slot->child, VIEW_CMD_LOAD_IMAGES, nullptr);
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next)
        HVIEW_RequestObject(view, slot, 1);
    return 1;
}

int HVIEW_AttachObject(void *handle, void *child, const API_View *api, void *requestWord,
                       int status) {
    HTMLView *view = HVIEW_FromHandle(handle);
    auto *request = static_cast<HTMLObjectRequest *>(requestWord);
    const bool known = request && LiveRequests().count(request) && view && request->owner == view;
    if (!known || !request->slot || ((status == 1 || status == 4) && (!child || !api))) {
        // Nothing here will show it.
        if (child && api && api->Destroy && (status == 1 || status == 4)) api->Destroy(child);
        return RC_BAD_ARGUMENT;
    }
    HTMLObjectSlot *slot = request->slot;
    int result = 1;
    if (request->kind == 1) {
        if (slot->child && slot->childView && slot->childView->AttachObject) {
            result = slot->childView->AttachObject(slot->child, child, api, request->inner, status);
        } else {
            if (child && api && api->Destroy && (status == 1 || status == 4)) api->Destroy(child);
            result = RC_BAD_ARGUMENT;
        }
    } else if (status != 1 && status != 4) {
        HTML_SetObjectState(slot,
                            status == RC_ABORTED ? HTML_OBJECT_UNREQUESTED : HTML_OBJECT_FAILED);
        if (slot->state == HTML_OBJECT_UNREQUESTED) Unsettle(view);
        if (slot->state == HTML_OBJECT_FAILED) {
            RelayoutFailedImage(view, slot);
            ShowFailedImage(view, slot);
        }
        SettleFirst(view, slot);
        HVIEW_CheckLoadDone(view);
    } else {
        ForgetChild(view, slot);
        if (slot->child && slot->childView && slot->childView->Destroy) {
            int destroyed = slot->childView->Destroy(slot->child);
            slot->child = nullptr;
            if (destroyed != 1) {
                if (status != 4) HVIEW_ReleaseRequest(request);
                return destroyed;
            }
        }
        slot->child = child;
        slot->childView = api;
        slot->hostValue = 0;
        NoteChild(view, slot);
        if (slot->state == HTML_OBJECT_REQUESTED_SIZED) {
            HTML_SetObjectState(slot, HTML_OBJECT_ATTACHED_SIZED);
        } else {
            HTML_SetObjectState(slot, HTML_OBJECT_ATTACHED);
            slot->placed = 0;
            slot->height = 0;
            slot->width = 0;
        }
        NoteModeless(view, slot);
        HVIEW_SetChildParent(view, slot, view->window);
        if (api->SetHost) api->SetHost(child, view, &HVIEW_ChildHost);
        // A size shared before the child came is a picture.
        SettleFirst(view, slot);
    }
    if (status != 4) HVIEW_ReleaseRequest(request);
    return result;
}

int HVIEW_EnumerateChildren(void *handle, ViewChildCallback callback, void *user) {
    HTMLView *view = HVIEW_FromHandle(handle);
    HTMLDocument *document = HVIEW_Document(view);
    if (!document) return 0;
    int calls = 0;
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next) {
        if (!slot->child) continue;
        ViewChildEntry entry = {};
        entry.child = slot->child;
        entry.api = slot->childView;
        const HTMLElement *element = slot->element;
        if (element && element->type == HTMLElementType::Frame && element->frame.nameLength > 0)
            entry.name = HTML_TextAt(document, element->frame.nameOffset);
        entry.id = slot->id;
        calls++;
        if (!callback || callback(user, &entry) != 1) break;
    }
    return calls;
}

void HVIEW_PlaceChildViews(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document) return;
    HTMLViewChildren *children = view->children;
    if (children) {
        children->byTop.clear();
        children->placedAt.clear();
        children->unplaced.clear();
        children->placed = true;
        children->scrollX = view->layout.scrollX;
        children->scrollY = view->layout.scrollY;
    }
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next)
        PlaceChild(view, document, slot);
}

void HVIEW_PlaceMovedChildViews(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    HTMLViewChildren *children = view->children;
    if (!document || !children || !children->placed || view->layout.movedFrom == INT_MIN ||
        children->scrollX != view->layout.scrollX || children->scrollY != view->layout.scrollY) {
        HVIEW_PlaceChildViews(view);
        return;
    }
    std::vector<HTMLObjectSlot *> &moved = children->moved;
    moved.clear();
    try {
        for (auto at = children->byTop.lower_bound(view->layout.movedFrom);
             at != children->byTop.end(); ++at)
            moved.push_back(at->second);
        moved.insert(moved.end(), children->unplaced.begin(), children->unplaced.end());
    } catch (const std::bad_alloc &) {
        HVIEW_PlaceChildViews(view);
        return;
    }
    children->unplaced.clear();
    for (HTMLObjectSlot *slot : moved) PlaceChild(view, document, slot);
    // The background's box is its picture's size, which no line holds.
    if (document->background && document->background->slot)
        PlaceChild(view, document, document->background->slot);
}

void HVIEW_SetChildParent(HTMLView *view, HTMLObjectSlot *slot, void *parent) {
    if (!view || !slot || !slot->child || !slot->childView || !slot->childView->SetParent) return;
    const HTMLElement *element = slot->element;
    if (!element) slot->childView->SetParent(slot->child, parent, 3, 3, 2);
    else if (element->type == HTMLElementType::Frame)
        slot->childView->SetParent(slot->child, parent, 1, 2, element->frame.scrolling);
    else slot->childView->SetParent(slot->child, parent, 2, 1, element->image.scrolling);
}

void HVIEW_ActivateChildren(HTMLView *view, int value) {
    HTMLDocument *document = HVIEW_Document(view);
    for (HTMLObjectSlot *slot = document ? document->objects : nullptr; slot; slot = slot->next) {
        if (!slot->placed) continue;
        if (value == 1) {
            HVIEW_ActivatePlacedChild(slot);
            continue;
        }
        if (!slot->child || !slot->childView || !slot->childView->Activate) continue;
        int answer = slot->childView->Activate(slot->child, value);
        if (value == 2 && answer == 0) {
            if (slot->childView->Destroy) slot->childView->Destroy(slot->child);
            ClearSlot(view, slot);
            Unsettle(view);
            SettleFirst(view, slot);
        }
    }
}

void HVIEW_ActivatePlacedChild(HTMLObjectSlot *slot) {
    if (!slot || !slot->child || !slot->childView || !slot->childView->Activate) return;
    if (NoRoom(slot)) {
        slot->placed = 0;
        return;
    }
    slot->childView->Activate(slot->child, 1);
}

void HVIEW_DestroyChildren(HTMLView *view) {
    HVIEW_ForgetRequests(view);
    HTMLDocument *document = HVIEW_Document(view);
    for (HTMLObjectSlot *slot = document ? document->objects : nullptr; slot; slot = slot->next) {
        if (!slot->child) continue;
        void *child = slot->child;
        const API_View *api = slot->childView;
        ClearSlot(view, slot);
        if (api && api->Destroy) api->Destroy(child);
    }
    // A slot whose request was in flight is asked for again by the next view.
    for (HTMLObjectSlot *slot = document ? document->objects : nullptr; slot; slot = slot->next)
        if (slot->state >= HTML_OBJECT_REQUESTED && slot->state <= HTML_OBJECT_ATTACHED_SIZED)
            HTML_SetObjectState(slot, HTML_OBJECT_UNREQUESTED);
    // Those that waited on a first request are asked for again with it.
    if (view->fetches) {
        view->fetches->first.clear();
        view->fetches->framesAsked.clear();
    }
    Unsettle(view);
    view->modelessCount = 0;
}

void HVIEW_FreeChildIndex(HTMLView *view) {
    ForsakeChildren(view);
    delete view->fetches;
    view->fetches = nullptr;
}

namespace {

int ChildSize(HTMLView *view, HTMLObjectSlot *slot, int height, int width) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!slot->element) {
        if (!document->background) return RC_FAIL;
        document->background->height = static_cast<int16_t>(height < -32768  ? -32768
                                                            : height > 32767 ? 32767
                                                                             : height);
        document->background->width = static_cast<int16_t>(width < -32768  ? -32768
                                                           : width > 32767 ? 32767
                                                                           : width);
        return 1;
    }
    const int boxBefore = BoxKind(slot->state, slot->height, slot->width);
    if (slot->state < HTML_OBJECT_ATTACHED_SIZED)
        HTML_SetObjectState(slot, HTML_OBJECT_ATTACHED_SIZED);
    else if (slot->state > HTML_OBJECT_ATTACHED_SIZED && slot->height == height &&
             slot->width == width)
        return 1;
    if (height < 0 || width < 0) slot->height = slot->width = -1;
    else if (height == 0 || width == 0) slot->height = slot->width = 0;
    else {
        slot->height = height;
        slot->width = width;
    }

    HTMLElement *element = slot->element;
    int32_t dx, dy;
    Border(view, element, &dx, &dy);
    const RECT &rect = element->rect;
    const bool sameBox = rect.bottom - rect.top - 2 * dy == slot->height &&
                         rect.right - rect.left - 2 * dx == slot->width;
    // A report without a size (a failed load's blank view) leaves the ALT
    // text's box as it was: nothing moves, nothing is laid out again.
    const bool altBoxKept = boxBefore == 0 && BoxKind(slot->state, slot->height, slot->width) == 0;
    if (FixedBox(element) || sameBox || altBoxKept) {
        const bool empty = rect.right <= rect.left || rect.bottom <= rect.top;
        if (!slot->placed && !empty && view->layout.reformatMode > 0) {
            slot->placed = 1;
            HTML_PlaceObjectView(&view->layout, element, slot, 2);
            if (view->layout.active && slot->childView->Activate)
                slot->childView->Activate(slot->child, 1);
        }
        return 1;
    }
    HTML_RewindLayout(document, slot);
    ShareSize(view, slot);
    if (view->layout.reformatMode >= 2) HTML_Reformat(&view->layout);
    return 1;
}

}  // namespace

int HVIEW_ChildSize(void *context, void *child, int height, int width) {
    HTMLView *view = ContextView(context);
    if (!view) return RC_BAD_ARGUMENT;
    HTMLObjectSlot *slot = HVIEW_FindChildSlot(view, child);
    if (!slot) return RC_FAIL;
    const int result = ChildSize(view, slot, height, width);
    // A first request that shows a picture lets those waiting on it ask.
    SettleFirst(view, slot);
    return result;
}

int HVIEW_ChildSetValue(void *context, void *child, void *value) {
    HTMLView *view = ContextView(context);
    HTMLObjectSlot *slot = view ? HVIEW_FindChildSlot(view, child) : nullptr;
    if (!slot) return RC_FAIL;
    slot->hostValue = value ? 1 : 0;
    return 1;
}

int HVIEW_ChildRequestBackground(void *context, void *, intptr_t word, const RECT *rect) {
    HTMLView *view = ContextView(context);
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !rect) return RC_FAIL;
    if (!document->background) {
        HVIEW_FillBackground(view, rect);
        return RC_FAIL;
    }
    HTMLObjectSlot *slot = document->background->slot;
    if (!slot || !slot->child || !slot->childView || !slot->childView->Redraw) return RC_FAIL;
    slot->childView->Redraw(slot->child, word, rect, &HTML_Options.backgroundColor);
    return 1;
}

int HVIEW_ChildLoadState(void *context, void *child, int result) {
    HTMLView *view = ContextView(context);
    HTMLDocument *document = HVIEW_Document(view);
    if (!document) return RC_BAD_ARGUMENT;
    HTMLObjectSlot *slot = HVIEW_FindChildSlot(view, child);
    if (!slot) return RC_FAIL;
    if (result != 1 && result != 2 && result != RC_FAIL) return RC_FAIL;
    int32_t state = result == 1   ? HTML_OBJECT_COMPLETE
                    : result == 2 ? HTML_OBJECT_PARTIAL
                                  : HTML_OBJECT_FAILED;
    if (!slot->element) {
        // The background settles like any object, so that loading can end.
        HTML_SetObjectState(slot, state);
        if (result == 1 && view->layout.reformatMode > 0) {
            slot->placed = 1;
            if (view->layout.active) {
                if (slot->childView->Activate) slot->childView->Activate(slot->child, 1);
                HVIEW_Repaint(view, &view->layout.contentRect);
            }
        }
        HVIEW_CheckLoadDone(view);
        return 1;
    }
    // An image whose child ends without ever having had a size shows nothing
    // (a failed load gets the conductor's blank view): it failed.
    if (state == HTML_OBJECT_COMPLETE && IsImage(slot->element) &&
        (slot->height < 0 || slot->width < 0))
        state = HTML_OBJECT_FAILED;
    HTML_SetObjectState(slot, state);
    if (result == 1 && IsImage(slot->element) && slot->placed &&
        !HTML_Options.progressiveImageDisplay && slot->childView->Redraw)
        slot->childView->Redraw(slot->child, 0, &slot->element->rect,
                                &HTML_Options.backgroundColor);
    if (state == HTML_OBJECT_FAILED) {
        ForgetFailedPicture(view, slot);
        RelayoutFailedImage(view, slot);
        ShowFailedImage(view, slot);
    }
    SettleFirst(view, slot, result == 1);
    HVIEW_CheckLoadDone(view);
    return 1;
}

int HVIEW_CheckLoadDone(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document) return 1;
    const int32_t loaded = view->composer->loadResult;
    if (loaded != 1 && loaded != 2 && loaded != -1) {
        view->loadState = loaded;
        return 1;
    }
    // Objects in flight: the load goes on, and the list is not walked for
    // each object that settles.
    if (document->objectsInFlight > 0) return 1;
    bool rewound = false;
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next) {
        if (slot->state >= HTML_OBJECT_REQUESTED && slot->state <= HTML_OBJECT_ATTACHED_SIZED)
            return 1;
        if (!slot->placed && slot->height > 0 && slot->width > 0 && slot->element) {
            HTML_RewindLayout(document, slot);
            rewound = true;
        }
    }
    view->loadState = loaded;
    if (view->host && view->host->ChildLoadState)
        view->host->ChildLoadState(view->hostContext, view->handle, loaded);
    HVIEW_TellCut(view);
    if (view->layout.reformatMode <= 0) {
        HTML_Reformat(&view->layout);
        HVIEW_ShowFormWidgets(view, view->layout.active);
    } else if (rewound || document->lastLine < document->lineCount - 1 ||
               view->layout.layoutStopped) {
        // A size that came while layouts wait for all objects (or after the
        // data ended) left lines to lay out again.
        HTML_Reformat(&view->layout);
    }
    HVIEW_EndLoadReformat(view);
    // Frames wait for the frameset's layout, which may have come only now.
    HVIEW_RequestFrames(view);
    return 1;
}

void HVIEW_ApplyFrameMargins(HTMLView *view, int count, char **names, char **values) {
    view->layout.marginHeight = HTML_Options.marginTop;
    view->layout.marginWidth = HTML_Options.marginRight;
    HTMLDocument *document = HVIEW_Document(view);
    bool height = false, width = false;
    for (int i = 0; names && values && i < count; i++) {
        if (!names[i]) continue;
        if (!height && strcasecmp(names[i], "MARGINHEIGHT") == 0) {
            height = true;
            view->layout.marginHeight = HTML_Number(values[i] ? values[i] : "");
            if (document) document->colorFlags |= HTML_BODY_TOPMARGIN;
        } else if (!width && strcasecmp(names[i], "MARGINWIDTH") == 0) {
            width = true;
            view->layout.marginWidth = HTML_Number(values[i] ? values[i] : "");
            if (document) document->colorFlags |= HTML_BODY_LEFTMARGIN;
        }
    }
}
