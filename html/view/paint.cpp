// Painting: the laid-out elements of the visible range drawn straight into
// the drawing area's window, shifted by the scroll origin: text with its
// underline, strike-out and selection, bullets, rules, table and cell
// borders, frames, and the borders and placeholders of embedded objects,
// whose viewers draw the objects themselves.
#include <Xm/Xm.h>

#include <cstring>
#include <utility>

#include "html/engine/boxes.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout.h"
#include "html/engine/options.h"
#include "html/engine/table.h"
#include "html/engine/tablelayout.h"
#include "html/view/options.h"
#include "html/view/view.h"

namespace {

// Draws the visible part of a laid-out document with Xlib. HVIEW_Paint drives a full pass: it
// works out the shadow colours, fills the background, then walks the elements from firstVisible to
// lastVisible twice, first for text, rules, bullets, tables and frames, then for the borders and
// contents of embedded objects. Elements are kept in document coordinates, and the scroll origin
// is subtracted just before drawing. The two graphics contexts, gc and copyGC, are shared, so a
// function may depend on the font or foreground that an earlier step left in them.
bool DocumentColoursAllowed() { return !HTML_Options.ignoreDocumentAttributes; }

// The page's own colour wins only if the user lets documents set colours and the flag shows that
// the page gave this one. With ignoreDocumentAttributes at 1, a page with a BGCOLOR still gets the
// option's background.
unsigned long Working(const HTMLDocument *document, uint32_t flag, const HTMLColor &own,
                      const HTMLColor &option) {
    return DocumentColoursAllowed() && (document->colorFlags & flag) ? own.pixel : option.pixel;
}

unsigned long VisitedPixel(const HTMLDocument *d) {
    return Working(d, HTML_BODY_VLINK, d->vlinkColor, HTML_Options.visitedColor);
}
unsigned long LinkPixel(const HTMLDocument *d) {
    return Working(d, HTML_BODY_LINK, d->linkColor, HTML_Options.linkColor);
}
unsigned long TextPixel(const HTMLDocument *d) {
    return Working(d, HTML_BODY_TEXT, d->textColor, HTML_Options.textColor);
}

// The colour an element is drawn in. `mapsAreLinks` makes client-side maps
// count as links (images and bullets).
unsigned long ElementPixel(const HTMLDocument *document, const HTMLElement *element, int active,
                           bool mapsAreLinks) {
    // The active state is tested first, so a visited link that is active shows the active colour
    // and not the visited one.
    if (active) return document->alinkColor.pixel;
    uint32_t linkFlags = HTML_FLAG_LINK | (mapsAreLinks ? uint32_t{HTML_FLAG_USEMAP} : 0u);
    if (element->flags & linkFlags)
        return (element->flags & HTML_FLAG_VISITED) ? VisitedPixel(document) : LinkPixel(document);
    // A text's own colour is looked at only after the link test, so a link inside coloured text
    // keeps its link colour.
    if (element->type == HTMLElementType::Text && (element->flags & HTML_FLAG_COLOR))
        return element->textColor.pixel;
    return TextPixel(document);
}

// XtWindow gives 0 until the widget is realized, and drawing needs a real window. The other
// helpers use the area without a test, so entry points check this first.
bool Ready(const HTMLView *view) { return view && view->area && view->gc && XtWindow(view->area); }

Display *DisplayOf(const HTMLView *view) { return XtDisplay(view->area); }
Window WindowOf(const HTMLView *view) { return XtWindow(view->area); }

const char *TextOf(const HTMLDocument *document, const HTMLElement *element) {
    return HTML_TextAt(document, element->textOffset);
}

int32_t Width(SystemFont *font, const char *text, int32_t n) {
    return HTML_FontTextWidth(font, text, n);
}

// Draws with whatever foreground copyGC holds, so it has to follow the Piece call for the same
// stretch. After a reversed piece that foreground is the background colour, which keeps the line
// visible on the filled block.
void Lines(HTMLView *view, const HTMLElement *element, SystemFont *font, int32_t from, int32_t to) {
    if (!font || to <= from) return;
    Display *display = DisplayOf(view);
    const int32_t descent = font->xfont ? font->xfont->descent : font->height / 5;
    if (font->flags & FONT_UNDERLINE) {
        // The underline sits one pixel below the baseline when the element's bottom is the font's
        // bottom. With a bottom of 120, a scrollY of 100 and a descent of 4, y is 17.
        const int32_t y = element->rect.bottom - view->layout.scrollY - descent + 1;
        XDrawLine(display, WindowOf(view), view->copyGC, from, y, to, y);
    }
    if (font->flags & FONT_STRIKE) {
        const int32_t y = element->rect.top - view->layout.scrollY + font->height / 2;
        XDrawLine(display, WindowOf(view), view->copyGC, from, y, to, y);
    }
}

void SetColours(HTMLView *view, GC gc, unsigned long foreground, unsigned long background) {
    XSetForeground(DisplayOf(view), gc, foreground);
    XSetBackground(DisplayOf(view), gc, background);
}

// Draws characters [from, to) at x, in reverse video or plain.
void Piece(HTMLView *view, const HTMLDocument *document, const HTMLElement *element,
           SystemFont *font, int32_t x, int32_t from, int32_t to, bool reverse,
           unsigned long colour) {
    if (to <= from) return;
    const unsigned long background = HVIEW_BackgroundPixel(view);
    // X places strings by their baseline, not their top, so the ascent is added to the element's
    // top. The X font's own ascent is preferred; HTML_FontAscent stands in when there is no X
    // font.
    const int32_t ascent = font && font->xfont ? font->xfont->ascent : HTML_FontAscent(font);
    const int32_t baseline = element->rect.top - view->layout.scrollY + ascent;
    const char *text = TextOf(document, element) + from;
    // XDrawImageString also fills the box behind the characters with the context's background, so
    // swapping the two colours gives the solid selection block. XDrawString touches only the
    // glyphs and lets a page background show through.
    if (reverse) {
        SetColours(view, view->copyGC, background, colour);
        XDrawImageString(DisplayOf(view), WindowOf(view), view->copyGC, x, baseline, text,
                         to - from);
    } else {
        SetColours(view, view->copyGC, colour, background);
        XDrawString(DisplayOf(view), WindowOf(view), view->copyGC, x, baseline, text, to - from);
    }
}

// The cast is needed because Xlib's parameter is not const. Nonconvex is required for the L-shaped
// halves that Bevel passes in; Convex would promise the server a shape they do not have.
void FillPolygon(HTMLView *view, unsigned long pixel, const XPoint *points, int count) {
    XSetForeground(DisplayOf(view), view->gc, pixel);
    XFillPolygon(DisplayOf(view), WindowOf(view), view->gc, const_cast<XPoint *>(points), count,
                 Nonconvex, CoordModeOrigin);
}

// Draws a frame of thickness d as two L-shaped halves that meet on the diagonals at the top right
// and bottom left corners. For a box from (0,0) to (100,50) with d = 2, the upper half runs (0,0),
// (100,0), (98,2), (2,2), (2,48), (0,50). A light colour for the upper half looks raised, and
// swapping the two looks sunken.
void Bevel(HTMLView *view, const RECT &r, int32_t d, unsigned long topLeft,
           unsigned long bottomRight) {
    // XPoint holds 16-bit coordinates, so the rectangle must already be in window coordinates;
    // positions far down a long document would not fit.
    auto P = [](int32_t x, int32_t y) {
        return XPoint{static_cast<short>(x), static_cast<short>(y)};
    };
    const XPoint upper[6] = {
        P(r.left, r.top),         P(r.right, r.top),           P(r.right - d, r.top + d),
        P(r.left + d, r.top + d), P(r.left + d, r.bottom - d), P(r.left, r.bottom)};
    const XPoint lower[6] = {P(r.right, r.bottom),        P(r.right, r.top),
                             P(r.right - d, r.top + d),   P(r.right - d, r.bottom - d),
                             P(r.left + d, r.bottom - d), P(r.left, r.bottom)};
    FillPolygon(view, topLeft, upper, 6);
    FillPolygon(view, bottomRight, lower, 6);
}

// Turns document coordinates into window coordinates in place. With a scrollY of 300, a top of 320
// becomes 20. Callers work on a copy, since the element's own rectangle must stay as laid out.
void ToWindow(const HTMLView *view, RECT *r) {
    RECT_Offset(r, -view->layout.scrollX, -view->layout.scrollY);
}

void FillRect(HTMLView *view, GC gc, unsigned long pixel, const RECT &r) {
    // Empty and inverted rectangles are dropped before the casts, where a width of -1 would become
    // an enormous unsigned number.
    if (r.right <= r.left || r.bottom <= r.top) return;
    XSetForeground(DisplayOf(view), gc, pixel);
    XFillRectangle(DisplayOf(view), WindowOf(view), gc, r.left, r.top,
                   static_cast<unsigned>(r.right - r.left),
                   static_cast<unsigned>(r.bottom - r.top));
}

}  // namespace

