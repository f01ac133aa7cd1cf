// Selecting text by dragging: character positions under the pointer, the
// highlight redrawn only where it changes, autoscroll while the pointer is
// outside the window, and the X PRIMARY selection offered as a compound
// string or as plain text.
//
// A selection runs from its start position up to, not including, its end
// position: the highlight, the text handed out and find all read it so.
#include <X11/Xatom.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include <cstring>
#include <utility>

#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/plaintext.h"
#include "html/view/view.h"
#include "runtime/bytebuf.h"
#include "runtime/mem.h"

namespace {

// One record serves all views, since a display has a single PRIMARY selection. The button and
// motion handlers keep the drag here between events, while the selected range itself lies in the
// document's selectionStart and selectionEnd. Convert and Lose act only while owned is set.
struct SelectionState {
    bool owned = false;
    HTMLView *ownerView = nullptr;
    Widget ownerWidget = nullptr;
    // The last pointer position of the drag in document coordinates, scroll offsets included, so
    // that it stays comparable after the view has scrolled.
    int32_t lastX = 0;
    int32_t lastY = 0;
    HTMLTextPosition dragPosition = {nullptr, -1};
    // The position of the press that began the selection. Update grows and trims around it, and
    // extending an owned selection with Button3 leaves it alone.
    HTMLTextPosition anchor = {nullptr, -1};
    // The side of the anchor the last drag position fell on, as HVIEW_ComparePositions gives it:
    // -2 before, 2 after, 0 on it. Update needs it to notice that the drag has crossed the anchor.
    int32_t lastSide = 0;
    // Stays None until HVIEW_OwnSelection interns it, which must happen before Convert can compare
    // a request's target with it.
    Atom compoundString = None;
};
SelectionState g_selection;

bool IsText(const HTMLElement *element) {
    return element && element->type == HTMLElementType::Text;
}

// Characters of the element's text that fit in `room` pixels.
int32_t FittingCharacters(HTMLDocument *document, HTMLElement *element, int32_t room) {
    SystemFont *font = HTML_ElementFont(document, element);
    const char *text = HTML_TextAt(document, element->textOffset);
    int32_t width = 0, n = 0;
    // Stops before the first character that would pass the room, so the result lies between 0 and
    // textLength. With characters 8 pixels wide and a room of 20, widths 8 and 16 fit and 24 does
    // not, which gives 2. A character ending exactly at the room still counts.
    for (; n < element->textLength; n++) {
        int32_t next = width + HTML_FontTextWidth(font, text + n, 1);
        if (next > room) break;
        width = next;
    }
    return n;
}

// The first line whose bottom is not above y, or the line count.
int32_t LineAt(const HTMLDocument *document, int32_t y) {
    int32_t low = 0, high = document->lineCount;
    while (low < high) {
        int32_t middle = (low + high) / 2;
        if (document->lines[middle].bottom < y) low = middle + 1;
        else high = middle;
    }
    return low;
}

// The element passed in is itself a candidate; a caller that wants strictly earlier text passes
// element->prev.
HTMLElement *PreviousText(HTMLElement *element) {
    for (; element; element = element->prev)
        if (IsText(element)) return element;
    return nullptr;
}

// Where the walk for a point starts: the text elements of the lines above
// it all lie above it, so the walk begins at its line.
HTMLElement *WalkStart(HTMLDocument *document, int32_t y, HTMLElement **last) {
    *last = nullptr;
    // Without a line table the walk covers the document from its first element, with no text known
    // before it.
    if (document->lineCount < 1 || !document->lines) return HTML_FirstElement(document->elements);
    int32_t line = LineAt(document, y);
    if (line >= document->lineCount) {
        *last = PreviousText(HTML_LastElement(document->elements));
        // Below the last line there is nothing to walk: the null result keeps the caller's loop
        // from running, and *last alone decides the position.
        return nullptr;
    }
    HTMLElement *first = HTML_LineFirst(document, line);
    *last = first ? PreviousText(first->prev) : nullptr;
    return first;
}

// Document order of two positions by their place in the text pool; 0 when
// they are the same place.
int Order(const HTMLTextPosition &a, const HTMLTextPosition &b) {
    if (a.element == b.element) return a.index < b.index ? -1 : a.index > b.index ? 1 : 0;
    // Both elements must be non-null here. The answer relies on text offsets growing in the same
    // order as the next links that HVIEW_DrawSelectionRange follows.
    return a.element->textOffset < b.element->textOffset ? -1 : 1;
}

// Paints only; the callers store the new positions in the document themselves.
void Redraw(HTMLView *view, const HTMLTextPosition &a, const HTMLTextPosition &b,
            bool highlighted) {
    HVIEW_DrawSelectionRange(view, a, b, highlighted ? 1 : 0);
}

// Makes the text from the owner's document at each request, so nothing is copied when the drag
// ends. Each refusal returns before the output arguments are written.
Boolean Convert(Widget w, Atom *selection, Atom *target, Atom *type, XtPointer *value,
                unsigned long *length, int *format) {
    if (*selection != XA_PRIMARY || !g_selection.owned || !g_selection.ownerView) return False;
    // Motif's text fields ask which forms exist before they paste; without
    // this answer they paste nothing.
    if (*target == XInternAtom(XtDisplay(w), "TARGETS", False)) {
        // HVIEW_OwnSelection registers no done procedure, so the toolkit frees this array and it
        // must come from XtMalloc. The length counts atoms, not bytes, and format 32 data is
        // passed as an array of Atom even where an Atom is wider than 32 bits.
        auto *targets = reinterpret_cast<Atom *>(XtMalloc(3 * sizeof(Atom)));
        targets[0] = *target;
        targets[1] = g_selection.compoundString;
        targets[2] = XA_STRING;
        *value = targets;
        *length = 3;
        *type = XA_ATOM;
        *format = 32;
        return True;
    }
    if (*target != g_selection.compoundString && *target != XA_STRING) return False;
    ByteBuffer *text = HTML_SelectionToText(HVIEW_Document(g_selection.ownerView));
    if (!text) return False;
    // The toolkit frees the value with XtFree. A selection may be a whole
    // large page: without memory for its copy the selection is refused,
    // where the toolkit's own allocation would end the program.
    const size_t bytes = static_cast<size_t>(BBUF_Length(text));
    // The extra byte holds the terminator that XmStringCreateLtoR needs; the length reported for
    // XA_STRING leaves it out.
    char *plain = static_cast<char *>(MEM_Alloc(bytes + 1));
    if (plain) {
        std::memcpy(plain, BBUF_Data(text), bytes);
        plain[bytes] = '\0';
    }
    BBUF_Free(text);
    if (!plain) return False;
    // For this target the copy itself becomes the value and passes to the toolkit, so it is not
    // freed here. The compound form below needs it only until the XmString is built.
    if (*target == XA_STRING) {
        *value = plain;
        *length = bytes;
        *type = XA_STRING;
        *format = 8;
        return True;
    }
    XmString string = XmStringCreateLtoR(plain, const_cast<char *>(""));
    MEM_Free(plain);
    unsigned char *stream = nullptr;
    unsigned int size = XmCvtXmStringToByteStream(string, &stream);
    XmStringFree(string);
    *value = stream;
    *length = size;
    *type = g_selection.compoundString;
    *format = 8;
    return True;
}

void Lose(Widget, Atom *selection) {
    if (*selection != XA_PRIMARY || !g_selection.owned) return;
    HTMLView *owner = g_selection.ownerView;
    // Ownership is dropped before the view is cleared, so that HVIEW_ClearSelection finds no owner
    // and does not disown a selection that has already gone elsewhere.
    g_selection.owned = false;
    g_selection.ownerView = nullptr;
    g_selection.ownerWidget = nullptr;
    if (owner) HVIEW_ClearSelection(owner);
}

// Runs once per timer: moves each scroll bar by at most 10 units towards the side the pointer left
// by, then sends the view's window a motion event, so that the drag goes on although the real
// pointer may be still.
void AutoScroll(XtPointer client, XtIntervalId *) {
    HTMLView *view = HVIEW_LiveView(client, nullptr);
    if (!view) return;
    // The timer has fired, so its id is spent; while the field is non-zero HVIEW_StartAutoscroll
    // adds no other.
    view->autoscrollTimer = 0;
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !view->area || !XtWindow(view->area)) return;
    const int32_t x = view->pointerX, y = view->pointerY;
    const bool left = x<0, right = x> view->width, up = y<0, down = y> view->height;
    if (view->hbarSpace && view->hbar) {
        const int32_t last = document->hMaximum - document->hSlider;
        // Here -1 means no move, since 0 is a real scroll position. Steps are cut at the ends:
        // from 5 to the left gives 0, and from 95 to the right with last = 100 gives 100.
        int32_t value = -1;
        if (left && view->layout.scrollX >= 1)
            value = view->layout.scrollX - 10 < 0 ? 0 : view->layout.scrollX - 10;
        else if (right && view->layout.scrollX < last)
            value = view->layout.scrollX + 10 > last ? last : view->layout.scrollX + 10;
        if (value >= 0)
            XmScrollBarSetValues(view->hbar, value, document->hSlider > 0 ? document->hSlider : 1,
                                 10, document->hPage > 0 ? document->hPage : 1, True);
    }
    // The scroll bar call above notifies its callbacks, and these may run any code, so the view is
    // looked up again before it is used.
    if (view->layout.vbarSpace && view->vbar && HVIEW_LiveView(client, nullptr)) {
        const int32_t last = document->vMaximum - document->vSlider;
        int32_t value = -1;
        if (up && view->layout.scrollY >= 1)
            value = view->layout.scrollY - 10 < 0 ? 0 : view->layout.scrollY - 10;
        else if (down && view->layout.scrollY < last)
            value = view->layout.scrollY + 10 > last ? last : view->layout.scrollY + 10;
        if (value >= 0)
            XmScrollBarSetValues(view->vbar, value, document->vSlider > 0 ? document->vSlider : 1,
                                 10, document->vPage > 0 ? document->vPage : 1, True);
    }
    if (!HVIEW_LiveView(client, nullptr) || !view->area) return;
    Display *display = XtDisplay(view->area);
    Window window = XtWindow(view->area);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    // Asked for the root coordinates, the root window and the button mask; the event's own x and y
    // come from the view's stored pointer position.
    XQueryPointer(display, window, &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    XEvent event = {};
    event.xmotion.type = MotionNotify;
    event.xmotion.display = display;
    event.xmotion.window = window;
    event.xmotion.root = root;
    event.xmotion.x = view->pointerX;
    event.xmotion.y = view->pointerY;
    event.xmotion.x_root = rootX;
    event.xmotion.y_root = rootY;
    event.xmotion.state = mask;
    event.xmotion.same_screen = True;
    event.xmotion.time = XtLastTimestampProcessed(display);
    XSendEvent(display, window, False, PointerMotionMask | Button1MotionMask | Button3MotionMask,
               &event);
}

// Extends or trims the selection with a new position q of the drag.
void Update(HTMLView *view, const HTMLTextPosition &q, bool backward) {
    HTMLDocument *document = HVIEW_Document(view);
    HTMLTextPosition &start = document->selectionStart;
    HTMLTextPosition &end = document->selectionEnd;
    const HTMLTextPosition anchor = g_selection.anchor;
    // With the anchor as both ends of the range the result can only be -2, 0 or 2 for positions
    // that have elements.
    const int r = HVIEW_ComparePositions(view, anchor, anchor, q);
    if (backward) {
        if (r == -2) {
            Redraw(view, q, start, false);
            Redraw(view, q, start, true);
            start = q;
            // The drag has crossed to the front of the anchor, so the part behind it goes. With
            // anchor 10 and selection 10 to 15, a jump to 6 first sets the start to 6, then clears
            // 10 to 15 and brings the end back to 10.
            if (g_selection.lastSide != -2) {
                Redraw(view, anchor, end, false);
                end = anchor;
            }
        } else {
            // Moving back but not past the anchor only shortens the far end: 10 to 15 with q at 12
            // becomes 10 to 12.
            Redraw(view, q, end, false);
            end = q;
        }
    } else {
        // Moving forward while still before the anchor shortens the near end: 6 to 10 with q at 8
        // becomes 8 to 10.
        if (r == -2) {
            Redraw(view, start, q, false);
            start = q;
        } else if (r == 2) {
            Redraw(view, end, q, true);
            end = q;
            // The mirror of the backward crossing: 6 to 10 with anchor 10 and q at 13 grows to 13,
            // then loses 6 to 10 and starts at the anchor.
            if (g_selection.lastSide != 2) {
                Redraw(view, start, anchor, false);
                start = anchor;
            }
        } else {
            Redraw(view, q, start, false);
            start = q;
        }
    }
    g_selection.lastSide = r;
}

}  // namespace

