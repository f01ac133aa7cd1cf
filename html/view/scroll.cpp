// Scroll ranges and the visible range: keeping the scroll bars in step with
// the document's size, the first and last element that can be on screen,
// and scrolling an element to the top.
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "html/view/view.h"

namespace {

int32_t RoundUpToTen(int32_t value)
{
    return value % 10 == 0 ? value : (value / 10 + 1) * 10;
}

int32_t AtLeastOne(int32_t value) { return value < 1 ? 1 : value; }

void SetBar(Widget bar, int32_t maximum, int32_t value, int32_t slider, int32_t page, bool notify)
{
    XmScrollBarSetValues(bar, 0, 1, 1, 1, False);
    XtVaSetValues(bar, XmNmaximum, static_cast<int>(maximum), nullptr);
    XmScrollBarSetValues(bar, AtLeastOne(value), AtLeastOne(slider), 10, AtLeastOne(page),
                         notify ? True : False);
}

void ShowHorizontal(HTMLView* view, bool show)
{
    const int32_t size = HTML_ScrollbarSize(view);
    if (show) {
        view->hbarSpace = size;
        if (view->hbar) {
            XtVaSetValues(view->hbar, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightOffset, 0,
                          XmNrightWidget, view->frame, nullptr);
            if (XtWindow(view->hbar))
                XMapWindow(XtDisplay(view->hbar), XtWindow(view->hbar));
            XtVaSetValues(view->frame, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset,
                          static_cast<int>(view->hbarSpace), nullptr);
            view->layout.contentRect.bottom -= size;
        }
    } else {
        view->hbarSpace = 0;
        if (view->hbar) {
            XtVaSetValues(view->hbar, XmNrightAttachment, XmATTACH_NONE, XmNrightOffset, 0, nullptr);
            if (XtWindow(view->hbar))
                XUnmapWindow(XtDisplay(view->hbar), XtWindow(view->hbar));
            XtVaSetValues(view->frame, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 0, nullptr);
            view->layout.contentRect.bottom += size;
        }
    }
}

void ShowVertical(HTMLView* view, bool show)
{
    const int32_t size = HTML_ScrollbarSize(view);
    if (show) {
        view->layout.vbarSpace = size;
        if (view->vbar) {
            XtVaSetValues(view->vbar, XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET, XmNbottomOffset,
                          0, XmNbottomWidget, view->frame, nullptr);
            if (XtWindow(view->vbar))
                XMapWindow(XtDisplay(view->vbar), XtWindow(view->vbar));
            XtVaSetValues(view->frame, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset,
                          static_cast<int>(view->layout.vbarSpace), nullptr);
            view->layout.contentRect.right -= size;
        }
    } else {
        view->layout.vbarSpace = 0;
        if (view->vbar) {
            XtVaSetValues(view->vbar, XmNbottomAttachment, XmATTACH_NONE, XmNbottomOffset, 0, nullptr);
            if (XtWindow(view->vbar))
                XUnmapWindow(XtDisplay(view->vbar), XtWindow(view->vbar));
            XtVaSetValues(view->frame, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 0, nullptr);
            view->layout.contentRect.right += size;
        }
    }
}

}  // namespace

int32_t HTML_ScrollbarSize(const HTMLView* view) { return view->layout.scrollbarSize; }

void HVIEW_UpdateScrollBars(HTMLView* view)
{
    HTMLDocument* document = HVIEW_Document(view);
    if (!document || document->isFrameset || view->scrolling == 2 || document->scrollBarsBusy)
        return;
    document->scrollBarsBusy = 1;
    const HTMLStyleSheet* sheet = document->styleSheet;
    const int32_t size = HTML_ScrollbarSize(view);
    int32_t h = view->layout.contentRect.bottom - view->layout.contentRect.top;
    int32_t w = view->layout.contentRect.right - view->layout.contentRect.left;

    bool clamped = false;
    document->scrollMaxX = document->width + sheet->scrollExtraX - w;
    if (document->scrollMaxX < 0)
        document->scrollMaxX = 0;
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

    const int32_t maximum = RoundUpToTen(document->height + sheet->scrollExtraY);
    document->scrollMaxY = maximum - h;
    if (document->scrollMaxY < 0)
        document->scrollMaxY = 0;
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
    if (h != 0)
        document->vSlider = h;
    if (w != 0)
        document->hSlider = w;
    HVIEW_UpdateVisibleRange(view);
    document->scrollBarsBusy = 0;
}

void HVIEW_UpdateVisibleRange(HTMLView* view)
{
    HTMLDocument* document = HVIEW_Document(view);
    if (!document || document->lineCount < 1 || document->lastLine < 0)
        return;
    const int32_t last = document->lastLine < document->lineCount ? document->lastLine
                                                                  : document->lineCount - 1;
    const int32_t top = view->layout.contentRect.top + view->layout.scrollY;
    const int32_t bottom = view->layout.contentRect.bottom + view->layout.scrollY;
    const HTMLLine* lines = document->lines;

    // Line bottoms grow down the table: the first visible line is found by
    // halving it.
    int32_t low = 0, high = last;
    while (low < high) {
        int32_t middle = (low + high) / 2;
        if (lines[middle].bottom < top)
            low = middle + 1;
        else
            high = middle;
    }
    int32_t first = low;
    HTMLElement* element = lines[first].first;
    while (element && element->rect.right == 0 && element->next)
        element = element->next;
    document->firstVisible = element;

    low = first;
    high = last + 1;
    while (low < high) {
        int32_t middle = (low + high) / 2;
        if (lines[middle].top > bottom)
            high = middle;
        else
            low = middle + 1;
    }
    if (low > last)
        document->lastVisible = lines[last].last;
    else
        document->lastVisible = lines[low > first && low > 0 ? low - 1 : first].last;
}

void HVIEW_RepaintContent(HTMLView* view)
{
    if (!view)
        return;
    RECT rect = view->layout.contentRect;
    HVIEW_Repaint(view, &rect);
}

int HVIEW_ScrollToElement(HTMLView* view, HTMLElement* element)
{
    HTMLDocument* document = HVIEW_Document(view);
    if (!document)
        return 0;
    int answer = 0;
    if (document->scrollMaxY != 0) {
        int32_t target = element && element->rect.top > document->styleSheet->scrollExtraY
                             ? element->rect.top
                             : 0;
        answer = 1;
        if (target > document->scrollMaxY) {
            target = document->scrollMaxY;
            answer = 0;
        }
        if (target < 0)
            target = 0;
        if (target > document->vMaximum - document->vSlider) {
            target = document->vMaximum - document->vSlider;
            answer = 0;
        }
        if (target < 0)
            target = 0;
        if (target != view->layout.scrollY && view->layout.vbarSpace) {
            view->layout.scrollY = target;
            if (view->vbar)
                XmScrollBarSetValues(view->vbar, AtLeastOne(target), AtLeastOne(document->vSlider), 10,
                                     AtLeastOne(document->vSlider), False);
        }
    }
    HVIEW_UpdateVisibleRange(view);
    HVIEW_PlaceChildViews(view);
    HVIEW_RepaintContent(view);
    HVIEW_PlaceFormWidgets(view);
    return answer;
}
