// The text view's selection (offered to other clients as PRIMARY), its
// find, select all and save commands, and its printing: one line of the
// document per printed line, in the fixed-pitch printer font.
#include <X11/Xatom.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "conductor/safefile.h"
#include "include/print_device.h"
#include "media/text/text_view.h"
#include "runtime/mem.h"

namespace {

// A drag held outside the area moves a bar by AUTOSCROLL_STEP each time the AUTOSCROLL_MS timer
// fires. The vertical bar's value is the same number as scroll_y, so that is 10 pixels per step
// and at most about 200 a second.
enum {
    AUTOSCROLL_MS = 50,
    AUTOSCROLL_STEP = 10,
    PRINT_FONT_SIZE = 10,
};

// The view whose selection is the PRIMARY selection.
TVIEWView *g_owner = nullptr;

// Document order: the line decides, then the column. Equal positions are not before each other, so
// an empty selection is never swapped.
bool Before(const TVIEW_Position &a, const TVIEW_Position &b) {
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}

// Never below 1, because callers divide by the result as well as multiply with it.
int LineHeight(const TVIEWView *view) { return view->line_height > 0 ? view->line_height : 1; }

// The text offset of a position.
int32_t OffsetOf(TVIEWView *view, const TVIEW_Position &p) {
    // A position whose line is not in the index, such as line -1, gives offset 0.
    const TVIEW_Line *line = TVIEW_LineAt(view->document, p.line);
    return line ? line->offset + p.column : 0;
}

// Repaints lines first to last (in any order) of the area.
void RepaintLines(TVIEWView *view, int first, int last) {
    if (!view->widgets) return;
    if (last < first) std::swap(first, last);
    const int L = LineHeight(view);
    RECT rect;
    RECT_SetBounds(&rect, 0, first * L - view->scroll_y, view->area_width,
                   (last + 1) * L - view->scroll_y);
    if (rect.bottom <= 0 || rect.top >= view->area_height) return;
    if (rect.top < 0) rect.top = 0;
    TVIEW_Expose(view, &rect);
}

void RepaintAll(TVIEWView *view) {
    if (!view->widgets) return;
    RECT rect;
    RECT_SetBounds(&rect, 0, 0, view->area_width, view->area_height);
    TVIEW_Expose(view, &rect);
}

// Xt calls this when a client asks for PRIMARY. The view comes from g_owner, not from the widget,
// so a request is refused once the selection has been cleared. No done procedure is registered, so
// Xt frees the returned value itself with XtFree; both answers must therefore come from XtMalloc.
Boolean ConvertSelection(Widget w, Atom *selection, Atom *target, Atom *type, XtPointer *value,
                         unsigned long *length, int *format) {
    TVIEWView *view = g_owner;
    if (*selection != XA_PRIMARY || !view || !view->selection_active) return False;
    // Motif's text fields ask which forms exist before they paste; without
    // this answer they paste nothing.
    if (*target == XInternAtom(XtDisplay(w), "TARGETS", False)) {
        // Format 32 data is handed to Xt as an array of longs, which is what Atom is, and the
        // length counts atoms, not bytes.
        auto *targets = reinterpret_cast<Atom *>(XtMalloc(2 * sizeof(Atom)));
        targets[0] = *target;
        targets[1] = XA_STRING;
        *type = XA_ATOM;
        *value = targets;
        *length = 2;
        *format = 32;
        return True;
    }
    if (*target != XA_STRING) return False;
    int32_t start = 0, count = 0;
    TVIEW_SelectionText(view, &start, &count);
    // An empty selection, as left by a click without a drag, still succeeds with length 0. One
    // byte is allocated for it so that there is a block to hand over. The copy has no terminator.
    char *copy = XtMalloc(Cardinal(count > 0 ? count : 1));
    if (count > 0) std::memcpy(copy, view->document->text.text + start, size_t(count));
    *type = XA_STRING;
    *value = copy;
    *length = (unsigned long)count;
    *format = 8;
    return True;
}

// Works on g_owner whichever widget lost PRIMARY, which is why g_owner may only be changed after a
// new claim has gone through.
void LoseSelection(Widget, Atom *) {
    if (g_owner) TVIEW_ClearSelection(g_owner);
}

void PointerOutside(TVIEWView *view, int x, int y);

// Motion with button 1 or 3: the selection follows the pointer.
void ExtendSelection(TVIEWView *view, int x, int y) {
    // The end is moved before the timer is considered, so each scroll step first selects up to the
    // text now under the pointer.
    const TVIEW_Position position = TVIEW_PositionAt(view, x, y);
    TVIEW_UpdateSelection(view, position);
    view->pointer_x = x;
    view->pointer_y = y;
    PointerOutside(view, x, y);
}

void AutoScroll(XtPointer client, XtIntervalId *) {
    auto *view = static_cast<TVIEWView *>(client);
    // The timer has fired, so its id is dead. It is cleared first so that nobody removes it and
    // PointerOutside can arm the next one.
    view->autoscroll = 0;
    TVIEW_AutoScroll(view);
}

void PointerOutside(TVIEWView *view, int x, int y) {
    // A point exactly on visible_width or visible_height still counts as inside, matching the
    // comparisons in TVIEW_AutoScroll. At most one timer is pending per view.
    const bool outside = x < 0 || x > view->visible_width || y < 0 || y > view->visible_height;
    if (!outside || view->autoscroll || !view->widgets) return;
    XtAppContext app = XtWidgetToApplicationContext(view->widgets->area);
    view->autoscroll = XtAppAddTimeOut(app, AUTOSCROLL_MS, AutoScroll, view);
}

void PointerEvents(Widget, XtPointer client, XEvent *event, Boolean *) {
    auto *view = static_cast<TVIEWView *>(client);
    if (!view || !event || !view->document) return;
    switch (event->type) {
    case ButtonPress: {
        const XButtonEvent &e = event->xbutton;
        // Clearing comes first because it repaints the old range and resets both ends to {0, 0};
        // done later, it would wipe the new anchor. It also gives up g_owner, so PRIMARY requests
        // are refused until the button is released.
        TVIEW_ClearSelection(view);
        view->anchor = view->end = TVIEW_PositionAt(view, e.x, e.y);
        view->pointer_x = e.x;
        view->pointer_y = e.y;
        view->selection_active = 1;
        break;
    }
    case MotionNotify: {
        const XMotionEvent &e = event->xmotion;
        // The event sent by TVIEW_AutoScroll passes through here too. If the buttons were released
        // meanwhile, its state has neither mask, and returning here ends the chain of timers.
        if (!(e.state & (Button1Mask | Button3Mask))) return;
        ExtendSelection(view, e.x, e.y);
        break;
    }
    case ButtonRelease: {
        // The drag is over: no more scrolling for it.
        if (view->autoscroll) {
            XtRemoveTimeOut(view->autoscroll);
            view->autoscroll = 0;
        }
        // A drag upwards or to the left leaves the end before the anchor; from here on the anchor
        // is the earlier one.
        if (Before(view->end, view->anchor)) std::swap(view->anchor, view->end);
        Widget area = view->widgets ? view->widgets->area : nullptr;
        if (area && XtOwnSelection(area, XA_PRIMARY, event->xbutton.time, ConvertSelection,
                                   LoseSelection, nullptr)) {
            // Taking PRIMARY made the previous owner clear its selection.
            view->selection_active = 1;
            // Set only after XtOwnSelection returns: during that call LoseSelection must still
            // find the previous owner in g_owner, or it would clear this view instead.
            g_owner = view;
        } else {
            // Without ownership of PRIMARY the highlight is dropped too, so the view does not show
            // a selection that other clients cannot get.
            TVIEW_ClearSelection(view);
        }
        break;
    }
    default:
        break;
    }
}

// The bar's value moved by delta, within its range; with notification, so
// that the area scrolls.
void StepBar(Widget bar, int delta) {
    int value = 0, maximum = 0, slider = 0, increment = 0, page = 0;
    XtVaGetValues(bar, XmNvalue, &value, XmNmaximum, &maximum, XmNsliderSize, &slider, nullptr);
    XmScrollBarGetValues(bar, &value, &slider, &increment, &page);
    value += delta;
    // The largest value is maximum minus slider: with maximum 500 and slider 120, 375 plus 10 is
    // cut back to 380. The test against 0 comes second so that a slider as large as the range
    // gives 0, not a negative value.
    if (value > maximum - slider) value = maximum - slider;
    if (value < 0) value = 0;
    XmScrollBarSetValues(bar, value, slider, increment, page, True);
}

// State of one print job, from TVIEW_PrintBegin to TVIEW_PrintEnd. The font and its metrics stay
// empty until the first page that has lines to print needs them.
struct TVIEW_PrintInfo {
    PS_Font *font;
    PS_Color text;
    PS_Color background;
    uint32_t flags;
    PS_Metrics metrics;
};

}  // namespace