unsigned long HVIEW_BackgroundPixel(const HTMLView *view) {
    // Before a document is there, the option's colour is used directly, since Working needs the
    // document's flags.
    const HTMLDocument *d = HVIEW_Document(view);
    if (!d) return HTML_Options.backgroundColor.pixel;
    return Working(d, HTML_BODY_BGCOLOR, d->bgColor, HTML_Options.backgroundColor);
}

// Compares positions in the document's text, so an element without a text offset is never
// selected. The two end elements are only partly covered: HVIEW_Paint marks them as partial, and
// HVIEW_DrawText then splits them by character index without looking at this result.
int HVIEW_InSelection(const HTMLView *view, const HTMLElement *element) {
    const HTMLDocument *document = HVIEW_Document(view);
    const HTMLElement *start = document ? document->selectionStart.element : nullptr;
    const HTMLElement *end = document ? document->selectionEnd.element : nullptr;
    const int32_t offset = HTML_TextOffsetOf(element);
    if (!start || !end || offset < 0 || start->textOffset < 0 || end->textOffset < 0) return 0;
    // The start is tested before the end, so a selection that begins and ends in the same element
    // gives 1.
    if (element == start) return 1;
    if (element == end) return 0;
    return offset >= start->textOffset && offset <= end->textOffset;
}

