// Scroll ranges and the visible range: keeping the scroll bars in step with
// the document's size, the first and last element that can be on screen,
// and scrolling an element to the top.
#include <X11/IntrinsicP.h>
#include <Xm/DrawingA.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "html/view/options.h"
#include "html/view/view.h"

namespace {

// Rounds up to a multiple of the bars' line step of 10, so that whole steps end at the range's
// end: 40 stays 40, 41 becomes 50.
int32_t RoundUpToTen(int32_t value) { return value % 10 == 0 ? value : (value / 10 + 1) * 10; }

// Motif takes no slider size or increment below 1, which an empty or tiny window would otherwise
// give. SetBar passes the position through here too, so a position of 0 is set as 1.
int32_t AtLeastOne(int32_t value) { return value < 1 ? 1 : value; }

void SetBar(Widget bar, int32_t maximum, int32_t value, int32_t slider, int32_t page, bool notify) {
    // Every layout run comes here, while the page arrives and for each of
    // its images: a bar that already shows these values is left alone, for
    // setting it draws it again.
    if (!notify) {
        int shownValue = 0, shownSlider = 0, shownStep = 0, shownPage = 0, shownMaximum = 0;
        XmScrollBarGetValues(bar, &shownValue, &shownSlider, &shownStep, &shownPage);
        XtVaGetValues(bar, XmNmaximum, &shownMaximum, nullptr);
        // The comparison clamps its arguments just as the setting below does. Compared raw, a
        // position of 0 would never equal the 1 the bar shows, and every layout run would draw the
        // bar again.
        if (shownMaximum == maximum && shownValue == AtLeastOne(value) &&
            shownSlider == AtLeastOne(slider) && shownStep == 10 && shownPage == AtLeastOne(page))
            return;
    }
    // Motif wants value plus slider size to stay within the maximum. A bar at 900 with a slider of
    // 100 would break that as soon as the maximum fell to 500, so the bar is first shrunk to value
    // 0 and slider 1, which fit any range set here.
    XmScrollBarSetValues(bar, 0, 1, 1, 1, False);
    XtVaSetValues(bar, XmNmaximum, static_cast<int>(maximum), nullptr);
    // With notify the bar's value-changed callbacks run as for a move by the user. Callers pass it
    // when they pulled the position back themselves.
    XmScrollBarSetValues(bar, AtLeastOne(value), AtLeastOne(slider), 10, AtLeastOne(page),
                         notify ? True : False);
}

// Keeps three things in step: hbarSpace, the frame's bottom offset and the bottom of contentRect.
// The rectangle is changed by a difference, so call this only when the state really changes:
// showing a bar of 15 twice would take 30 from the height. Without a bar widget only hbarSpace
// changes.
void ShowHorizontal(HTMLView *view, bool show) {
    const int32_t size = HTML_ScrollbarSize(view);
    if (show) {
        view->hbarSpace = size;
        if (view->hbar) {
            // The bar's right edge is tied to the frame's right edge, so it follows when the
            // vertical bar narrows the frame.
            XtVaSetValues(view->hbar, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightOffset,
                          0, XmNrightWidget, view->frame, nullptr);
            // The bar is mapped and unmapped directly in X and stays managed by the toolkit.
            // Before it is realized it has no window, and only the attachments are set.
            if (XtWindow(view->hbar)) XMapWindow(XtDisplay(view->hbar), XtWindow(view->hbar));
            XtVaSetValues(view->frame, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset,
                          static_cast<int>(view->hbarSpace), nullptr);
            view->layout.contentRect.bottom -= size;
        }
    } else {
        view->hbarSpace = 0;
        if (view->hbar) {
            XtVaSetValues(view->hbar, XmNrightAttachment, XmATTACH_NONE, XmNrightOffset, 0,
                          nullptr);
            if (XtWindow(view->hbar)) XUnmapWindow(XtDisplay(view->hbar), XtWindow(view->hbar));
            XtVaSetValues(view->frame, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 0,
                          nullptr);
            view->layout.contentRect.bottom += size;
        }
    }
}

// The counterpart of ShowHorizontal for the width, with the same rule: callers check vbarSpace
// first, because contentRect.right moves by the bar's size on each call.
void ShowVertical(HTMLView *view, bool show) {
    const int32_t size = HTML_ScrollbarSize(view);
    if (show) {
        view->layout.vbarSpace = size;
        if (view->vbar) {
            XtVaSetValues(view->vbar, XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET,
                          XmNbottomOffset, 0, XmNbottomWidget, view->frame, nullptr);
            if (XtWindow(view->vbar)) XMapWindow(XtDisplay(view->vbar), XtWindow(view->vbar));
            XtVaSetValues(view->frame, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset,
                          static_cast<int>(view->layout.vbarSpace), nullptr);
            view->layout.contentRect.right -= size;
        }
    } else {
        view->layout.vbarSpace = 0;
        if (view->vbar) {
            XtVaSetValues(view->vbar, XmNbottomAttachment, XmATTACH_NONE, XmNbottomOffset, 0,
                          nullptr);
            if (XtWindow(view->vbar)) XUnmapWindow(XtDisplay(view->vbar), XtWindow(view->vbar));
            XtVaSetValues(view->frame, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 0,
                          nullptr);
            view->layout.contentRect.right += size;
        }
    }
}

}  // namespace