// ---- Selection

void TVIEW_InstallPointerHandlers(TVIEWView *view) {
    if (!view || !view->widgets) return;
    // The view is the handler's client data, so it must outlive the delivery of events to the
    // area. The motion masks limit motion events to those with button 1 or 3 held.
    XtAddEventHandler(view->widgets->area,
                      ButtonPressMask | ButtonReleaseMask | Button1MotionMask | Button3MotionMask,
                      False, PointerEvents, view);
}

void TVIEW_ForgetSelection(TVIEWView *view) {
    if (!view) return;
    // The timer is ended even when the view does not own PRIMARY, since its callback holds the
    // view's pointer and would run after the view is gone.
    if (view->autoscroll) {
        XtRemoveTimeOut(view->autoscroll);
        view->autoscroll = 0;
    }
    if (g_owner != view) return;
    // Cleared before disowning, so that a LoseSelection call made from there finds no owner and
    // leaves the view alone.
    g_owner = nullptr;
    if (view->widgets && view->widgets->area)
        XtDisownSelection(view->widgets->area, XA_PRIMARY, CurrentTime);
}

TVIEW_Position TVIEW_PositionAt(TVIEWView *view, int x, int y) {
    TVIEW_Position p = {0, 0};
    TVIEWDocument *doc = view->document;
    const int count = doc ? doc->line_count : 0;
    if (count == 0) return p;
    // The line is forced into 0 to count - 1, so a point above or below the text picks the first
    // or last line and the lookup that follows finds an entry.
    int line = (y + view->scroll_y) / LineHeight(view);
    if (y + view->scroll_y < 0) line = 0;
    if (line > count - 1) line = count - 1;
    p.line = line;
    const TVIEW_Line *entry = TVIEW_LineAt(doc, line);
    const int xx = x + view->scroll_x;
    // Right of the text means the position after the last character; left of it, the column stays
    // 0.
    if (xx > entry->width) {
        p.column = entry->length;
    } else if (xx >= 0) {
        const auto *text = reinterpret_cast<const unsigned char *>(TVIEW_LineText(doc, entry));
        int sum = 0;
        for (int i = 0; i < entry->length; ++i) {
            // Picks the first character whose right edge reaches the point. With characters 8
            // pixels wide and xx 20, the sums run 8, 16, 24, and the column is 2.
            sum += TVIEW_CharWidth(view, text[i]);
            if (sum >= xx) {
                p.column = i;
                break;
            }
        }
    }
    return p;
}