void HVIEW_FillBackground(HTMLView *view, const RECT *rect) {
    // The rectangle is in window coordinates here, so anything starting beyond the lower or right
    // edge cannot be seen and is skipped.
    if (!Ready(view) || rect->top > view->height || rect->left > view->width) return;
    const HTMLDocument *document = HVIEW_Document(view);
    // A background picture takes over only once its slot is complete and only if documents may set
    // their look. Until then the plain colour below is used.
    if (document && DocumentColoursAllowed() && document->background &&
        document->background->slot && document->background->slot->state == HTML_OBJECT_COMPLETE) {
        HTMLObjectSlot *slot = document->background->slot;
        if (slot->child && slot->childView && slot->childView->Redraw)
            slot->childView->Redraw(slot->child, 0, rect, &HTML_Options.backgroundColor);
        return;
    }
    FillRect(view, view->gc, HVIEW_BackgroundPixel(view), *rect);
}

void HVIEW_DrawText(HTMLView *view, HTMLDocument *document, HTMLElement *element, SystemFont *font,
                    int selected, int partial, int active) {
    // No font is set in copyGC here; HVIEW_Paint has done that before the call. Another caller
    // must do the same, or the glyphs would not match the widths measured with this font.
    if (!Ready(view) || !font) return;
    const unsigned long colour = ElementPixel(document, element, active, false);
    const int32_t x0 = element->rect.left - view->layout.scrollX;
    const int32_t right = element->rect.right - view->layout.scrollX;
    // The end of a word still arriving waits for its box.
    const int32_t length = HTML_LaidOutLength(document, element);
    const char *text = TextOf(document, element);
    if (!partial) {
        Piece(view, document, element, font, x0, 0, length, selected != 0, colour);
        Lines(view, element, font, x0, right);
        return;
    }
    // An end of the selection lies in this element, so the text is drawn in up to three pieces:
    // plain, reversed, plain. With 10 characters and a selection from 3 to 7, the pieces are
    // [0,3), [3,7) and [7,10). If only the start is here they are [0,3) and [3,10); if only the
    // end is here, [0,7) and [7,10).
    const HTMLTextPosition &start = document->selectionStart;
    const HTMLTextPosition &end = document->selectionEnd;
    // n is the first selected character. It is 0 when the selection started in another element,
    // and it is held to the laid-out length so that nothing past it is measured or drawn.
    int32_t n = start.element == element && start.index > 0 ? start.index : 0;
    if (n > length) n = length;
    const int32_t w = Width(font, text, n);
    if (start.element == element && start.index != 0) {
        Piece(view, document, element, font, x0, 0, n, false, colour);
        Lines(view, element, font, x0, x0 + w);
    }
    if (end.element == element) {
        // The end index is brought into the range from 0 to length, and then up to n, so an end
        // lying before the start gives an empty reversed piece instead of a negative one.
        int32_t e = end.index < 0 ? 0 : end.index > length ? length : end.index;
        if (e < n) e = n;
        const int32_t xe = element->rect.left + Width(font, text, e) - view->layout.scrollX;
        Piece(view, document, element, font, x0 + w, n, e, true, colour);
        Lines(view, element, font, x0 + w, xe);
        if (e < length) {
            Piece(view, document, element, font, xe, e, length, false, colour);
            Lines(view, element, font, xe, right);
        }
    } else {
        Piece(view, document, element, font, x0 + w, n, length, true, colour);
        Lines(view, element, font, x0 + w, right);
    }
}