int32_t HTML_ScrollbarSize(const HTMLView *view) { return view->layout.scrollbarSize; }

// Settles the horizontal bar first and the vertical one after it, with the height the first has
// left. Each half works out the range, pulls a position beyond it back, shows or hides the bar on
// a change only, and then sets it. Framesets and views whose scrolling is 2 are left alone.
void HVIEW_UpdateScrollBars(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || document->isFrameset || view->scrolling == 2 || document->scrollBarsBusy)
        return;
    // Held until the end, so that a nested call, such as one from a resize that showing a bar sets
    // off, returns at the check above and does not adjust contentRect in the middle of this run.
    document->scrollBarsBusy = 1;
    const HTMLStyleSheet *sheet = document->styleSheet;
    const int32_t size = HTML_ScrollbarSize(view);
    // These are working copies. ShowHorizontal and ShowVertical change contentRect, and h and w
    // are corrected by the same amount beside each call.
    int32_t h = view->layout.contentRect.bottom - view->layout.contentRect.top;
    int32_t w = view->layout.contentRect.right - view->layout.contentRect.left;

    bool clamped = false;
    // The room beyond the document's right edge is for a document wider
    // than the view: one that fits beside the vertical bar it needs shows
    // no bar for that room alone.
    int32_t room = w;
    // Only a bar still to come is taken off: once it stands, contentRect already leaves it out.
    // With a view 600 wide, a bar of 15 and a document too tall for the view, room is 585.
    if (view->layout.vbarSpace == 0 && RoundUpToTen(document->height + sheet->scrollExtraY) > h)
        room -= size;
    // For a document 800 wide, an extra of 10 and a view of 600, the furthest position is 800 + 10
    // - 600 = 210.
    document->scrollMaxX = document->width > room ? document->width + sheet->scrollExtraX - w : 0;
    // The document may have become narrower, or the window wider, since the position was set.
    // Being clamped also makes SetBar skip its check for unchanged values and notify.
    if (view->layout.scrollX > document->scrollMaxX) {
        view->layout.scrollX = document->scrollMaxX;
        clamped = true;
    }
    if (document->scrollMaxX == 0) {
        if (view->hbarSpace > 0) {
            ShowHorizontal(view, false);
            h += size;
        }
    } else {
        if (view->hbarSpace == 0) {
            ShowHorizontal(view, true);
            h -= size;
        }
        const int32_t maximum = RoundUpToTen(document->width + sheet->scrollExtraX);
        document->hSlider = w;
        document->hMaximum = maximum;
        document->hPage = w;
        if (view->hbar)
            SetBar(view->hbar, maximum, view->layout.scrollX, document->hSlider, document->hPage,
                   clamped);
    }

    // The vertical range is rounded before the window is taken off, so scrollMaxY agrees with the
    // bar's own end, maximum less slider. A height of 1003 with an extra of 10 gives 1020, and in
    // a window of 400 the last position is 620.
    const int32_t maximum = RoundUpToTen(document->height + sheet->scrollExtraY);
    document->scrollMaxY = maximum - h;
    if (document->scrollMaxY < 0) document->scrollMaxY = 0;
    clamped = false;
    if (view->layout.scrollY > document->scrollMaxY) {
        view->layout.scrollY = document->scrollMaxY;
        clamped = true;
    }
    if (document->scrollMaxY == 0) {
        if (view->layout.vbarSpace > 0) {
            ShowVertical(view, false);
            w += size;
        }
    } else {
        if (view->layout.vbarSpace == 0) {
            ShowVertical(view, true);
            w -= size;
        }
        document->vSlider = h;
        document->vMaximum = maximum;
        document->vPage = h;
        if (view->vbar)
            SetBar(view->vbar, maximum, view->layout.scrollY, document->vSlider, document->vPage,
                   clamped);
    }
    // The sliders also serve HVIEW_ScrollTo as the window's height and width, so they are kept
    // current even for a direction that has no bar. By now both bars are settled and the sizes are
    // final. A size of 0 leaves the earlier value.
    if (h != 0) document->vSlider = h;
    if (w != 0) document->hSlider = w;
    HVIEW_UpdateVisibleRange(view);
    document->scrollBarsBusy = 0;
}