void TVIEW_UpdateSelection(TVIEWView *view, TVIEW_Position position) {
    TVIEW_Position old_start = view->anchor, old_stop = view->end;
    TVIEW_Position new_start = view->anchor, new_stop = position;
    if (Before(old_stop, old_start)) std::swap(old_start, old_stop);
    if (Before(new_stop, new_start)) std::swap(new_start, new_stop);
    // Stored before the repaints, so that they draw the new range.
    view->end = position;
    // What joined or left the range lies between the two starts and
    // between the two ends; the lines holding them are drawn again.
    if (old_start.line != new_start.line || old_start.column != new_start.column)
        RepaintLines(view, old_start.line, new_start.line);
    if (old_stop.line != new_stop.line || old_stop.column != new_stop.column)
        RepaintLines(view, old_stop.line, new_stop.line);
}

void TVIEW_ClearSelection(TVIEWView *view) {
    // The old ends are kept for the repaint, which runs after selection_active is 0 so that the
    // lines are drawn without highlight. An empty range, or one with a line of -1, needs no
    // repaint.
    const TVIEW_Position anchor = view->anchor, end = view->end;
    view->selection_active = 0;
    if ((anchor.line != end.line || anchor.column != end.column) && anchor.line >= 0 &&
        end.line >= 0)
        RepaintLines(view, anchor.line, end.line);
    if (g_owner == view) g_owner = nullptr;
    view->anchor = view->end = TVIEW_Position{0, 0};
}