// Redraws only the characters between two indexes, for a change that needs no full paint. The
// indexes may come in either order, and equal ones draw nothing.
void HVIEW_DrawTextRange(HTMLView *view, HTMLElement *element, SystemFont *font, int highlighted,
                         int active, int32_t from, int32_t to) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!Ready(view) || !document || !font || from == to) return;
    // The font is set here because copyGC may still hold the one from the last element painted.
    if (font->xfont) XSetFont(DisplayOf(view), view->copyGC, font->xfont->fid);
    // After the swap from is the lower index: 8 and 3 become 3 and 8. The offset and the widths
    // below depend on that.
    if (from > to) std::swap(from, to);
    const unsigned long colour = ElementPixel(document, element, active, false);
    const char *text = TextOf(document, element);
    const int32_t x = element->rect.left - view->layout.scrollX + Width(font, text, from);
    const int32_t w = Width(font, text + from, to - from);
    // Taking the highlight off over a background picture needs the picture redrawn first: the
    // glyphs alone would not cover the reversed block left on the screen. The text then goes on
    // top.
    if (!highlighted && document->background) {
        HTMLObjectSlot *slot = document->background->slot;
        if (slot && slot->child && slot->childView && slot->childView->Redraw) {
            RECT area = {x, x + w, element->rect.top - view->layout.scrollY,
                         element->rect.bottom - view->layout.scrollY};
            slot->childView->Redraw(slot->child, 0, &area, &HTML_Options.backgroundColor);
        }
        const int32_t ascent = font->xfont ? font->xfont->ascent : HTML_FontAscent(font);
        // An earlier reversed piece leaves the background colour as foreground, so it is set again
        // before the text and its lines are drawn.
        XSetForeground(DisplayOf(view), view->copyGC, colour);
        XDrawString(DisplayOf(view), WindowOf(view), view->copyGC, x,
                    element->rect.top - view->layout.scrollY + ascent, text + from, to - from);
    } else {
        Piece(view, document, element, font, x, from, to, highlighted != 0, colour);
    }
    Lines(view, element, font, x, x + w);
}

