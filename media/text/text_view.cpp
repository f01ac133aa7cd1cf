// The text view: a Motif form with a drawing area in a frame and two scroll
// bars that appear only when the text is wider or taller than the area.
// Lines are drawn in one fixed-pitch font; scrolling moves the visible
// pixels on the server and repaints only the strip that came into view.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "include/load_request.h"
#include "media/image/image_document.h"
#include "media/scrollbar.h"
#include "media/text/text_view.h"
#include "runtime/handlerinfo.h"
#include "runtime/mem.h"

namespace {

// Shows a text document in an X window and fills the view interface table at the end. A view is
// created on a document, given a host and a parent window, and then activated, which builds its
// widgets, graphics contexts and font; deactivating normally tears them down again. New text, a
// new layout or a new size leads through measuring and scroll bar updates to TVIEW_Expose, the one
// place lines are drawn from, which maps pixels to lines by line height and scroll offsets. Server
// resources must be freed while their display is still known, so the teardown paths fetch it first
// and meet in ForgetWidgets.
enum {
    STRIP_EXTRA = 5,  // a strip uncovered at the bottom is repainted this much taller
    FONT_SIZE = 120,  // tenths of a point
    MAX_RUN = 255,    // characters in one text request
};

// Null whenever there is no drawing area, which includes the time after ForgetWidgets clears it;
// code that frees server resources must therefore ask for the display earlier.
Display *DisplayOf(const TVIEWView *view) {
    return view->widgets && view->widgets->area ? XtDisplay(view->widgets->area) : nullptr;
}

Window WindowOf(const TVIEWView *view) {
    if (!view->widgets || !view->widgets->area) return 0;
    // Xt reports 0 here until the area is realized, so callers test for a window as well as a
    // display.
    return XtWindow(view->widgets->area);
}

// The font from the system service comes first, then the server's default font. Before the widgets
// are built both can be missing, and the result is null.
XFontStruct *FontOf(const TVIEWView *view) {
    if (view->font && view->font->xfont) return view->font->xfont;
    return view->server_font;
}

// Pixels a line's glyphs reach below the line's own band: lines are drawn
// with their baseline one pixel above the band's bottom.
int InkBelow(const TVIEWView *view) {
    const XFontStruct *font = FontOf(view);
    // With a descent of 4, three rows of pixels hang into the next line's band; with a descent of
    // 0 or 1, or no font, none do.
    return font && font->descent > 1 ? font->descent - 1 : 0;
}

int QueryView(void *, ApiList **out) {
    return HINFO_NewApiList(API_ID_VIEW, &TVIEW_ViewTable, out);
}

void NoFocusHook(void *) {}

}  // namespace

// The entry points take a void pointer and pass it through here. A null object, a missing view and
// a wrong tag all give nullptr, which most of them answer with RC_BAD_ARGUMENT.
TVIEWView *TVIEW_Of(void *object) {
    TVIEWView *view = object ? static_cast<TVIEWViewObject *>(object)->view : nullptr;
    return view && view->tag == TVIEW_TAG ? view : nullptr;
}

bool TVIEW_HasWidgets(const TVIEWView *view) { return view && view->widgets; }

// Widths are measured one character at a time on first use and cached, with -1 meaning not yet
// measured. A width asked for without a font is cached as 0 until ReleaseFonts resets the table,
// so text should be measured only once a font exists. If the table cannot be allocated, the width
// is 0.
int TVIEW_CharWidth(TVIEWView *view, unsigned char c) {
    if (!view->char_widths) {
        view->char_widths = static_cast<int32_t *>(MEM_Alloc(256 * sizeof(int32_t)));
        if (!view->char_widths) return 0;
        for (int i = 0; i < 256; ++i) view->char_widths[i] = -1;
    }
    int32_t &width = view->char_widths[c];
    if (width < 0) {
        XFontStruct *font = FontOf(view);
        const char ch = static_cast<char>(c);
        width = font ? XTextWidth(font, &ch, 1) : 0;
    }
    return width;
}

// ---- Measuring and scroll bars

void TVIEW_MeasureContent(TVIEWView *view) {
    TVIEWDocument *doc = view->document;
    const int count = doc ? doc->line_count : 0;
    // Lines are not wrapped, so the height is just the line count times the line height: 100 lines
    // of 13 pixels make 1300.
    view->content_height = count * view->line_height;
    // The widths are in the index already; the last line may still grow
    // without a break to finish it.
    int widest = view->widest;
    if (const TVIEW_Line *last = TVIEW_LineAt(doc, count - 1))
        if (last->width > widest) widest = last->width;
    view->content_width = widest;
}