// Resolves a point in a gap to the end of the text before it, where HVIEW_PositionAfter takes the
// start of the text after it. If one text ends at x = 50 and the next on the line starts at 60, x
// = 55 gives the first text's textLength here and index 0 of the second there.
HTMLTextPosition HVIEW_PositionBefore(HTMLDocument *document, int32_t x, int32_t y) {
    HTMLElement *last = nullptr;
    HTMLElement *element = WalkStart(document, y, &last);
    for (; element; element = element->next) {
        if (!IsText(element)) continue;
        const RECT &r = element->rect;
        if (r.bottom < y) {
            last = element;
            continue;
        }
        if (y < r.top || x < r.left) {
            if (last) return HTMLTextPosition{last, last->textLength};
            // No text precedes the point, so the start of the first text stands in.
            return HTMLTextPosition{element, 0};
        }
        if (x < r.right)
            return HTMLTextPosition{element, FittingCharacters(document, element, x - r.left)};
        last = element;
    }
    if (last) return HTMLTextPosition{last, last->textLength};
    return HTMLTextPosition{nullptr, -1};
}

HTMLTextPosition HVIEW_PositionAfter(HTMLDocument *document, int32_t x, int32_t y) {
    HTMLElement *last = nullptr;
    HTMLElement *element = WalkStart(document, y, &last);
    for (; element; element = element->next) {
        if (!IsText(element)) continue;
        last = element;
        const RECT &r = element->rect;
        if (r.bottom < y) continue;
        if (y < r.top || x < r.left) return HTMLTextPosition{element, 0};
        if (x < r.right)
            return HTMLTextPosition{element, FittingCharacters(document, element, x - r.left)};
    }
    if (last) return HTMLTextPosition{last, 0};
    return HTMLTextPosition{nullptr, -1};
}