void TVIEW_AutoScroll(TVIEWView *view) {
    if (!view->widgets) return;
    const int x = view->pointer_x, y = view->pointer_y;
    // A hidden bar has size 0 and is not stepped, so that direction does not scroll.
    if (view->hbar_size) {
        if (x < 0) StepBar(view->widgets->hbar, -AUTOSCROLL_STEP);
        else if (x > view->visible_width) StepBar(view->widgets->hbar, AUTOSCROLL_STEP);
    }
    if (view->vbar_size) {
        if (y < 0) StepBar(view->widgets->vbar, -AUTOSCROLL_STEP);
        else if (y > view->visible_height) StepBar(view->widgets->vbar, AUTOSCROLL_STEP);
    }
    Display *display = XtDisplay(view->widgets->area);
    Window window = XtWindow(view->widgets->area);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int state = 0;
    // Asked only for the current button state. The position sent below is the stored one, the last
    // that a motion event reported.
    XQueryPointer(display, window, &root, &child, &rx, &ry, &wx, &wy, &state);
    view->autoscroll = 0;
    // The motion handler extends the selection and arms the next step while
    // the pointer stays outside.
    XEvent event;
    // A pointer resting outside the area produces no motion events of its own, so one is made up.
    // It comes back through PointerEvents, extends the selection over the newly scrolled text and
    // arms the timer again.
    std::memset(&event, 0, sizeof event);
    event.xmotion.type = MotionNotify;
    event.xmotion.display = display;
    event.xmotion.window = window;
    event.xmotion.root = root;
    event.xmotion.x = x;
    event.xmotion.y = y;
    event.xmotion.state = state;
    event.xmotion.same_screen = True;
    XSendEvent(display, window, False, PointerMotionMask | Button1MotionMask | Button3MotionMask,
               &event);
}

void TVIEW_SelectionText(TVIEWView *view, int32_t *start, int32_t *length) {
    TVIEWDocument *doc = view->document;
    *start = *length = 0;
    if (!doc) return;
    if (view->end.line < 0) {
        *length = doc->indexed;
        return;
    }
    // The ends may be in either order while a drag is going on, so the offsets are sorted here.
    // Clamping to `indexed` keeps the range within the text that the line index covers.
    int32_t a = OffsetOf(view, view->anchor), b = OffsetOf(view, view->end);
    if (b < a) std::swap(a, b);
    if (b > doc->indexed) b = doc->indexed;
    if (a > b) a = b;
    *start = a;
    *length = b - a;
}

int TVIEW_SelectAll(TVIEWView *view) {
    TVIEWDocument *doc = view->document;
    // With no lines, `last` is 0 and the lookup finds nothing, so both ends become {0, 0}.
    const int last = doc && doc->line_count > 0 ? doc->line_count - 1 : 0;
    const TVIEW_Line *line = TVIEW_LineAt(doc, last);
    view->anchor = TVIEW_Position{0, 0};
    view->end = TVIEW_Position{last, line ? line->length : 0};
    // Shown as selected, as any selection.
    view->selection_active = 1;
    RepaintAll(view);
    return 1;
}