namespace {

void TVIEW_ScrollTo(TVIEWView *view, bool vertical, int value);

// Motif wants the slider between 1 and the range of the bar. The upper clamp comes last, so the
// maximum must be at least 1; callers set a bar only when there is something to scroll.
void SetBar(Widget bar, int maximum, int value, int slider) {
    if (slider < 1) slider = 1;
    if (slider > maximum) slider = maximum;
    XtVaSetValues(bar, XmNminimum, 0, XmNmaximum, maximum, XmNsliderSize, slider, XmNpageIncrement,
                  slider, XmNincrement, MEDIA_SCROLL_STEP, XmNvalue, value, nullptr);
}

}  // namespace

void TVIEW_UpdateScrollBars(TVIEWView *view) {
    // Showing a bar changes the layout and could lead back here; the flag makes such a nested call
    // return at once.
    if (view->updating_bars || !view->document || !view->widgets) return;
    view->updating_bars = 1;
    TVIEW_Widgets *w = view->widgets;
    // What the area shows is its size less the bars already shown.
    view->visible_width = view->area_width - view->vbar_size;
    view->visible_height = view->area_height - view->hbar_size;

    // Remembered now so that the clamped offsets can be compared and applied at the end, after
    // both bars are settled.
    const int old_x = view->scroll_x, old_y = view->scroll_y;
    // A content width of 900 in a visible width of 640 leaves 260 pixels to scroll; narrower
    // content gives a negative number, which becomes 0 and hides the bar.
    int max_x = view->content_width - view->visible_width;
    if (max_x < 0) max_x = 0;
    view->max_x = max_x;
    const int bar = TVIEW_GetOptions()->scroll_bar_size;
    MEDIA_ShowScrollBar(w->hbar, w->frame, bar, max_x > 0, &view->hbar_size, &view->visible_height,
                        XmNbottomOffset, XmNrightAttachment, XmNrightWidget);
    const int new_x = old_x > max_x ? max_x : old_x;
    if (max_x > 0) {
        view->hbar_maximum = MEDIA_RoundUpToStep(view->content_width);
        view->hbar_page = view->visible_width;
        SetBar(w->hbar, view->hbar_maximum, new_x, view->visible_width);
    }

    // The vertical range is worked out after the horizontal bar has been handled, because showing
    // or hiding that bar can change visible_height. The rounded height is also the bar's maximum,
    // so max_y equals the maximum less the slider size, the furthest value the bar can report.
    const int rounded = MEDIA_RoundUpToStep(view->content_height);
    int max_y = rounded - view->visible_height;
    if (max_y < 0) max_y = 0;
    view->max_y = max_y;
    MEDIA_ShowScrollBar(w->vbar, w->frame, bar, max_y > 0, &view->vbar_size, &view->visible_width,
                        XmNrightOffset, XmNbottomAttachment, XmNbottomWidget);
    const int new_y = old_y > max_y ? max_y : old_y;
    if (max_y > 0) {
        view->vbar_maximum = rounded;
        view->vbar_page = view->visible_height;
        SetBar(w->vbar, rounded, new_y, view->visible_height);
    }
    // Cleared before any scrolling below, because TVIEW_Expose leaves out its background fill
    // while the flag is set.
    view->updating_bars = 0;

    // A lowered offset moves the text as a scroll would.
    if (new_x != old_x) TVIEW_ScrollTo(view, false, new_x);
    if (new_y != old_y) TVIEW_ScrollTo(view, true, new_y);
}

// ---- Painting

