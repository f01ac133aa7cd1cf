// Keyboard focus bookkeeping: whether the focus lies on the view as a
// whole, on one of its text-entry fields or in an embedded viewer, and
// moving it along the document when a viewer hands it on. Only the record
// changes: nothing is drawn and no widget is given the X input focus.
#include "html/view/view.h"

namespace {

// Viewers hand the view back as an untyped pointer; null or a wrong magic gives nullptr, which the
// callers turn into RC_BAD_ARGUMENT.
HTMLView *ContextView(void *context) {
    auto *view = static_cast<HTMLView *>(context);
    return view && view->magic == HTML_VIEW_MAGIC ? view : nullptr;
}

bool IsTextEntry(const HTMLElement *element) {
    return HTML_KindIs(element->type, HTMLKind::TextEntry);
}

HTMLObjectSlot *SlotOf(const HTMLElement *element) {
    if (element->type == HTMLElementType::Image) return element->image.slot;
    if (element->type == HTMLElementType::Frame) return element->frame.slot;
    return nullptr;
}

// Moving along the display list: kinds 0 and 2 forward, 1 and 3 backward.
HTMLElement *Step(const HTMLElement *element, int kind) {
    return (kind == 0 || kind == 2) ? element->next : element->prev;
}

// Offers the focus to the viewer in the element's slot, as 1 going forward and 2 going backward.
// Only an answer of 1 counts as taken and is recorded; after any other, HVIEW_MoveFocus tries the
// next element.
int FocusChildOf(HTMLView *view, HTMLElement *element, int kind) {
    HTMLObjectSlot *slot = SlotOf(element);
    if (!slot || !slot->child || !slot->childView || !slot->childView->Focus) return 0;
    int answer = slot->childView->Focus(slot->child, (kind == 0 || kind == 2) ? 1 : 2);
    if (answer == 1) {
        view->focusChild = slot->child;
        view->focusElement = element;
    }
    return answer == 1;
}

}  // namespace

// These kinds are not those of HVIEW_MoveFocus: 1 and 2 both put the focus on the view as a whole,
// 3 drops it.
int HVIEW_Focus(void *handle, int kind) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view) return RC_BAD_ARGUMENT;
    if (kind == 1 || kind == 2) {
        HVIEW_TakeFocus(view, 0);
        return 1;
    }
    if (kind == 3) {
        HVIEW_DropFocus(view);
        return 1;
    }
    return RC_BAD_ARGUMENT;
}

// The view's own handle in focusChild means that the view itself has the focus; the host is not
// told again while that holds.
void HVIEW_TakeFocus(HTMLView *view, int tellHost) {
    if (view->focusChild != view->handle && view->host) {
        if (tellHost && view->host->FocusHandOver)
            view->host->FocusHandOver(view->hostContext, view->handle, 0);
        view->focusChild = view->handle;
        view->focusElement = nullptr;
    }
    // Still needed when the view already had the focus, as in a move from one text field to
    // another, which skips the block above.
    if (view->focusElement) view->focusElement = nullptr;
}

void HVIEW_DropFocus(HTMLView *view) {
    HTMLElement *element = view->focusElement;
    HTMLObjectSlot *slot = element ? SlotOf(element) : nullptr;
    // The viewer hears of the loss (3) while the record still leads to it.
    if (slot && slot->child && slot->childView && slot->childView->Focus)
        slot->childView->Focus(slot->child, 3);
    view->focusChild = nullptr;
    view->focusElement = nullptr;
}

void HVIEW_FocusOut(HTMLView *view, int direction) {
    // Dropped before the host is asked, so that a focus the host sets during the call is not wiped
    // afterwards.
    HVIEW_DropFocus(view);
    if (view->host && view->host->RequestFocus)
        view->host->RequestFocus(view->hostContext, view->handle, direction);
}

// Kinds 0 and 1 search from the document's first or last element, 2 and 3 from the neighbour of
// the focused one. Returns 0 when nothing takes the focus.
int HVIEW_MoveFocus(HTMLView *view, int kind) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !document->elements) return 0;
    HTMLElement *element = nullptr;
    switch (kind) {
    case 0:
        element = HTML_FirstElement(document->elements);
        break;
    case 1:
        element = HTML_LastElement(document->elements);
        break;
    default:
        element = view->focusElement ? Step(view->focusElement, kind) : nullptr;
        break;
    }
    for (; element; element = Step(element, kind)) {
        if (IsTextEntry(element) && !SlotOf(element)) {
            HVIEW_TakeFocus(view, 1);
            // Set after HVIEW_TakeFocus, which clears it.
            view->focusElement = element;
            return 1;
        }
        if (FocusChildOf(view, element, kind)) return 1;
    }
    return 0;
}

void HVIEW_FocusNext(HTMLView *view, int direction, int wrap) {
    const int backward = direction == 1 ? 0 : 1;
    const bool from = view->focusElement != nullptr;
    // With an element focused, direction 2 gives backward 1 and so kind 3, the previous element; a
    // wrap then retries with kind 1, from the last.
    if (HVIEW_MoveFocus(view, from ? backward + 2 : backward)) return;
    if (wrap && from && HVIEW_MoveFocus(view, backward)) return;
    HVIEW_FocusOut(view, direction);
}

int HVIEW_ChildTakeFocus(void *context, void *child, int) {
    HTMLView *view = ContextView(context);
    if (!view) return RC_BAD_ARGUMENT;
    if (!view->host) return RC_FAIL;
    if (view->host->FocusHandOver) view->host->FocusHandOver(view->hostContext, child, 0);
    view->focusChild = child;
    view->focusElement = HVIEW_FindChildElement(view, child);
    return 1;
}

int HVIEW_ChildFocusMove(void *context, void *, int direction) {
    HTMLView *view = ContextView(context);
    if (!view) return RC_BAD_ARGUMENT;
    if (!view->host) return RC_FAIL;
    if (direction == 3) {
        // Cleared directly: HVIEW_DropFocus would call back into the viewer that is giving the
        // focus up.
        view->focusChild = nullptr;
        view->focusElement = nullptr;
        if (view->host->RequestFocus) view->host->RequestFocus(view->hostContext, view->handle, 3);
    } else {
        HVIEW_FocusNext(view, direction, 0);
    }
    return 1;
}