int TVIEW_Find(TVIEWView *view, const FindRequest *request) {
    if (!request || !request->text || !request->text[0]) return RC_BAD_ARGUMENT;
    TVIEWDocument *doc = view->document;
    if (!doc || doc->indexed <= 0 || !doc->text.text) return RC_FAIL;
    const char *text = doc->text.text;
    const int total = doc->indexed;
    const int length = int(std::strlen(request->text));
    const bool exact = request->flags & 2;
    int from = 0;
    // Searching on from the end of the selection makes repeated calls step through the matches.
    // The old selection is then dropped by setting both ends to line -1, and a view already in
    // that state searches from offset 0.
    if (view->end.line != -1) {
        from = (request->flags & 1) ? 0 : OffsetOf(view, view->end);
        view->anchor = view->end = TVIEW_Position{-1, 0};
    }
    // The casts matter: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    auto same = [exact](char a, char b) {
        return exact ? a == b
                     : std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
    };
    const char *needle = request->text;
    int found = -1;
    // Compares the first and last characters before those between them. `p + length <= total`
    // keeps each comparison inside the indexed text.
    for (int p = from; p >= 0 && p + length <= total; ++p) {
        if (!same(text[p], needle[0]) || !same(text[p + length - 1], needle[length - 1])) continue;
        int i = 1;
        while (i < length - 1 && same(text[p + i], needle[i])) ++i;
        // For a needle of 5 the loop checks characters 1 to 3 and ends with i at 4. For one or two
        // characters it makes no pass, and the tests on the two end characters already settle the
        // match.
        if (i >= length - 1) {
            found = p;
            break;
        }
    }
    if (found < 0) {
        // The repaint removes the old highlight. The ends stay at line -1, so the next search
        // begins at the top of the text.
        RepaintAll(view);
        return 0;
    }
    // The line holding the match.
    int low = 0, high = doc->line_count - 1;
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (doc->lines.entries[middle].offset <= found) low = middle;
        else high = middle - 1;
    }
    const int column = found - doc->lines.entries[low].offset;
    view->anchor = TVIEW_Position{low, column};
    // The end is counted from the match's own line, so for a match that runs over a line break the
    // column exceeds that line's length. OffsetOf still gives the right offset.
    view->end = TVIEW_Position{low, column + length};
    view->selection_active = 1;
    const int L = LineHeight(view);
    const int top = low * L;
    if (top < view->scroll_y || top > view->scroll_y + view->visible_height) {
        int offset = (top - view->visible_height / 2) / L * L;
        if (offset > view->max_y) offset = view->max_y;
        if (offset < 0) offset = 0;
        // Set directly, because giving the bar its XmNvalue through XtVaSetValues runs none of its
        // callbacks; the full repaint below shows the move.
        view->scroll_y = offset;
        // The bar shows where the text now is.
        if (view->widgets && view->vbar_size)
            XtVaSetValues(view->widgets->vbar, XmNvalue, offset, nullptr);
    }
    RepaintAll(view);
    return 1;
}

int TVIEW_SaveAsText(TVIEWView *view, const ViewSaveRequest *request) {
    TVIEWDocument *doc = view->document;
    // 0 is the only format index that TVIEW_QueryCommand offers.
    if (!doc || !request || !request->path || request->chosen != 0) return RC_BAD_ARGUMENT;
    SafeFile file;
    if (SAFEFILE_OpenDocument(&file, request->path) != 1) return RC_FAIL;
    for (int i = 0; i < doc->line_count; ++i) {
        const TVIEW_Line *line = TVIEW_LineAt(doc, i);
        const char *text = TVIEW_LineText(doc, line);
        // CR and LF characters left at the end of the line are dropped, so each line ends in
        // exactly one LF, the last one included.
        int n = line->length;
        while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
        SAFEFILE_Write(&file, text, size_t(n));
        SAFEFILE_Write(&file, "\n", 1);
    }
    return SAFEFILE_Commit(&file) == 1 ? 1 : RC_FAIL;
}