// Tells where q lies: -2 before the range, -1 at its start, 0 inside, 1 at its end, 2 after it.
// For a range of 3 to 8 in one element, q = 1, 3, 5, 8 and 9 give these in turn. An empty range
// with q on it gives 0, and a missing element gives 1.
int HVIEW_ComparePositions(HTMLView *, HTMLTextPosition start, HTMLTextPosition end,
                           HTMLTextPosition q) {
    if (!q.element || !start.element || !end.element) return 1;
    const int toStart = Order(q, start), toEnd = Order(q, end);
    if (toStart == 0 && toEnd == 0) return 0;
    if (toEnd > 0) return 2;
    if (toEnd == 0) return 1;
    if (toStart < 0) return -2;
    if (toStart == 0) return -1;
    return 0;
}

void HVIEW_DrawSelectionRange(HTMLView *view, HTMLTextPosition a, HTMLTextPosition b,
                              int highlighted) {
    HTMLDocument *document = HVIEW_Document(view);
    // The document must still hold a selection while a range is painted, even one being
    // unhighlighted, so callers reset the positions only after drawing.
    if (!document || !document->selectionStart.element || !document->selectionEnd.element ||
        document->selectionStart.index < 0 || document->selectionEnd.index < 0 || !a.element ||
        !b.element)
        return;
    // Callers may pass the ends in either order; the loop below only follows next links and needs
    // a to come first.
    if (Order(a, b) > 0) std::swap(a, b);
    if (a.element == b.element) {
        if (IsText(a.element))
            HVIEW_DrawTextRange(view, a.element, HTML_ElementFont(document, a.element), highlighted,
                                0, a.index, b.index);
        return;
    }
    // Each text before b's element is painted to its end. From index 4 of a 10-character text,
    // over one of 5, to index 2 of a third, the ranges are 4 to 10, 0 to 5 and 0 to 2.
    for (HTMLElement *element = a.element; element && element != b.element;
         element = element->next) {
        if (!IsText(element)) continue;
        const int32_t from = element == a.element ? a.index : 0;
        HVIEW_DrawTextRange(view, element, HTML_ElementFont(document, element), highlighted, 0,
                            from, element->textLength);
    }
    if (IsText(b.element))
        HVIEW_DrawTextRange(view, b.element, HTML_ElementFont(document, b.element), highlighted, 0,
                            0, b.index);
}