// Draws the border and, for an image whose object is neither complete nor requested, a placeholder
// with text and a raised edge. The object's own picture is left to its viewer. The clip rectangle
// is ignored.
void HVIEW_DrawImage(HTMLView *view, HTMLElement *element, int active, const RECT *,
                     SystemFont *font) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!Ready(view) || !document) return;
    Display *display = DisplayOf(view);
    // Client-side maps count as links here, so the border of a linked or mapped image takes the
    // link colour. The placeholder text uses the same foreground.
    SetColours(view, view->gc, ElementPixel(document, element, active, true),
               HVIEW_BackgroundPixel(view));
    const int32_t x = element->rect.left - view->layout.scrollX;
    const int32_t y = element->rect.top - view->layout.scrollY;
    const int32_t w = element->rect.right - element->rect.left;
    const int32_t h = element->rect.bottom - element->rect.top;
    const int32_t b = element->border;
    // Four bands, each b pixels thick, lie inside the element's box. With a 100 by 50 box and b =
    // 2, the lower band starts at y + 48 and the right one at x + 98. They overlap at the corners,
    // which does no harm in one solid colour.
    if (b > 0) {
        XRectangle bands[4] = {
            {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
             static_cast<unsigned short>(b)},
            {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(b),
             static_cast<unsigned short>(h)},
            {static_cast<short>(x), static_cast<short>(y + h - b), static_cast<unsigned short>(w),
             static_cast<unsigned short>(b)},
            {static_cast<short>(x + w - b), static_cast<short>(y), static_cast<unsigned short>(b),
             static_cast<unsigned short>(h)},
        };
        XFillRectangles(display, WindowOf(view), view->gc, bands, 4);
    }
    const HTMLObjectSlot *slot = element->type == HTMLElementType::Image   ? element->image.slot
                                 : element->type == HTMLElementType::Frame ? element->frame.slot
                                                                           : nullptr;
    const int32_t state = slot ? slot->state : HTML_OBJECT_UNREQUESTED;
    // Frames stop here with just their border. So do images that are complete or on their way, and
    // those without any text to show.
    if (state == HTML_OBJECT_COMPLETE || state == HTML_OBJECT_REQUESTED ||
        element->textLength == 0 || element->type != HTMLElementType::Image)
        return;
    // HVIEW_Paint passes no font, so it is looked up only when a placeholder is really drawn. It
    // goes into gc, which the text below is drawn with, and not into copyGC.
    if (!font) font = HTML_ElementFont(document, element);
    if (font && font->xfont) XSetFont(display, view->gc, font->xfont->fid);
    // ALT text is always drawn, kept inside the raised edge when the page
    // made the box too small for it.
    const bool alt = HTML_ImageHasAltText(element) != 0;
    // Text that is not ALT text is drawn only if a line of it is lower than the box.
    if (font && (alt || font->height < h)) {
        const char *text = TextOf(document, element);
        const int32_t inset = HTML_ALT_TEXT_INSET;
        int32_t n = element->textLength;
        // A text too long for its box ends in "..." where it is cut: the
        // longest start that fits beside them, found by halving.
        static const char kCut[] = "...";
        // Only ALT text gets the dots. Other text is shortened from the end, one character at a
        // time, until it fits, with no sign of the cut.
        const bool cut = alt && Width(font, text, n) >= w - inset;
        if (cut) {
            // Room is left for an inset on both sides and for the dots. If the box is too narrow
            // even for those, the search ends at 0 and only the dots are drawn, held in by the
            // clip.
            const int32_t room = w - 2 * inset - Width(font, kCut, 3);
            // The whole text is known not to fit, so the search starts at n - 1. With 10
            // characters of 10 pixels each and a room of 55, it tries 5 (fits), 7 (too wide) and 6
            // (too wide), and settles on 5.
            int32_t low = 0, high = n - 1;
            while (low < high) {
                // Rounding up matters: with low 4 and high 5, rounding down would try 4 again and
                // again and never finish.
                const int32_t mid = low + (high - low + 1) / 2;
                if (Width(font, text, mid) <= room) low = mid;
                else high = mid - 1;
            }
            n = low;
        } else if (Width(font, text, n) >= w - inset) {
            while (n > 0 && Width(font, text, n) >= w - inset) n--;
        }
        const int32_t ascent = font->xfont ? font->xfont->ascent : HTML_FontAscent(font);
        // The box less the two-pixel edge on each side. The test against 4 keeps a tiny box from
        // giving a negative size, which would wrap in the unsigned fields.
        XRectangle inside = {static_cast<short>(x + 2), static_cast<short>(y + 2),
                             static_cast<unsigned short>(w > 4 ? w - 4 : 0),
                             static_cast<unsigned short>(h > 4 ? h - 4 : 0)};
        if (alt) XSetClipRectangles(display, view->gc, 0, 0, &inside, 1, Unsorted);
        // Over a page background only the glyphs are drawn, so the picture stays visible around
        // them. Otherwise the box behind the text is filled as well.
        auto draw = [&](int32_t at, const char *bytes, int32_t count) {
            if (document->background)
                XDrawString(display, WindowOf(view), view->gc, at, y + inset + ascent, bytes,
                            count);
            else
                XDrawImageString(display, WindowOf(view), view->gc, at, y + inset + ascent, bytes,
                                 count);
        };
        draw(x + inset, text, n);
        if (cut) draw(x + inset + Width(font, text, n), kCut, 3);
        // The clip has to go before the edges are drawn: they lie just outside it and would be cut
        // off, as would later drawing with gc.
        if (alt) XSetClipMask(display, view->gc, None);
    }
    // Light above and to the left, dark below and to the right makes the box look raised. The dark
    // strips come last and so take the corners they share with the light ones. RECT lists left,
    // right, top, bottom.
    FillRect(view, view->gc, document->topShadow, RECT{x, x + w, y, y + 2});
    FillRect(view, view->gc, document->topShadow, RECT{x, x + 2, y, y + h});
    FillRect(view, view->gc, document->bottomShadow, RECT{x, x + w, y + h - 2, y + h});
    FillRect(view, view->gc, document->bottomShadow, RECT{x + w - 2, x + w, y, y + h});
}