namespace {

// Expects right and bottom not to lie before left and top, since the differences are passed as
// unsigned sizes. Rectangles that start beyond the area are skipped.
void FillBackground(TVIEWView *view, const RECT *rect) {
    Display *display = DisplayOf(view);
    if (!display || !view->fill_gc || rect->left >= view->area_width ||
        rect->top >= view->area_height)
        return;
    const TVIEW_Options *options = TVIEW_GetOptions();
    XSetForeground(display, view->fill_gc, options->background.pixel);
    XFillRectangle(display, WindowOf(view), view->fill_gc, rect->left, rect->top,
                   unsigned(rect->right - rect->left), unsigned(rect->bottom - rect->top));
    // The context goes back to the text colour, the state it was created in.
    XSetForeground(display, view->fill_gc, options->text.pixel);
}

// Draws columns [first, end) of a line (end -1: to the line's end), only
// the characters that fall inside the area.
void DrawRun(TVIEWView *view, int index, int first, int end, bool selected) {
    TVIEWDocument *doc = view->document;
    const TVIEW_Line *line = TVIEW_LineAt(doc, index);
    Display *display = DisplayOf(view);
    if (!line || !display) return;
    // The end is clamped to the line, so a selection column past the last character is harmless,
    // and an empty run returns before anything is drawn.
    if (end < 0 || end > line->length) end = line->length;
    if (first < 0) first = 0;
    if (first >= end) return;
    const unsigned char *text = reinterpret_cast<const unsigned char *>(TVIEW_LineText(doc, line));
    // Positions are in window pixels, so the line starts left of the window by the scroll offset
    // and the characters before the run push x to the right.
    int x = -view->scroll_x;
    for (int i = 0; i < first; ++i) x += TVIEW_CharWidth(view, text[i]);
    const int y = view->line_height * (index + 1) - view->scroll_y - 1;
    // Characters left of the area are skipped; X coordinates are 16 bits.
    int i = first;
    // Stops at the first character that is at least partly visible. With an offset of 25 and
    // 7-pixel characters, three are skipped and drawing starts with the fourth at x = -4.
    while (i < end && x + TVIEW_CharWidth(view, text[i]) <= 0)
        x += TVIEW_CharWidth(view, text[i++]);
    const TVIEW_Options *options = TVIEW_GetOptions();
    // XDrawImageString paints the character cells as well as the glyphs, so swapping the two
    // colours is enough to show a selection.
    XSetForeground(display, view->text_gc,
                   selected ? options->background.pixel : options->text.pixel);
    XSetBackground(display, view->text_gc,
                   selected ? options->text.pixel : options->background.pixel);
    const Window window = WindowOf(view);
    while (i < end && x < view->area_width) {
        // The outer test guarantees that at least one character is taken, so the loop always
        // advances. The last one may cross the right edge, where the window clips it.
        int n = 0, width = 0;
        while (i + n < end && n < MAX_RUN && x + width < view->area_width)
            width += TVIEW_CharWidth(view, text[i + n++]);
        XDrawImageString(display, window, view->text_gc, x, y,
                         reinterpret_cast<const char *>(text + i), n);
        x += width;
        i += n;
    }
    // The context is shared by later runs and scroll copies, so its normal colours are put back.
    if (selected) {
        XSetForeground(display, view->text_gc, options->text.pixel);
        XSetBackground(display, view->text_gc, options->background.pixel);
    }
}

// A strict order: equal positions are not before each other.
bool Before(const TVIEW_Position &a, const TVIEW_Position &b) {
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}

void DrawLine(TVIEWView *view, int index) {
    // An end line of -1, as set by TVIEW_SetWindow, means nothing is selected even if the active
    // flag is on.
    const bool selection = view->selection_active && view->anchor.line >= 0 && view->end.line >= 0;
    if (!selection) {
        DrawRun(view, index, 0, -1, false);
        return;
    }
    TVIEW_Position start = view->anchor, stop = view->end;
    // The selection may have been made backwards, with the anchor after the end; the pieces below
    // need the two in text order.
    if (Before(stop, start)) std::swap(start, stop);
    if (index < start.line || index > stop.line) {
        DrawRun(view, index, 0, -1, false);
        return;
    }
    const int from = index == start.line ? start.column : 0;
    const int to = index == stop.line ? stop.column : -1;
    DrawRun(view, index, 0, from, false);
    DrawRun(view, index, from, to, true);
    if (to >= 0) DrawRun(view, index, to, -1, false);
}

}  // namespace

// Takes a rectangle in window pixels with right and bottom exclusive, clears it and redraws the
// lines that touch it. Lines are drawn across the full width of the area, whatever the rectangle's
// left and right.
void TVIEW_Expose(TVIEWView *view, const RECT *rect) {
    Display *display = DisplayOf(view);
    const Window window = WindowOf(view);
    if (!display || !window || !rect || rect->top >= view->area_height) return;
    TVIEWDocument *doc = view->document;
    if (!doc || doc->line_count == 0) {
        XClearWindow(display, window);
        return;
    }
    // Left out while the scroll bars are being updated, when the layout is still changing.
    if (!view->updating_bars) FillBackground(view, rect);
    const int L = view->line_height > 0 ? view->line_height : 1;
    const int top = rect->top + view->scroll_y - InkBelow(view);
    const int bottom = rect->bottom + view->scroll_y;
    // The first line whose band (and the ink below it) reaches the top.
    int first = (top + L - 1) / L - 1;
    if (top < 0 || first < 0) first = 0;
    int last = bottom / L;
    if (last > doc->line_count - 1) last = doc->line_count - 1;
    for (int i = first; i <= last; ++i) DrawLine(view, i);
}

// Called when the index has changed from line first_changed onwards. Without widgets nothing is
// measured here, because activation measures the content itself.
void TVIEW_AfterIndex(TVIEWView *view, int first_changed) {
    if (!view->widgets) return;
    TVIEW_MeasureContent(view);
    TVIEW_UpdateScrollBars(view);
    const int L = view->line_height > 0 ? view->line_height : 1;
    // Read only after the scroll bars are updated, since that can lower scroll_y.
    const int first_visible = view->scroll_y / L;
    const int visible_lines = view->visible_height / L;
    if (first_changed > first_visible + visible_lines) return;
    int y = first_changed * L - view->scroll_y;
    // A change above the visible part repaints from the top of the window.
    if (y < 0) y = 0;
    RECT rect;
    RECT_SetBounds(&rect, 0, y, view->area_width, view->area_height);
    TVIEW_Expose(view, &rect);
}