void HVIEW_ClearSelection(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document) return;
    if (g_selection.owned && g_selection.ownerView == view && view->area) {
        // XtDisownSelection calls the lose procedure, and with owned already false Lose returns at
        // once instead of clearing this view a second time.
        g_selection.owned = false;
        XtDisownSelection(view->area, XA_PRIMARY, XtLastTimestampProcessed(XtDisplay(view->area)));
    }
    Redraw(view, document->selectionStart, document->selectionEnd, false);
    document->selectionStart = HTMLTextPosition{nullptr, -1};
    document->selectionEnd = HTMLTextPosition{nullptr, -1};
    g_selection.owned = false;
    g_selection.ownerView = nullptr;
    g_selection.ownerWidget = nullptr;
}

// A view that goes leaves no selection behind that names it.
void HVIEW_ForgetSelectionOwner(HTMLView *view) {
    // Only the record is dropped, with no drawing and no call on the view's widgets; later
    // requests are refused by Convert because owned is false.
    if (g_selection.ownerView == view) {
        g_selection.owned = false;
        g_selection.ownerView = nullptr;
        g_selection.ownerWidget = nullptr;
    }
}

int HVIEW_OwnSelection(Widget widget, HTMLView *, XEvent *event) {
    Display *display = XtDisplay(widget);
    g_selection.compoundString = XInternAtom(display, "Compound String", False);
    // The event's own time is preferred, as the X server settles competing claims to a selection
    // by their timestamps.
    const Time time = event ? event->xbutton.time : XtLastTimestampProcessed(display);
    return XtOwnSelection(widget, XA_PRIMARY, time, Convert, Lose, nullptr) ? 1 : 0;
}