void HVIEW_RedrawChildImage(HTMLView *view, HTMLElement *element, int, const RECT *clip) {
    HTMLObjectSlot *slot = element->type == HTMLElementType::Image ? element->image.slot : nullptr;
    // Until the object is placed and has a viewer that can redraw there is nothing to ask for, and
    // the call ends quietly.
    if (!slot || !slot->placed || !slot->child || !slot->childView || !slot->childView->Redraw)
        return;
    // The clip arrives in document coordinates and the viewer expects the window's, so a copy is
    // shifted. Without a clip the whole element is redrawn.
    RECT rect = clip ? *clip : element->rect;
    ToWindow(view, &rect);
    slot->childView->Redraw(slot->child, 0, &rect, &HTML_Options.backgroundColor);
}

void HVIEW_DrawBullet(HTMLView *view, HTMLElement *element) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!Ready(view) || !document) return;
    Display *display = DisplayOf(view);
    XSetForeground(display, view->copyGC, ElementPixel(document, element, 0, true));
    const int32_t w = element->rect.right - element->rect.left;
    // The mark is half the element's width and starts a quarter of the way in: a width of 16 gives
    // a mark of 8, placed 4 from the left and 4 from the top.
    const int32_t x = element->rect.left - view->layout.scrollX + w / 4;
    const int32_t y = element->rect.top - view->layout.scrollY + w / 4;
    const unsigned d = static_cast<unsigned>(w / 2);
    // Two levels share a shape: 0 and 1 give 1, a filled disc; 2 and 3 give 2, a circle; 4 and
    // above give an outlined square.
    const int k = element->level / 2 + 1;
    // Xlib counts angles in 64ths of a degree, so a full turn is 360 * 64 = 23040.
    if (k < 2) XFillArc(display, WindowOf(view), view->copyGC, x, y, d, d, 0, 23040);
    else if (k == 2) XDrawArc(display, WindowOf(view), view->copyGC, x, y, d, d, 0, 23040);
    else XDrawRectangle(display, WindowOf(view), view->copyGC, x, y, d, d);
}

void HVIEW_DrawRule(HTMLView *view, HTMLElement *element) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!Ready(view) || !document) return;
    RECT r;
    HTML_RuleRect(&r, element, document->styleSheet);
    ToWindow(view, &r);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // A rule without shading is one solid bar in the text colour.
    if (element->flags & HTML_FLAG_RULE_NOSHADE) {
        FillRect(view, view->copyGC, TextPixel(document), r);
        return;
    }
    // Light lines at the bottom and right with dark ones at the top and left make the rule look
    // sunken. Each is one pixel thick and the inside is left as it was. The dark lines are drawn
    // later and win the shared corners.
    FillRect(view, view->copyGC, document->topShadow,
             RECT{r.left, r.left + w, r.top + h - 1, r.top + h});
    FillRect(view, view->copyGC, document->topShadow,
             RECT{r.left + w - 1, r.left + w, r.top, r.top + h});
    FillRect(view, view->copyGC, document->bottomShadow,
             RECT{r.left, r.left + w, r.top, r.top + 1});
    FillRect(view, view->copyGC, document->bottomShadow,
             RECT{r.left, r.left + 1, r.top, r.top + h});
}

void HVIEW_DrawTableBorder(HTMLView *view, HTMLElement *element, const RECT *clip) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!Ready(view) || !document) return;
    HTMLTable *table = HTML_TableOf(document, element);
    RECT r;
    // The outline comes from HTML_TableRect instead of the element's own rectangle, and a table
    // that cannot be measured is not drawn at all.
    if (!table || HTML_TableRect(document, element, &r) != 1) return;
    ToWindow(view, &r);
    RECT k = *clip;
    ToWindow(view, &k);
    // The colour covers only the part being repainted, so the clip must not be null. It comes
    // before the border test because a table without a border can still have a background.
    if (table->hasBgColor) FillRect(view, view->copyGC, table->bgColor.pixel, k);
    if (element->border == 0) return;
    if (!table->tableStyle) {
        XSetForeground(DisplayOf(view), view->gc, TextPixel(document));
        XDrawRectangle(DisplayOf(view), WindowOf(view), view->gc, r.left, r.top,
                       static_cast<unsigned>(r.right - r.left),
                       static_cast<unsigned>(r.bottom - r.top));
        return;
    }
    // The light shadow goes to the upper left, so the table stands out. HVIEW_DrawCellBorder
    // passes the same two colours the other way round, and its cells look pressed in.
    Bevel(view, r, element->border, document->topShadow, document->bottomShadow);
}