// Unlike TVIEW_AfterIndex, this repaints the whole area and does not check for widgets before
// measuring.
void TVIEW_Relayout(TVIEWView *view) {
    TVIEW_MeasureContent(view);
    TVIEW_UpdateScrollBars(view);
    RECT rect;
    RECT_SetBounds(&rect, 0, 0, view->area_width, view->area_height);
    TVIEW_Expose(view, &rect);
}

// ---- Scrolling

namespace {

void PaintStrip(TVIEWView *view, int x, int y, int width, int height) {
    RECT rect;
    RECT_SetBounds(&rect, x, y, x + width, y + height);
    TVIEW_Expose(view, &rect);
}

// Changes one offset and brings the window into line with it. The value is not clamped here;
// callers pass a value from a scroll bar or one already limited to the range.
void TVIEW_ScrollTo(TVIEWView *view, bool vertical, int value) {
    int32_t &offset = vertical ? view->scroll_y : view->scroll_x;
    if (value == offset) return;
    const int d = value - offset;
    const int w = view->visible_width, h = view->visible_height;
    const int across = vertical ? h : w;
    Display *display = DisplayOf(view);
    const Window window = WindowOf(view);
    // When the jump is larger than the visible part no pixel can be reused, so everything is
    // repainted. Without a window the offset is still recorded, and the painting call returns
    // without drawing.
    if (d > across || -d > across || !display || !window) {
        offset = value;
        PaintStrip(view, 0, 0, view->area_width, view->area_height);
        return;
    }
    if (vertical && d > 0) {
        // With 300 visible rows and d = 20, rows 20 to 299 move up to 0 to 279, and the strip from
        // 275 to 299 is repainted, 5 rows more than were uncovered.
        XCopyArea(display, window, window, view->text_gc, 0, d, unsigned(w), unsigned(h - d), 0, 0);
        // In each branch the offset is set between the copy and the repaint, because TVIEW_Expose
        // reads it to decide which lines belong in the strip.
        offset = value;
        PaintStrip(view, 0, h - d - STRIP_EXTRA, w, d + STRIP_EXTRA);
    } else if (vertical) {
        // Here d is negative, so h + d rows stay visible and move down by -d, leaving a gap at the
        // top.
        XCopyArea(display, window, window, view->text_gc, 0, 0, unsigned(w), unsigned(h + d), 0,
                  -d);
        offset = value;
        PaintStrip(view, 0, 0, w, -d);
    } else if (d > 0) {
        XCopyArea(display, window, window, view->text_gc, d, 0, unsigned(w - d), unsigned(h), 0, 0);
        offset = value;
        PaintStrip(view, w - d, 0, d, h);
    } else {
        XCopyArea(display, window, window, view->text_gc, 0, 0, unsigned(w + d), unsigned(h), -d,
                  0);
        offset = value;
        PaintStrip(view, 0, 0, -d, h);
    }
}

void ScrollCallback(Widget bar, XtPointer client, XtPointer call) {
    auto *view = static_cast<TVIEWView *>(client);
    auto *data = static_cast<XmScrollBarCallbackStruct *>(call);
    if (!view || !data || !view->widgets) return;
    // One callback serves both bars; the widget that called tells the direction.
    TVIEW_ScrollTo(view, bar == view->widgets->vbar, data->value);
}

// Each exposed rectangle is painted as it arrives, without waiting for the rest of the series.
// GraphicsExpose reports source pixels that a scroll copy could not read because they were
// covered, so those places must be drawn afresh.
void AreaEvents(Widget, XtPointer client, XEvent *event, Boolean *) {
    auto *view = static_cast<TVIEWView *>(client);
    if (!view || !event) return;
    RECT rect;
    if (event->type == Expose) {
        const XExposeEvent &e = event->xexpose;
        RECT_SetBounds(&rect, e.x, e.y, e.x + e.width, e.y + e.height);
    } else if (event->type == GraphicsExpose) {
        const XGraphicsExposeEvent &e = event->xgraphicsexpose;
        RECT_SetBounds(&rect, e.x, e.y, e.x + e.width, e.y + e.height);
    } else {
        // Key and button events selected for the area, and the NoExpose that follows a complete
        // copy, also arrive here and need no painting.
        return;
    }
    TVIEW_Expose(view, &rect);
}

// ---- Widgets

void ReleaseFonts(TVIEWView *view, Display *display) {
    const API_System *system = TVIEW_System();
    if (view->font && system && system->ReleaseFont) system->ReleaseFont(view->font);
    view->font = nullptr;
    // The structure came from XQueryFont on a graphics context, so only its information is freed;
    // there is no font of our own to unload.
    if (view->server_font && display) XFreeFontInfo(nullptr, view->server_font, 1);
    view->server_font = nullptr;
    // The cached widths belong to the font that is gone.
    if (view->char_widths)
        for (int i = 0; i < 256; ++i) view->char_widths[i] = -1;
}

void FreeServerResources(TVIEWView *view, Display *display) {
    if (display && view->text_gc) XFreeGC(display, view->text_gc);
    if (display && view->fill_gc) XFreeGC(display, view->fill_gc);
    // Cleared even when no display was given, so that nothing can use or free these contexts
    // again.
    view->text_gc = view->fill_gc = nullptr;
    ReleaseFonts(view, display);
}

// The widest finished line, for a view that starts on an indexed text.
void WidestFromIndex(TVIEWView *view) {
    TVIEWDocument *doc = view->document;
    view->widest = 0;
    const int count = doc ? doc->line_count : 0;
    // The last line is left out because it may still grow; TVIEW_MeasureContent compares it
    // separately.
    for (int i = 0; i + 1 < count; ++i)
        if (doc->lines.entries[i].width > view->widest) view->widest = doc->lines.entries[i].width;
}

// The widgets' records once the widgets are gone: the server resources are
// freed on the display they were made on, and the view has no widgets and no
// parent until it is given a window again.
void ForgetWidgets(TVIEWView *view, Display *display) {
    // Safe to repeat, since a view without widgets returns at once. The display comes in as an
    // argument because clearing the area makes DisplayOf return null. view->parent is left alone
    // here and is the caller's to reset.
    TVIEW_Widgets *w = view->widgets;
    if (!w) return;
    w->area = nullptr;  // nothing to disown: the selection went with it
    TVIEW_ForgetSelection(view);
    FreeServerResources(view, display);
    MEM_Free(w);
    view->widgets = nullptr;
    view->hbar_size = view->vbar_size = 0;
}

// The form went with its parent's widgets (a window that closes), before
// the view was told: nothing may refer to them now.
void FormDestroyed(Widget form, XtPointer client, XtPointer) {
    auto *view = static_cast<TVIEWView *>(client);
    // Ignores a form that is not the view's current one, so a late callback cannot take down newer
    // widgets.
    if (!view || !view->widgets || view->widgets->form != form) return;
    ForgetWidgets(view, XtDisplay(form));
    view->parent = nullptr;
}

// Needs a parent and a host, and reads the geometry stored earlier by TVIEW_SetGeometry. It leaves
// the bars hidden; the caller must measure and update them afterwards.
int TVIEW_CreateWidgets(TVIEWView *view) {
    if (!view->parent || !view->host) return RC_FAIL;
    auto *w = static_cast<TVIEW_Widgets *>(MEM_Calloc(1, sizeof(TVIEW_Widgets)));
    if (!w) return RC_FAIL;
    const TVIEW_Options *options = TVIEW_GetOptions();
    const SystemDisplayInfo *info = TVIEW_DisplayInfo();
    const int s = options->scroll_bar_size;
    int width = view->geometry.right - view->geometry.left;
    int height = view->geometry.bottom - view->geometry.top;
    // X does not allow windows of zero size, so an empty or unset geometry becomes 1 by 1.
    if (width < 1) width = 1;
    if (height < 1) height = 1;

    Arg args[20];
    int n = 0;
    if (info) {
        XtSetArg(args[n], XmNbackground, info->background), n++;
        XtSetArg(args[n], XmNforeground, info->foreground), n++;
    }
    XtSetArg(args[n], XmNx, view->geometry.left), n++;
    XtSetArg(args[n], XmNy, view->geometry.top), n++;
    XtSetArg(args[n], XmNwidth, width), n++;
    XtSetArg(args[n], XmNheight, height), n++;
    XtSetArg(args[n], XmNhorizontalSpacing, 0), n++;
    XtSetArg(args[n], XmNverticalSpacing, 0), n++;
    XtSetArg(args[n], XmNmarginWidth, 0), n++;
    XtSetArg(args[n], XmNmarginHeight, 0), n++;
    // The form keeps the size it is given; the bars take room inside it.
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE), n++;
    w->form = XmCreateForm(view->parent, const_cast<char *>("TVIEWForm"), args, n);
    // Lets the view drop its pointers if the parent destroys the form first. Code that gives up
    // the form while the view lives on or is freed must remove this callback.
    XtAddCallback(w->form, XmNdestroyCallback, FormDestroyed, view);