void HVIEW_StartAutoscroll(HTMLView *view) {
    if (!view->area || view->autoscrollTimer) return;
    view->autoscrollTimer =
        XtAppAddTimeOut(XtWidgetToApplicationContext(view->area), 50, AutoScroll, view);
}

void HVIEW_SelectStart(Widget widget, XtPointer client, XEvent *event, Boolean *) {
    HTMLView *view = HVIEW_LiveView(client, widget);
    HTMLDocument *document = HVIEW_Document(view);
    if (!view || !document || event->type != ButtonPress) return;
    const unsigned int button = event->xbutton.button;
    if (button != Button1 && button != Button3) return;
    g_selection.lastX = event->xbutton.x + view->layout.scrollX;
    g_selection.lastY = event->xbutton.y + view->layout.scrollY;
    // Button1 starts afresh, and so does Button3 when there is no owned selection to extend.
    if (button == Button1 || !g_selection.owned) {
        if (g_selection.owned && g_selection.ownerView && g_selection.ownerView->area)
            HVIEW_ClearSelection(g_selection.ownerView);
        const HTMLTextPosition q =
            HVIEW_PositionBefore(document, g_selection.lastX, g_selection.lastY);
        g_selection.dragPosition = g_selection.anchor = q;
        g_selection.lastSide = 0;
        // An empty range at the press: nothing is highlighted until the pointer moves, and
        // HVIEW_SelectEnd claims nothing if it never does.
        document->selectionStart = document->selectionEnd = q;
        return;
    }
    const HTMLTextPosition q = HVIEW_PositionBefore(document, g_selection.lastX, g_selection.lastY);
    if (!q.element || !document->selectionStart.element || !document->selectionEnd.element) return;
    g_selection.dragPosition = q;
    // Before or at the start, the start moves out to q; strictly inside, the end is cut back to q;
    // at or past the end, the end moves out.
    const int r = HVIEW_ComparePositions(view, document->selectionStart, document->selectionEnd, q);
    if (r < 0) {
        Redraw(view, q, document->selectionStart, true);
        document->selectionStart = q;
    } else if (r == 0) {
        Redraw(view, q, document->selectionEnd, false);
        document->selectionEnd = q;
    } else {
        Redraw(view, document->selectionEnd, q, true);
        document->selectionEnd = q;
    }
}