// Sets the first and last element to paint from the scroll position and contentRect, so it has to
// run after either changes or the line table is replaced, and before anything is painted. Both
// ends are null when there are no lines.
void HVIEW_UpdateVisibleRange(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document) return;
    // Every stored line is shown, also those after a rewound lastLine: they
    // hold the last layout until the next run replaces them, and a range
    // left as it was would paint the old scroll position's lines.
    if (document->lineCount < 1 || !document->lines) {
        document->firstVisible = document->lastVisible = nullptr;
        return;
    }
    const int32_t last = document->lineCount - 1;
    // The window's edges in document coordinates: with contentRect from 0 to 400 and a position of
    // 500, lines between 500 and 900 are wanted.
    const int32_t top = view->layout.contentRect.top + view->layout.scrollY;
    const int32_t bottom = view->layout.contentRect.bottom + view->layout.scrollY;
    const HTMLLine *lines = document->lines;

    // Line bottoms grow down the table: the first visible line is found by
    // halving it.
    int32_t low = 0, high = last;
    // Ends at the first line whose bottom is not above the window's top. With bottoms 20, 40, 60,
    // 80 and a top of 45 it ends at index 2. As high starts at the last line, a window below all
    // lines yields the last one, never an index past the table.
    while (low < high) {
        int32_t middle = (low + high) / 2;
        if (lines[middle].bottom < top) low = middle + 1;
        else high = middle;
    }
    int32_t first = low;
    // Elements whose right edge is 0 are passed over as a starting point, but the last element of
    // the chain is kept even so, and firstVisible does not become null by this.
    HTMLElement *element = HTML_LineFirst(document, first);
    while (element && element->rect.right == 0 && element->next) element = element->next;
    document->firstVisible = element;

    // The second search looks for the first line that starts below the window, and the line before
    // it is the last visible one. Here high is one past the table, which stands for no such line.
    low = first;
    high = last + 1;
    while (low < high) {
        int32_t middle = (low + high) / 2;
        if (lines[middle].top > bottom) high = middle;
        else low = middle + 1;
    }
    // When even the first line found starts below the window, low equals first. The range then
    // holds that one line, so the end never comes before the beginning.
    if (low > last) document->lastVisible = HTML_LineLast(document, last);
    else document->lastVisible = HTML_LineLast(document, low > first && low > 0 ? low - 1 : first);
}

void HVIEW_RepaintContent(HTMLView *view) {
    if (!view) return;
    // A copy is handed on, so the layout's own rectangle stays as it is whatever is done with this
    // one.
    RECT rect = view->layout.contentRect;
    HVIEW_Repaint(view, &rect);
}