    n = 0;
    // Both bars are managed but not mapped, so they exist and can be configured while staying
    // invisible until the content needs them.
    XtSetArg(args[n], XmNorientation, XmHORIZONTAL), n++;
    XtSetArg(args[n], XmNmappedWhenManaged, False), n++;
    XtSetArg(args[n], XmNheight, s), n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNhighlightThickness, 0), n++;
    w->hbar = XmCreateScrollBar(w->form, const_cast<char *>("TVIEWhbar"), args, n);

    n = 0;
    XtSetArg(args[n], XmNorientation, XmVERTICAL), n++;
    XtSetArg(args[n], XmNmappedWhenManaged, False), n++;
    XtSetArg(args[n], XmNwidth, s), n++;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNhighlightThickness, 0), n++;
    w->vbar = XmCreateScrollBar(w->form, const_cast<char *>("TVIEWvbar"), args, n);
    // Dragging moves the text while the slider is held. The value change at the end of a drag
    // often repeats the last offset, and TVIEW_ScrollTo returns early for it.
    for (Widget bar : {w->hbar, w->vbar}) {
        XtAddCallback(bar, XmNvalueChangedCallback, ScrollCallback, view);
        XtAddCallback(bar, XmNdragCallback, ScrollCallback, view);
    }

    n = 0;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNshadowThickness, 0), n++;
    w->frame = XmCreateFrame(w->form, const_cast<char *>("TVIEWframe"), args, n);

    n = 0;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_ANY), n++;
    XtSetArg(args[n], XmNmarginWidth, 0), n++;
    XtSetArg(args[n], XmNmarginHeight, 0), n++;
    XtSetArg(args[n], XmNbackground, options->background.pixel), n++;
    w->area = XmCreateDrawingArea(w->frame, const_cast<char *>("TVIEWarea"), args, n);
    // The True asks for events that no mask selects, and GraphicsExpose is one of them; without it
    // the holes left by scroll copies would stay unpainted.
    XtAddEventHandler(
        w->area, ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask,
        True, AreaEvents, view);

    // Managed from the inside out with the form last, so the tree is complete before the parent
    // has to place it.
    XtManageChild(w->area);
    XtManageChild(w->frame);
    XtManageChild(w->hbar);
    XtManageChild(w->vbar);
    XtManageChild(w->form);
    // Must be set before the pointer handlers are installed, because that call receives only the
    // view.
    view->widgets = w;
    TVIEW_InstallPointerHandlers(view);

    Display *display = XtDisplay(w->area);
    Window window = XtWindow(w->area);
    // A graphics context needs a drawable to take its screen and depth from. If the parent is not
    // realized yet the area has no window, and the root window stands in.
    Drawable drawable = window ? window : (info ? info->root : DefaultRootWindow(display));
    XGCValues values;
    values.foreground = options->text.pixel;
    values.background = options->background.pixel;
    // Scroll copies use text_gc and need to hear about covered source pixels; fill_gc below only
    // fills, so it goes without these events.
    values.graphics_exposures = True;
    const unsigned long mask = GCForeground | GCBackground | GCGraphicsExposures;
    view->text_gc = XCreateGC(display, drawable, mask, &values);
    values.graphics_exposures = False;
    view->fill_gc = XCreateGC(display, drawable, mask, &values);

    const API_System *system = TVIEW_System();
    SystemFontRequest request{options->font_family, FONT_FIXED, FONT_SIZE};
    if (system && system->CreateFont && system->CreateFont(&request, &view->font) != 1)
        view->font = nullptr;
    if (view->font && view->font->xfont) {
        XSetFont(display, view->text_gc, view->font->xfont->fid);
        XSetFont(display, view->fill_gc, view->font->xfont->fid);
    } else {
        // No font: the server's default font, measured once here.
        view->server_font = XQueryFont(display, XGContextFromGC(view->text_gc));
    }
    const XFontStruct *font = FontOf(view);
    view->line_height = font ? font->ascent + font->descent : 1;
    // Kept at 1 or more because line numbers are found by dividing by it.
    if (view->line_height < 1) view->line_height = 1;
    if (window) {
        XSetWindowAttributes attributes;
        // With static gravity the server may keep the existing pixels when the window is resized,
        // instead of discarding them.
        attributes.bit_gravity = StaticGravity;
        attributes.win_gravity = StaticGravity;
        XChangeWindowAttributes(display, window, CWBitGravity | CWWinGravity, &attributes);
    }

    w->window = window;
    view->area_width = width;
    view->area_height = height;
    view->visible_width = width;
    view->visible_height = height;
    view->hbar_size = view->vbar_size = 0;
    WidestFromIndex(view);
    return 1;
}