void HVIEW_DrawCellBorder(HTMLView *view, HTMLElement *element, const RECT *clip) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!Ready(view) || !document) return;
    if (element->cell.hasBgColor) {
        RECT k = *clip;
        ToWindow(view, &k);
        FillRect(view, view->gc, element->cell.bgColor.pixel, k);
    }
    if (element->border == 0) return;
    RECT r = element->rect;
    ToWindow(view, &r);
    // The style belongs to the table, so the cell reaches it through its opening element. If no
    // table is found, the cell gets the plain outline.
    HTMLTable *table = HTML_TableOf(document, element->cell.beginTable);
    if (!table || !table->tableStyle) {
        XSetForeground(DisplayOf(view), view->gc, TextPixel(document));
        XDrawRectangle(DisplayOf(view), WindowOf(view), view->gc, r.left, r.top,
                       static_cast<unsigned>(r.right - r.left),
                       static_cast<unsigned>(r.bottom - r.top));
        return;
    }
    Bevel(view, r, element->border, document->bottomShadow, document->topShadow);
}

void HVIEW_DrawFrame(HTMLView *view, HTMLElement *element) {
    HTMLObjectSlot *slot = element->frame.slot;
    if (!slot || !slot->child || !slot->childView) return;
    RECT r = element->rect;
    ToWindow(view, &r);
    // The viewer is given its place before it is asked to redraw, since scrolling moves the frame
    // within the window without changing the element's rectangle.
    if (slot->childView->SetGeometry) slot->childView->SetGeometry(slot->child, &r, &r, 1);
    if (slot->childView->Redraw)
        slot->childView->Redraw(slot->child, 0, &r, &HTML_Options.backgroundColor);
}