int TVIEW_ApplyOptions(TVIEWView *view) {
    const TVIEW_Options *options = TVIEW_GetOptions();
    // The view holds its own copy of the margins, so a change of other options causes no relayout
    // here.
    if (view->margin_height != options->margin_height ||
        view->margin_width != options->margin_width) {
        view->margin_height = options->margin_height;
        view->margin_width = options->margin_width;
        if (view->widgets) TVIEW_Relayout(view);
    }
    return 1;
}

// ---- Commands

int TVIEW_QueryCommand(void *object, int command, void *argument) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view) return 0;
    switch (command) {
    case VIEW_CMD_COPY:
    case VIEW_CMD_SELECT_ALL:
    case VIEW_CMD_FIND:
        return view->document ? 1 : 0;
    case VIEW_CMD_SAVE: {
        auto *save = static_cast<ViewSaveRequest *>(argument);
        if (!view->document || !save) return 0;
        if (save->capacity > 0 && save->formats) {
            std::snprintf(save->formats[0].name, sizeof save->formats[0].name, "Plain Text");
            std::snprintf(save->formats[0].pattern, sizeof save->formats[0].pattern, "*.txt");
        }
        // Set even when the caller passed no room for formats, so that it can learn the count
        // first and call again with an array.
        save->format_count = 1;
        return 1;
    }
    case VIEW_CMD_OPTIONS_CHANGED:
    case VIEW_CMD_LOAD_FINISHED:
        return 1;
    default:
        return VIEW_CMD_LACKED_QUERY;
    }
}

int TVIEW_DoCommand(void *object, int command, void *argument) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view) return RC_BAD_ARGUMENT;
    switch (command) {
    case VIEW_CMD_COPY:
        return RC_FAIL;
    case VIEW_CMD_SELECT_ALL:
        return TVIEW_SelectAll(view);
    case VIEW_CMD_FIND:
        return TVIEW_Find(view, static_cast<const FindRequest *>(argument));
    case VIEW_CMD_SAVE:
        return TVIEW_SaveAsText(view, static_cast<const ViewSaveRequest *>(argument));
    case VIEW_CMD_OPTIONS_CHANGED:
        return TVIEW_ApplyOptions(view);
    default:
        return VIEW_CMD_LACKED_DO;
    }
}

// ---- Printing