namespace {

// Scrolls vertically to `target` (0 for a place near the document's top);
// 1 when it could be reached exactly.
int ScrollToY(HTMLView *view, HTMLDocument *document, int32_t target) {
    // Stays 0 when the document does not scroll. The range, child views, painting and form widgets
    // below are brought up to date in that case too.
    int answer = 0;
    if (document->scrollMaxY != 0) {
        if (target <= document->styleSheet->scrollExtraY) target = 0;
        answer = 1;
        // A target near the document's end cannot come to the top edge: with a last position of
        // 620, a target of 700 stops at 620 and the answer is 0.
        if (target > document->scrollMaxY) {
            target = document->scrollMaxY;
            answer = 0;
        }
        if (target < 0) target = 0;
        // The value handed to the bar must also leave room for the slider within its maximum,
        // whatever scrollMaxY allows.
        if (target > document->vMaximum - document->vSlider) {
            target = document->vMaximum - document->vSlider;
            answer = 0;
        }
        if (target < 0) target = 0;
        if (target != view->layout.scrollY && view->layout.vbarSpace) {
            view->layout.scrollY = target;
            // The bar is set without notifying: the position is already stored and the whole
            // content is painted below, so a callback would have nothing to add.
            if (view->vbar)
                XmScrollBarSetValues(view->vbar, AtLeastOne(target), AtLeastOne(document->vSlider),
                                     10, AtLeastOne(document->vSlider), False);
        }
    }
    // The range comes before the painting, which would otherwise show the lines of the old
    // position.
    HVIEW_UpdateVisibleRange(view);
    HVIEW_PlaceChildViews(view);
    HVIEW_RepaintContent(view);
    HVIEW_PlaceFormWidgets(view);
    return answer;
}

}  // namespace

// A null element stands for the document's top.
int HVIEW_ScrollToElement(HTMLView *view, HTMLElement *element) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document) return 0;
    return ScrollToY(view, document, element ? element->rect.top : 0);
}

// Only the vertical position counts. A hit at 900 with a lineSpace of 16 scrolls to 884. One
// taller than the window is never in full view and so goes through ScrollToY each time.
int HVIEW_ScrollToFindHit(HTMLView *view, HTMLElement *element) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !element) return 0;
    // A hit already in full view stays where it is; another comes to rest
    // a blank line's height below the top edge, clear of it and with its
    // context above.
    const int32_t top = view->layout.scrollY + view->layout.contentRect.top;
    const int32_t bottom = view->layout.scrollY + view->layout.contentRect.bottom;
    if (element->rect.top >= top && element->rect.bottom <= bottom) {
        // Nothing moves, but the window is painted again all the same: the
        // new selection shows, and the one it replaced goes.
        HVIEW_RepaintContent(view);
        return 1;
    }
    return ScrollToY(view, document, element->rect.top - document->styleSheet->lineSpace);
}

// ---- Scrolling by the bars, and the key actions