// The rectangle comes in as window coordinates and is shifted in place to document coordinates, so
// the caller's copy is changed on return. HVIEW_Repaint and HVIEW_PaintXRect pass a local one for
// that reason.
void HVIEW_Paint(HTMLView *view, RECT *rect) {
    if (!view || !view->area || !view->exposeEnabled || !XtWindow(view->area) ||
        rect->top > view->height)
        return;
    // The contexts must exist before the background is filled, because Ready refuses to draw
    // without gc.
    HVIEW_EnsureGCs(view);
    Display *display = DisplayOf(view);
    HTMLDocument *document = HVIEW_Document(view);
    // With no laid-out line there is nothing to walk, so the whole window is cleared, not just the
    // rectangle.
    if (!document || document->lineCount < 1) {
        XClearWindow(display, WindowOf(view));
        return;
    }
    Screen *screen =
        HTML_Display && HTML_Display->screen ? HTML_Display->screen : XtScreen(view->area);
    Colormap colormap = HTML_Display && HTML_Display->colormap ? HTML_Display->colormap
                                                               : DefaultColormapOfScreen(screen);
    Pixel foreground = 0, top = 0, bottom = 0, select = 0;
    // Motif derives matching shadows from the background. They are stored in the document before
    // any element is drawn, because the bevels, rules and placeholders read them from there, and
    // they are worked out anew on each paint because the background may have changed.
    XmGetColors(screen, colormap, HVIEW_BackgroundPixel(view), &foreground, &top, &bottom, &select);
    document->fgPixel = static_cast<uint32_t>(foreground);
    document->topShadow = static_cast<uint32_t>(top);
    document->bottomShadow = static_cast<uint32_t>(bottom);

    HVIEW_FillBackground(view, rect);
    // The background was filled in window coordinates; from here the rectangle is compared with
    // elements, which are in document coordinates. With a scrollY of 300, a top of 20 becomes 320.
    RECT_Offset(rect, view->layout.scrollX, view->layout.scrollY);
    if (!document->firstVisible) HVIEW_UpdateVisibleRange(view);

    SystemFont *lastFont = nullptr;
    for (HTMLElement *element = document->firstVisible; element; element = element->next) {
        const int partial = element == document->selectionStart.element ||
                            element == document->selectionEnd.element;
        const int selected = HVIEW_InSelection(view, element);
        RECT clip;
        if (RECT_Intersect(&element->rect, rect, &clip)) {
            SystemFont *font = element->type == HTMLElementType::Text
                                   ? HTML_ElementFont(document, element)
                                   : nullptr;
            // The font is sent to the server only when it differs from the last one, since
            // neighbouring words often share it.
            if (font && font != lastFont && font->xfont) {
                XSetFont(display, view->copyGC, font->xfont->fid);
                lastFont = font;
            }
            // In blink phase 1 a blinking element is left out, and the freshly filled background
            // shows in its place.
            if (!(view->blinkPhase == 1 && (element->flags & HTML_FLAG_BLINK))) {
                // Types are listed one by one with no default, so a compiler that checks switches
                // can point out a newly added type that is not handled here.
                switch (element->type) {
                case HTMLElementType::Text:
                    HVIEW_DrawText(view, document, element, font, selected, partial, 0);
                    break;
                case HTMLElementType::HorizontalRule:
                    HVIEW_DrawRule(view, element);
                    break;
                case HTMLElementType::Bullet:
                    HVIEW_DrawBullet(view, element);
                    break;
                case HTMLElementType::BeginTable:
                    HVIEW_DrawTableBorder(view, element, &clip);
                    break;
                case HTMLElementType::BeginCell:
                    HVIEW_DrawCellBorder(view, element, &clip);
                    break;
                case HTMLElementType::Frame:
                    HVIEW_DrawFrame(view, element);
                    break;
                case HTMLElementType::Not:
                case HTMLElementType::Image:
                case HTMLElementType::VerticalTab:
                case HTMLElementType::NewLine:
                case HTMLElementType::BeginList:
                case HTMLElementType::EndList:
                case HTMLElementType::ListItem:
                case HTMLElementType::FormEdit:
                case HTMLElementType::FormPassword:
                case HTMLElementType::FormCheckBox:
                case HTMLElementType::FormRadio:
                case HTMLElementType::FormSubmit:
                case HTMLElementType::FormReset:
                case HTMLElementType::FormCombo:
                case HTMLElementType::FormList:
                case HTMLElementType::FormTextArea:
                case HTMLElementType::Indent:
                case HTMLElementType::Outdent:
                case HTMLElementType::BeginForm:
                case HTMLElementType::EndForm:
                case HTMLElementType::FormMultiList:
                case HTMLElementType::Hidden:
                case HTMLElementType::Tab:
                case HTMLElementType::OpenListItem:
                case HTMLElementType::CloseListItem:
                case HTMLElementType::FormImage:
                case HTMLElementType::BeginCenter:
                case HTMLElementType::EndCenter:
                case HTMLElementType::BrClearLeft:
                case HTMLElementType::BrClearRight:
                case HTMLElementType::BrClearAll:
                case HTMLElementType::EndTable:
                case HTMLElementType::EndCell:
                case HTMLElementType::Void:
                case HTMLElementType::BeginRight:
                case HTMLElementType::EndRight:
                case HTMLElementType::BeginFrameset:
                case HTMLElementType::EndFrameset:
                case HTMLElementType::FrameBorder:
                case HTMLElementType::EndObject:
                case HTMLElementType::LineBreak:
                case HTMLElementType::BeginSuperscript:
                case HTMLElementType::EndSuperscript:
                case HTMLElementType::BeginSubscript:
                case HTMLElementType::EndSubscript:
                case HTMLElementType::EndOfDocument:
                    break;
                }
            }
        }
        // The test comes after the drawing, so the last visible element is itself included.
        if (element == document->lastVisible) break;
    }

    // The embedded objects are drawn over the elements, found by a second
    // walk: a list of them would need memory that may not be there.
    for (HTMLElement *element = document->firstVisible; element; element = element->next) {
        RECT clip;
        // The slot is tested along with the type, which is why the image's slot can be read below
        // without another check.
        if (((element->type == HTMLElementType::Image && element->image.slot) ||
             (element->type == HTMLElementType::Frame && element->frame.slot)) &&
            RECT_Intersect(&element->rect, rect, &clip)) {
            // The border and placeholder go first and the object's picture over them. No font is
            // passed, so HVIEW_DrawImage finds one if it needs it.
            HVIEW_DrawImage(view, element, 0, &clip, nullptr);
            if (element->type == HTMLElementType::Image && element->image.slot->placed)
                HVIEW_RedrawChildImage(view, element, 0, &clip);
        }
        if (element == document->lastVisible) break;
    }
}

void HVIEW_PaintXRect(HTMLView *view, int32_t x, int32_t y, int32_t width, int32_t height) {
    // The fields are left, right, top, bottom, so the two x values come before the two y values.
    RECT rect = {x, x + width, y, y + height};
    HVIEW_Paint(view, &rect);
}

void HVIEW_Repaint(HTMLView *view, const RECT *rect) {
    if (!view || !rect) return;
    RECT copy = *rect;
    HVIEW_Paint(view, &copy);
}