int TVIEW_DestroyWidgets(TVIEWView *view) {
    TVIEW_Widgets *w = view->widgets;
    if (!w) return 1;
    // The selection is dropped while the area widget still exists, and the display is fetched
    // next, because ForgetWidgets clears the area.
    TVIEW_ForgetSelection(view);
    Display *display = DisplayOf(view);
    if (Widget form = w->form) {
        // The view may be gone before the toolkit ends the form's life.
        XtRemoveCallback(form, XmNdestroyCallback, FormDestroyed, view);
        XtUnmanageChild(form);
        XtDestroyWidget(form);
    }
    ForgetWidgets(view, display);
    return 1;
}

// Requires existing widgets. The visible sizes are refreshed before the repaint, and the bars are
// updated last, also for an unchanged size, since a new extent can hide a bar or lower an offset.
void TVIEW_Resize(TVIEWView *view, const RECT *rect) {
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (w != view->area_width || h != view->area_height) {
        view->area_width = w;
        view->area_height = h;
        view->visible_width = w - view->vbar_size;
        view->visible_height = h - view->hbar_size;
        XtVaSetValues(view->widgets->form, XmNx, rect->left, XmNy, rect->top, XmNwidth, w,
                      XmNheight, h, nullptr);
        if (Display *display = DisplayOf(view))
            XClearArea(display, WindowOf(view), 0, 0, 0, 0, False);
        PaintStrip(view, 0, 0, w, h);
    }
    TVIEW_UpdateScrollBars(view);
}