namespace {

// Receives the key actions of widgets that lie in no view's drawing area. It is not owned and may
// be null.
HTMLView *g_actionView = nullptr;
XtAppContext g_actionsApp = nullptr;

void AfterScroll(HTMLView *view) {
    HVIEW_UpdateVisibleRange(view);
    HVIEW_PlaceChildViews(view);
}

// Moves the drawing area so that the server keeps the pixels that stay
// visible (static gravity) and exposes only the uncovered strip.
void MoveArea(HTMLView *view, int32_t dx, int32_t dy) {
    Widget area = view->area;
    Position x = 0, y = 0;
    Dimension w = 0, h = 0;
    XtVaGetValues(area, XmNx, &x, XmNy, &y, XmNwidth, &w, XmNheight, &h, nullptr);
    const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    // Scrolling down or right. From 100 to 130 dy is -30: the area moves down by 30 and grows by
    // 30 in one request, and static gravity holds the pixels in place on the screen, so within the
    // window they rise by 30. Shrinking and moving back then carries them along, and only the
    // bottom 30 rows are exposed.
    if (dx <= 0 && dy <= 0) {
        view->width = w + ax;
        view->height = h + ay;
        XtConfigureWidget(area, static_cast<Position>(x + ax), static_cast<Position>(y + ay),
                          static_cast<Dimension>(w + ax), static_cast<Dimension>(h + ay), 0);
        XtResizeWidget(area, w, h, 0);
        XtMoveWidget(area, x, y);
    } else {
        // Scrolling up or left runs the steps in reverse. The area grows and moves with its
        // pixels, and the single request back to the old place and size leaves them standing on
        // the screen, so the uncovered strip is at the top or left.
        view->width = w + ax;
        view->height = h + ay;
        XtResizeWidget(area, static_cast<Dimension>(w + ax), static_cast<Dimension>(h + ay), 0);
        XtMoveWidget(area, static_cast<Position>(x + ax), static_cast<Position>(y + ay));
        XtConfigureWidget(area, x, y, w, h, 0);
    }
    // The view's size followed the enlarged area for the moment; here it returns to the real one.
    view->width = w;
    view->height = h;
}

// The new position and visible range are stored before the area moves, because the exposed strip
// has to be painted from them. The distance passed is old less new, the way the pixels travel.
// Form widgets are placed once the area is back.
void ScrollByMove(HTMLView *view, Widget bar, int32_t value) {
    if (bar == view->vbar && value != view->layout.scrollY) {
        const int32_t old = view->layout.scrollY;
        view->layout.scrollY = value;
        AfterScroll(view);
        MoveArea(view, 0, old - value);
    } else if (bar == view->hbar && value != view->layout.scrollX) {
        const int32_t old = view->layout.scrollX;
        view->layout.scrollX = value;
        AfterScroll(view);
        MoveArea(view, old - value, 0);
    }
    HVIEW_PlaceFormWidgets(view);
}

void ScrollCallback(Widget bar, XtPointer client, XtPointer data, bool vertical) {
    HTMLView *view = HVIEW_LiveView(client, bar);
    auto *call = static_cast<XmScrollBarCallbackStruct *>(data);
    if (!view || !call) return;
    const int32_t current = vertical ? view->layout.scrollY : view->layout.scrollX;
    // A callback for the position already stored ends here, such as one SetBar sets off after
    // pulling the position back.
    if (call->value == current) return;
    HVIEW_ScrollTo(bar, view, call->value);
    // The page has moved under a pointer that stood still, so what lies beneath it may have
    // changed.
    HVIEW_UpdatePointer(view);
}

// The view whose widgets hold the widget, else the current action view.
HTMLView *ActionView(Widget widget) {
    // Goes up from the widget, so with nested views the innermost wins. User data can be any
    // pointer, which is why HVIEW_LiveView is asked first, and the drawing area must also be the
    // view's own area or keys widget.
    for (Widget w = widget; w; w = XtParent(w)) {
        XtPointer data = nullptr;
        if (XmIsDrawingArea(w)) {
            XtVaGetValues(w, XmNuserData, &data, nullptr);
            HTMLView *view = HVIEW_LiveView(data, nullptr);
            if (view && (w == view->area || w == view->keys)) return view;
        }
    }
    return g_actionView;
}

// Only moves the bar, with notify on: the scrolling itself follows from the bar's callback, and
// scrollY is not touched here. The caller has checked that the view, its document and its vbar
// exist.
void SetVertical(HTMLView *view, int32_t value) {
    const HTMLDocument *document = HVIEW_Document(view);
    XmScrollBarSetValues(view->vbar, value, AtLeastOne(document->vSlider), 10,
                         AtLeastOne(document->vSlider), True);
}

}  // namespace