int TVIEW_PrintBegin(void *object, uint32_t flags, void **out) {
    TVIEWView *view = TVIEW_Of(object);
    if (!view || !out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    // Zeroed memory leaves the font NULL, which is how TVIEW_PrintPage knows that it has yet to
    // open one. The caller keeps the record and gives it back through TVIEW_PrintEnd.
    auto *info = static_cast<TVIEW_PrintInfo *>(MEM_Calloc(1, sizeof(TVIEW_PrintInfo)));
    if (!info) return RC_LOW_MEMORY;
    info->flags = flags;
    info->text = PS_Color{0, 0, 0};
    info->background = PS_Color{255, 255, 255};
    *out = info;
    return 1;
}

// Prints the part of the document inside `page`, a left, top, right, bottom rectangle in
// coordinates that run on over all sheets. `more` stays 255 on errors; on success bit 1 means
// lines remain below, and bit 2 that text continues to the right.
int TVIEW_PrintPage(void *object, void *context, const PrintDevice *device_api, void *device,
                    const int32_t *page, const int32_t *page_size, int *more) {
    TVIEWView *view = TVIEW_Of(object);
    auto *info = static_cast<TVIEW_PrintInfo *>(context);
    if (more) *more = 255;
    if (!view || !info || !device_api || !device || !page || !page_size || !more)
        return RC_BAD_ARGUMENT;
    TVIEWDocument *doc = view->document;
    if (!doc) return RC_FAIL;
    if (doc->line_count == 0) {
        *more = 0;
        return 1;
    }
    if (!info->font) {
        const int got = device_api->GetFont(device, PS_FONT_FIXED, TVIEW_GetOptions()->font_family,
                                            PRINT_FONT_SIZE, &info->font);
        if (got != 1) return got;
        const int measured = device_api->GetFontMetrics(device, info->font, &info->metrics);
        if (measured != 1) return measured;
    }
    const int32_t left = page[0], top = page[1], right = page[2], bottom = page[3];
    const PS_Metrics &m = info->metrics;
    const int L = m.height + m.leading > 0 ? m.height + m.leading : 1;
    // Sheets break between lines. A sheet holds the lines that fit on it
    // whole, with the room the letters need beyond the font's ascent and
    // descent; row r of sheets (the page's top over its height) begins
    // with line r times that many, set low enough for its accents.
    const int32_t rise = std::max(m.inkAscent - m.ascent, 0);
    const int32_t reach = m.ascent + std::max(m.inkDescent, m.descent);
    const int32_t sheet = page_size[1];
    // The last line needs only its reach, not a full L, hence the + 1. With sheet 700, rise 2,
    // reach 12 and L 12, 686 / 12 is 57, so 58 lines fit: the last starts at 686 and ends at 698.
    const int64_t per_sheet = sheet > rise + reach ? (sheet - rise - reach) / L + 1 : 1;
    const int64_t row = sheet > 0 ? top / sheet : 0;
    if (row < 0 || row * per_sheet >= doc->line_count) {
        *more = 0;
        return 1;
    }
    const int first = int(row * per_sheet);
    const int end = int(std::min<int64_t>(first + per_sheet, doc->line_count));
    int line = first;
    RECT clip;
    RECT_SetBounds(&clip, left, top, right, bottom);
    TVIEW_Position start = view->anchor, stop = view->end;
    // Printing can happen in the middle of a drag, when the end may still lie before the anchor.
    if (Before(stop, start)) std::swap(start, stop);
    const bool selection = view->selection_active && start.line >= 0 && stop.line >= 0;
    int32_t widest = 0;
    for (; line < end; ++line) {
        const TVIEW_Line *entry = TVIEW_LineAt(doc, line);
        const char *text = TVIEW_LineText(doc, entry);
        // Runs cut at the selection's ends.
        int cuts[4] = {0, entry->length, entry->length, entry->length};
        int count = 1;
        // A line touched by the selection is cut in three: with length 20 and columns 5 to 9
        // selected, the runs are 0-5, 5-9 and 9-20. The columns are limited to the line's length
        // because a match found across a line break ends beyond it.
        if (selection && line >= start.line && line <= stop.line) {
            const int from = line == start.line ? std::min(start.column, entry->length) : 0;
            const int to = line == stop.line ? std::min(stop.column, entry->length) : entry->length;
            cuts[1] = from, cuts[2] = to, cuts[3] = entry->length;
            count = 3;
        }
        // Starts at 0 whatever `left` is: a page further right draws the same lines from their
        // beginning, with its own clip rectangle.
        int32_t x = 0;
        for (int r = 0; r < count; ++r) {
            const int a = cuts[r], b = cuts[r + 1];
            // Selections that begin at column 0 or reach the end of the line leave empty runs,
            // which are neither measured nor drawn.
            if (b <= a) continue;
            PS_Size extent = {0, 0};
            device_api->TextExtent(device, info->font, text + a, b - a, &extent);
            const PS_Point point = {x, top + rise + (line - first) * L};
            const int drawn =
                device_api->DrawText(device, 0, info->font, &info->text, &info->background,
                                     text + a, b - a, &point, &clip);
            if (drawn < 0) return drawn;
            x += extent.width;
        }
        if (x > widest) widest = x;
    }
    *more = 0;
    // `widest` covers only the lines of this sheet, so each row of sheets extends to the right as
    // far as its own lines need.
    if ((info->flags & 0x100) && widest > right) *more |= 2;
    if (line < doc->line_count) *more |= 1;
    return 1;
}

int TVIEW_PrintEnd(void *object, void *context) {
    if (!object || !context) return RC_BAD_ARGUMENT;
    // The record came from MEM_Calloc in TVIEW_PrintBegin, and the caller's pointer is invalid
    // after this.
    MEM_Free(context);
    return 1;
}