// ---- API_View

int TVIEW_SetWindow(void *object, void *parent, int a, int b, int c);

int TVIEW_Create(void *document, uint32_t flags, int, char **, char **, void **out) {
    TVIEWDocument *doc = TVIEW_DocumentOf(document);
    if (!doc || !out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    auto *view = static_cast<TVIEWView *>(MEM_Calloc(1, sizeof(TVIEWView)));
    auto *object = static_cast<TVIEWViewObject *>(MEM_Calloc(1, sizeof(TVIEWViewObject)));
    if (!view || !object) {
        MEM_Free(view);
        MEM_Free(object);
        return RC_LOW_MEMORY;
    }
    view->tag = TVIEW_TAG;
    object->Query = QueryView;
    object->FreeList = HINFO_FreeApiList;
    object->view = view;
    view->object = object;
    // This call reports success with 0, unlike the functions around it that use 1. On failure the
    // view is not yet known to the document, so both records can simply be freed.
    if (TVIEW_AttachView(doc, view) != 0) {
        MEM_Free(view);
        MEM_Free(object);
        return RC_FAIL;
    }
    view->document = doc;
    view->document_object = doc->object;
    // Kept for TVIEW_Destroy, which looks in it for VIEW_OWNS_DOCUMENT.
    view->create_flags = flags;
    view->mode = 3;
    view->margin_height = TVIEW_GetOptions()->margin_height;
    view->margin_width = TVIEW_GetOptions()->margin_width;
    TVIEW_SetWindow(object, nullptr, 0, 0, 0);
    *out = object;
    return 1;
}

int TVIEW_SetHost(void *object, void *context, const ViewHost *host) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    // A host can be set once; a second call fails and keeps the first. The pointer is stored, so
    // the table must outlive the view.
    if (view->host) return RC_FAIL;
    view->host_context = context;
    view->host = host;
    if (host && host->SizeHint) host->SizeHint(context, object, -1, -1);
    return 1;
}

int TVIEW_SetWindow(void *object, void *parent, int a, int b, int c) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    // A new parent is refused while widgets exist, so the view has to be deactivated or given a
    // null parent first.
    if (view->widgets && parent) return RC_FAIL;
    if (!parent && view->widgets && view->parent) {
        std::fprintf(
            stderr,
            "TVIEW_SetWindow: pView=0x%lx, pView->win=0x%lx, pView->winParent=0x%lx, win=0x%lx.\n",
            (unsigned long)(uintptr_t)view, (unsigned long)(uintptr_t)view->widgets,
            (unsigned long)(uintptr_t)view->parent, 0ul);
        // The widgets went with the parent's; only our records are left.
        // A form whose end the toolkit has put off must not call back later.
        if (view->widgets->form)
            XtRemoveCallback(view->widgets->form, XmNdestroyCallback, FormDestroyed, view);
        ForgetWidgets(view, DisplayOf(view));
    }
    view->parent_a = a;
    view->parent_b = b;
    view->parent_c = c;
    // A new window starts at the top left with no selection. The geometry is cleared below as
    // well, so TVIEW_SetGeometry has to come before activation or the form is built 1 by 1.
    view->scroll_x = view->scroll_y = 0;
    view->anchor = TVIEW_Position{0, 0};
    view->end = TVIEW_Position{-1, 0};
    // A parent record's first word is its Widget (a Widget's own first word
    // is itself, so a bare Widget serves as well).
    view->parent = parent ? *static_cast<Widget *>(parent) : nullptr;
    view->widgets = nullptr;
    view->hbar_size = view->vbar_size = 0;
    view->geometry = RECT{0, 0, 0, 0};
    return 1;
}

int TVIEW_SetGeometry(void *object, const RECT *rect, const RECT *, int) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    if (!rect) return RC_BAD_ARGUMENT;
    // Before activation the rectangle is only stored, and TVIEW_CreateWidgets uses it later.
    if (view->widgets) TVIEW_Resize(view, rect);
    view->geometry = *rect;
    return 1;
}

int TVIEW_SetMode(void *object, int mode) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    view->mode = mode;
    return 1;
}

int TVIEW_Focus(void *object, int kind) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    if (kind == 1 || kind == 2) return 0;
    if (kind == 3) {
        VIEW_ClearHostFlag(object, &view->host_flag, NoFocusHook);
        return 1;
    }
    return RC_BAD_ARGUMENT;
}