void HVIEW_ScrollVertically(HTMLView *view, int kind) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!view || !document || !view->layout.vbarSpace || !view->vbar) return;
    const int32_t y = view->layout.scrollY;
    // The last value the bar can take. With a maximum of 1020 and a slider of 400 it is 620, so a
    // page down from 300 stops at 620 and not at 700.
    const int32_t last = document->vMaximum - document->vSlider;
    int32_t value = y;
    switch (kind) {
    case 0:  // page up
        value = y - document->vSlider < 0 ? 0 : y - document->vSlider;
        break;
    case 1:  // page down
        value = y + document->vSlider > last ? last : y + document->vSlider;
        break;
    case 2:  // home
        value = 0;
        break;
    case 3:  // end
        value = last;
        break;
    case 4:  // line up
        value = y - 10 < 0 ? 0 : y - 10;
        break;
    case 5:  // line down
        value = y + 10 > last ? last : y + 10;
        break;
    }
    // A slider longer than the range makes last negative, and page down, end and line down could
    // then carry that here.
    if (value < 0) value = 0;
    if (value != y) SetVertical(view, value);
}

namespace {

void Vertical(Widget widget, int kind) { HVIEW_ScrollVertically(ActionView(widget), kind); }

// Columns move in steps of 10 between 0 and the bar's end. Like SetVertical, this changes the bar
// only and leaves the scrolling to its callback.
void Horizontal(Widget widget, bool right) {
    HTMLView *view = ActionView(widget);
    HTMLDocument *document = HVIEW_Document(view);
    if (!view || !document || !view->hbarSpace || !view->hbar) return;
    const int32_t x = view->layout.scrollX;
    const int32_t last = document->hMaximum - document->hSlider;
    int32_t value = right ? (x + 10 > last ? last : x + 10) : (x - 10 < 0 ? 0 : x - 10);
    if (value < 0) value = 0;
    if (value != x)
        XmScrollBarSetValues(view->hbar, value, AtLeastOne(document->hSlider), 10,
                             AtLeastOne(right ? document->hSlider : document->hPage), True);
}

// The numbers passed by these actions are the cases of the switch in HVIEW_ScrollVertically and
// have to change together with it.
void PageUp(Widget w, XEvent *, String *, Cardinal *) { Vertical(w, 0); }
void PageDown(Widget w, XEvent *, String *, Cardinal *) { Vertical(w, 1); }
void PageHome(Widget w, XEvent *, String *, Cardinal *) { Vertical(w, 2); }
void PageEnd(Widget w, XEvent *, String *, Cardinal *) { Vertical(w, 3); }
void LineUp(Widget w, XEvent *, String *, Cardinal *) { Vertical(w, 4); }
void LineDown(Widget w, XEvent *, String *, Cardinal *) { Vertical(w, 5); }
void ColumnLeft(Widget w, XEvent *, String *, Cardinal *) { Horizontal(w, false); }
void ColumnRight(Widget w, XEvent *, String *, Cardinal *) { Horizontal(w, true); }

// The names are what the translation tables below refer to, so renaming one means changing both.
XtActionsRec kActions[] = {
    {const_cast<String>("HTML_PageUp"), PageUp},
    {const_cast<String>("HTML_PageDown"), PageDown},
    {const_cast<String>("HTML_PageHome"), PageHome},
    {const_cast<String>("HTML_PageEnd"), PageEnd},
    {const_cast<String>("HTML_LineUp"), LineUp},
    {const_cast<String>("HTML_LineDown"), LineDown},
    {const_cast<String>("HTML_ColumnLeft"), ColumnLeft},
    {const_cast<String>("HTML_ColumnRight"), ColumnRight},
};

// Keys pressed with Meta, Alt or Ctrl do not match and stay free for other bindings. Shift is not
// excluded.
#define KEYS "~Meta ~Alt ~Ctrl<Key>"
// For text fields: left, right, Home, End, space and the delete keys are not taken, as the field
// needs them for editing.
const char kEditTable[] =
    KEYS "osfPageDown: HTML_PageDown() \n" KEYS "osfPageUp: HTML_PageUp() \n" KEYS
         "Up: HTML_LineUp() \n" KEYS "osfUp: HTML_LineUp() \n" KEYS "Down: HTML_LineDown() \n" KEYS
         "osfDown: HTML_LineDown()";
// For buttons and the like: the arrows and delete keys scroll the page, but space is left to the
// control, which it activates.
const char kButtonTable[] =
    KEYS "Delete: HTML_PageUp() \n" KEYS "BackSpace: HTML_PageUp() \n" KEYS
         "osfDelete: HTML_PageUp() \n" KEYS "osfBackSpace: HTML_PageUp() \n" KEYS
         "osfPageDown: HTML_PageDown() \n" KEYS "osfPageUp: HTML_PageUp() \n" KEYS
         "Up: HTML_LineUp() \n" KEYS "osfUp: HTML_LineUp() \n" KEYS "Down: HTML_LineDown() \n" KEYS
         "osfDown: HTML_LineDown() \n" KEYS "Left: HTML_ColumnLeft() \n" KEYS
         "osfLeft: HTML_ColumnLeft() \n" KEYS "Right: HTML_ColumnRight() \n" KEYS
         "osfRight: HTML_ColumnRight()";
// Lists and text areas use the arrows themselves, so only the page keys scroll the document.
const char kListTable[] = KEYS "osfPageDown: HTML_PageDown() \n" KEYS "osfPageUp: HTML_PageUp()";
// Motif's virtual key bindings deliver Home and End as osfBeginLine and
// osfEndLine, so those lines stand beside the plain keysyms.
const char kDefaultTable[] =
    "<Key>space: HTML_PageDown() \n" KEYS "space: HTML_PageDown() \n" KEYS
    "Delete: HTML_PageUp() \n" KEYS "BackSpace: HTML_PageUp() \n" KEYS
    "osfDelete: HTML_PageUp() \n" KEYS "osfBackSpace: HTML_PageUp() \n" KEYS
    "osfPageDown: HTML_PageDown() \n" KEYS "osfPageUp: HTML_PageUp() \n" KEYS
    "Next: HTML_PageDown() \n" KEYS "Prior: HTML_PageUp() \n" KEYS "Home: HTML_PageHome() \n" KEYS
    "KP_Home: HTML_PageHome() \n" KEYS "osfBeginLine: HTML_PageHome() \n" KEYS
    "End: HTML_PageEnd() \n" KEYS "KP_End: HTML_PageEnd() \n" KEYS
    "osfEndLine: HTML_PageEnd() \n" KEYS "Up: HTML_LineUp() \n" KEYS "osfUp: HTML_LineUp() \n" KEYS
    "Down: HTML_LineDown() \n" KEYS "osfDown: HTML_LineDown() \n" KEYS
    "Left: HTML_ColumnLeft() \n" KEYS "osfLeft: HTML_ColumnLeft() \n" KEYS
    "Right: HTML_ColumnRight() \n" KEYS "osfRight: HTML_ColumnRight()";
#undef KEYS

}  // namespace