void HVIEW_SelectExtend(Widget widget, XtPointer client, XEvent *event, Boolean *) {
    HTMLView *view = HVIEW_LiveView(client, widget);
    HTMLDocument *document = HVIEW_Document(view);
    if (!view || !document || event->type != MotionNotify || !document->selectionStart.element)
        return;
    const RECT &box = document->layoutRect;
    int32_t x = event->xmotion.x, y = event->xmotion.y;
    // Clamped in window coordinates before scrolling is added: x = -15 becomes 0, which at scrollX
    // 40 is document x 40.
    x = x < 0 ? 0 : x > box.right ? box.right : x;
    y = y < 0 ? 0 : y > box.bottom ? box.bottom : y;
    x += view->layout.scrollX;
    y += view->layout.scrollY;

    const HTMLElement *current = g_selection.dragPosition.element;
    bool backward;
    // While both the old and new y stay within the current text's height, sideways movement
    // decides the direction and y only breaks a tie. Once either leaves it, y decides and x breaks
    // the tie.
    const bool outside = !current || y < current->rect.top || y > current->rect.bottom ||
                         g_selection.lastY < current->rect.top ||
                         g_selection.lastY > current->rect.bottom;
    if (outside) backward = y == g_selection.lastY ? x < g_selection.lastX : y < g_selection.lastY;
    else backward = x == g_selection.lastX ? y < g_selection.lastY : x < g_selection.lastX;

    HTMLTextPosition q =
        backward ? HVIEW_PositionAfter(document, x, y) : HVIEW_PositionBefore(document, x, y);
    if (!q.element) return;
    g_selection.lastX = x;
    g_selection.lastY = y;
    // Below all text HVIEW_PositionAfter falls back to the start of the last text; asking again
    // from the other side gives that text's end.
    if (q.element->rect.bottom < y && backward) q = HVIEW_PositionBefore(document, x, y);
    else if (y < q.element->rect.top && !backward) q = HVIEW_PositionAfter(document, x, y);
    if (!q.element) return;
    Update(view, q, backward);
    g_selection.dragPosition = q;
}

void HVIEW_SelectEnd(Widget widget, XtPointer client, XEvent *event, Boolean *) {
    HTMLView *view = HVIEW_LiveView(client, widget);
    HTMLDocument *document = HVIEW_Document(view);
    if (!view || !document || event->type != ButtonRelease) return;
    const HTMLTextPosition &start = document->selectionStart;
    const HTMLTextPosition &end = document->selectionEnd;
    if (!start.element || !end.element ||
        (start.element == end.element && start.index == end.index))
        return;
    // The owner is recorded only once the toolkit has granted the selection; until then Convert
    // refuses requests.
    if (HVIEW_OwnSelection(widget, view, event)) {
        g_selection.owned = true;
        g_selection.ownerView = view;
        g_selection.ownerWidget = widget;
    }
}