int TVIEW_Activate(void *object, int on) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    if (on == 1) {
        if (!view->widgets) {
            // Without a parent, or a host that can take the widgets, activation is not an error
            // but does nothing and returns 0.
            if (!view->parent || !view->host || !view->host->SetValue) return 0;
            if (TVIEW_CreateWidgets(view) != 1) return RC_FAIL;
            view->host->SetValue(view->host_context, object, view->widgets);
            // Text that came before the widgets had no font to be measured in.
            TVIEW_IndexLines(view->document);
        }
        // Also reached when the widgets already exist, so activating twice just maps the form and
        // refreshes the bars.
        XtSetMappedWhenManaged(view->widgets->form, True);
        TVIEW_MeasureContent(view);
        TVIEW_UpdateScrollBars(view);
        view->active = 1;
        return 1;
    }
    // Focus is given back before the form disappears. The scroll offsets are kept, so a view
    // activated again returns to its place, limited to the current content.
    VIEW_ReleaseHostFocus(object, view->host_context, view->host, &view->host_flag, NoFocusHook, 3);
    if (view->widgets) XtSetMappedWhenManaged(view->widgets->form, False);
    view->active = 0;
    if (view->widgets && view->parent && view->host && view->host->SetValue) {
        if (TVIEW_DestroyWidgets(view) != 1) return RC_FAIL;
        // The host is told only after the widgets are gone, so it no longer holds a pointer to the
        // freed record.
        view->host->SetValue(view->host_context, object, nullptr);
    }
    return 1;
}

int TVIEW_Redraw(void *object, intptr_t, const RECT *rect, const void *) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    if (!rect) return RC_BAD_ARGUMENT;
    TVIEW_Expose(view, rect);
    return 1;
}

int TVIEW_GetDocument(void *object, void **document) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    if (document) *document = view->document_object;
    return 1;
}

// This and the next two calls offer no function for text: a valid view gets a plain refusal, or 0
// from the enumeration, and an invalid one gets RC_BAD_ARGUMENT.
int TVIEW_Query(void *object, void *, int, int, void **out) {
    if (out) *out = nullptr;
    return TVIEW_Of(object) ? RC_FAIL : RC_BAD_ARGUMENT;
}
int TVIEW_AttachObject(void *object, void *, const API_View *, void *, int) {
    return TVIEW_Of(object) ? RC_FAIL : RC_BAD_ARGUMENT;
}
int TVIEW_EnumerateChildren(void *object, ViewChildCallback, void *) {
    return TVIEW_Of(object) ? 0 : RC_BAD_ARGUMENT;
}
int TVIEW_Reserved17(void *object) { return TVIEW_Of(object) ? 1 : -2; }
int TVIEW_ReservedOther(void *) { return RC_BAD_ARGUMENT; }

int TVIEW_LoadTarget(void *object, LoadRequest *load, uint32_t flags, const char *target) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view || !view->host || !view->host->LoadURL) return RC_BAD_ARGUMENT;
    return view->host->LoadURL(view->host_context, object, nullptr, load, flags, target, 0);
}

// The order matters: the host and the display are needed for the first steps, the document must
// lose the view before it may be destroyed, and the memory goes last.
int TVIEW_Destroy(void *object) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    VIEW_ReleaseHostFocus(object, view->host_context, view->host, &view->host_flag, NoFocusHook, 3);
    TVIEW_ForgetSelection(view);
    TVIEW_DestroyWidgets(view);
    if (TVIEWDocument *doc = view->document) {
        TVIEW_DetachView(doc, view);
        const bool owned = view->create_flags & VIEW_OWNS_DOCUMENT;
        // The document goes too if this view was created as its owner, or if the host answers 1
        // when asked whether nobody else shares it; otherwise it stays.
        if (owned ||
            (view->host && view->host->IsDocumentUnshared &&
             view->host->IsDocumentUnshared(view->host_context, view->document_object) == 1))
            TVIEW_DocDestroy(view->document_object);
    }
    // Releasing the fonts only resets this table so that it can be used again; its memory is freed
    // here.
    MEM_Free(view->char_widths);
    view->tag = 0;
    MEM_NoteFreed(MEM_VIEW_HELD_BYTES);
    MEM_Free(view);
    MEM_Free(object);
    return 1;
}

}  // namespace

// Entries are matched by position, so the order must follow API_View; slots without a function of
// their own are filled with TVIEW_ReservedOther.
const API_View TVIEW_ViewTable = {
    TVIEW_Create,
    TVIEW_SetHost,
    TVIEW_SetWindow,
    TVIEW_SetGeometry,
    TVIEW_SetMode,
    TVIEW_Focus,
    TVIEW_Activate,
    TVIEW_Redraw,
    TVIEW_PrintBegin,
    TVIEW_PrintPage,
    TVIEW_PrintEnd,
    TVIEW_QueryCommand,
    TVIEW_DoCommand,
    TVIEW_GetDocument,
    TVIEW_Query,
    TVIEW_AttachObject,
    TVIEW_EnumerateChildren,
    TVIEW_Reserved17,
    TVIEW_ReservedOther,
    TVIEW_ReservedOther,
    TVIEW_ReservedOther,
    TVIEW_LoadTarget,
    TVIEW_Destroy,
};