// Brings the view to a new position in one of three ways: a full repaint for a long jump, moving
// the area, or copying the pixels that stay and painting the strip uncovered. It does nothing
// before the area has a window.
void HVIEW_ScrollTo(Widget bar, HTMLView *view, int32_t value) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || !view->area || !XtWindow(view->area)) return;
    const int32_t w = document->hSlider, h = document->vSlider;
    // A jump of more than a window keeps no pixel on screen: it repaints
    // whatever the method, and never moves the area further than an X
    // position can reach.
    const bool vertical = bar == view->vbar;
    const int32_t from = vertical ? view->layout.scrollY : view->layout.scrollX;
    if ((vertical || bar == view->hbar) && value != from &&
        (value > from ? value - from : from - value) > (vertical ? h : w)) {
        (vertical ? view->layout.scrollY : view->layout.scrollX) = value;
        // The position is stored just above, and the range has to follow it before the repaint.
        AfterScroll(view);
        HVIEW_RepaintContent(view);
        HVIEW_PlaceFormWidgets(view);
        return;
    }
    // This bit of wm_abilities chooses moving the area over copying within the window.
    if (HTML_Display && (HTML_Display->wm_abilities & 1)) {
        ScrollByMove(view, bar, value);
        return;
    }
    Display *display = XtDisplay(view->area);
    Window window = XtWindow(view->area);
    int32_t sx = 0, sy = 0, dx = 0, dy = 0, cw = w, ch = h;
    RECT strip;
    // With a height of 400, going from 100 to 130 copies 370 rows from row 30 to row 0 and leaves
    // rows 370 to 400 to be painted. Going back copies them from row 0 to row 30 and leaves rows 0
    // to 30.
    if (bar == view->vbar && value != view->layout.scrollY) {
        const int32_t d = value > view->layout.scrollY ? value - view->layout.scrollY
                                                       : view->layout.scrollY - value;
        ch = h - d;
        if (value > view->layout.scrollY) {
            sy = d;
            // The members of this RECT are given in the order left, right, top, bottom.
            strip = RECT{0, w, h - d, h};
        } else {
            dy = d;
            strip = RECT{0, w, 0, d};
        }
        view->layout.scrollY = value;
    } else if (bar == view->hbar && value != view->layout.scrollX) {
        const int32_t d = value > view->layout.scrollX ? value - view->layout.scrollX
                                                       : view->layout.scrollX - value;
        cw = w - d;
        if (value > view->layout.scrollX) {
            sx = d;
            strip = RECT{w - d, w, 0, h};
        } else {
            dx = d;
            strip = RECT{0, d, 0, h};
        }
        view->layout.scrollX = value;
    } else {
        return;
    }
    // A move of exactly one window gets past the jump check above and leaves nothing to copy; the
    // strip is then the whole window.
    if (view->copyGC && cw > 0 && ch > 0)
        XCopyArea(display, window, window, view->copyGC, sx, sy, static_cast<unsigned>(cw),
                  static_cast<unsigned>(ch), dx, dy);
    // Must come after the position is stored and before the strip is painted, which needs the
    // elements now visible there.
    AfterScroll(view);
    HVIEW_PaintXRect(view, strip.left, strip.top, strip.right - strip.left,
                     strip.bottom - strip.top);
    HVIEW_PlaceFormWidgets(view);
}

void HVIEW_VScrollCallback(Widget bar, XtPointer view, XtPointer data) {
    ScrollCallback(bar, view, data, true);
}
void HVIEW_HScrollCallback(Widget bar, XtPointer view, XtPointer data) {
    ScrollCallback(bar, view, data, false);
}

void HVIEW_RegisterActions(XtAppContext app) {
    // Once per program; a program that makes a new application context
    // registers them there again.
    if (g_actionsApp == app || !app) return;
    // Only the latest context is remembered.
    g_actionsApp = app;
    XtAppAddActions(app, kActions, XtNumber(kActions));
}

void HVIEW_SetActionView(HTMLView *view) { g_actionView = view; }
HTMLView *HVIEW_GetActionView(void) { return g_actionView; }

void HVIEW_SetTranslations(Widget widget, int type) {
    if (!widget) return;
    // The order is tied to the values of which below, and parsed uses the same index.
    static const char *const kTables[] = {kDefaultTable, kEditTable, kButtonTable, kListTable};
    int which = 0;
    switch (HTML_ControlKindOf(static_cast<HTMLElementType>(type))) {
    case HTMLControlKind::Edit:
    case HTMLControlKind::Password:
        which = 1;
        break;
    case HTMLControlKind::CheckBox:
    case HTMLControlKind::Radio:
    case HTMLControlKind::Submit:
    case HTMLControlKind::Reset:
    case HTMLControlKind::Combo:
        which = 2;
        break;
    case HTMLControlKind::List:
    case HTMLControlKind::TextArea:
    case HTMLControlKind::MultiList:
        which = 3;
        break;
    // An element that is no form control, such as the page itself, gets the default table with the
    // full set of keys.
    case HTMLControlKind::NoControl:
        break;
    }
    // Each table is parsed once: the toolkit never frees a parsed table, and
    // merging one it has merged before is answered from its cache, so a view
    // made anew for every part of a server push costs nothing lasting here.
    static XtTranslations parsed[4];
    if (!parsed[which]) parsed[which] = XtParseTranslationTable(kTables[which]);
    // Overriding replaces the widget's bindings for the keys in the table and keeps its others, so
    // a text field can still be typed in.
    XtOverrideTranslations(widget, parsed[which]);
}
