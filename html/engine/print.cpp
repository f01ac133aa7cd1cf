// Print rendering: the print protocol, the layout for the printed page and
// the drawing of each element kind on the print device.
#include "html/engine/print.h"

#include <algorithm>

#include "html/engine/boxes.h"
#include "html/engine/fontcache.h"
#include "html/engine/options.h"
#include "html/engine/table.h"
#include "html/engine/tablelayout.h"
#include "include/api_view.h"
#include "runtime/mem.h"
#include "include/api_ids.h"

namespace {

const PS_Color kLight = {240, 240, 240};
const PS_Color kDark = {112, 112, 112};

PS_Color ColorOf(const HTMLColor &color) {
    return PS_Color{static_cast<uint8_t>(color.red >> 8), static_cast<uint8_t>(color.green >> 8),
                    static_cast<uint8_t>(color.blue >> 8)};
}

HTMLDocument *DocumentOf(HTMLLayoutView *view) { return HTML_LayoutDocument(view); }

const HTMLStyleSheet *SheetOf(HTMLLayoutView *view) {
    HTMLDocument *document = DocumentOf(view);
    return document ? document->styleSheet : nullptr;
}

int32_t ScaledX(HTMLLayoutView *view, int32_t points) {
    const HTMLStyleSheet *sheet = SheetOf(view);
    return sheet ? points * sheet->xResolution / 72 : points;
}

int32_t ScaledY(HTMLLayoutView *view, int32_t points) {
    const HTMLStyleSheet *sheet = SheetOf(view);
    return sheet ? points * sheet->yResolution / 72 : points;
}

// ---- drawing primitives on the current device

struct Device {
    const PrintDevice *api;
    void *device;
};

Device DeviceOf(HTMLLayoutView *view) {
    HTMLPrintContext *context = HTML_PrintContextOf(view);
    return context ? Device{context->deviceApi, context->device} : Device{nullptr, nullptr};
}

void FillRect(const Device &d, const PS_Color &color, int32_t l, int32_t t, int32_t r, int32_t b) {
    const PS_Point points[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    d.api->FillPolygon(d.device, &color, points, 5);
}

// Bevels of thickness (bx, by) around a rectangle: `topLeft` along the top
// and left edges, `bottomRight` along the bottom and right ones.
void Bevels(const Device &d, const RECT &r, int32_t bx, int32_t by, const PS_Color &topLeft,
            const PS_Color &bottomRight) {
    const PS_Point upper[7] = {{r.left, r.bottom},        {r.left, r.top},
                               {r.right, r.top},          {r.right - bx, r.top + by},
                               {r.left + bx, r.top + by}, {r.left + bx, r.bottom - by},
                               {r.left, r.bottom}};
    const PS_Point lower[7] = {{r.right, r.top},
                               {r.right, r.bottom},
                               {r.left, r.bottom},
                               {r.left + bx, r.bottom - by},
                               {r.right - bx, r.bottom - by},
                               {r.right - bx, r.top + by},
                               {r.right, r.top}};
    d.api->FillPolygon(d.device, &topLeft, upper, 7);
    d.api->FillPolygon(d.device, &bottomRight, lower, 7);
}

// The characters of a text that print: all of them, but when only the
// selection prints, those of its first and last texts that it holds.
struct Chars {
    int32_t from, to;
};

Chars PrintedChars(const HTMLElement *element, HTMLLayoutView *view) {
    const int32_t length = element->textLength;
    Chars chars = {0, length};
    const HTMLDocument *document = DocumentOf(view);
    const HTMLPrintContext *context = HTML_PrintContextOf(view);
    if (!document || !context || !(context->flags & HTML_PRINT_SELECTION)) return chars;
    if (element == document->selectionStart.element)
        chars.from = std::max(chars.from, document->selectionStart.index);
    if (element == document->selectionEnd.element)
        chars.to = std::min(chars.to, document->selectionEnd.index);
    chars.from = std::min(chars.from, length);
    return chars;
}

void PrintText(HTMLElement *element, HTMLLayoutView *view, const Device &d) {
    HTMLDocument *document = DocumentOf(view);
    PS_Font *font = HTML_PrintFont(element, view);
    if (!font || element->textLength == 0) return;
    const Chars chars = PrintedChars(element, view);
    if (chars.to <= chars.from) return;
    const char *text = HTML_TextAt(document, element->textOffset);
    PS_Color color;
    HTML_PrintTextColour(element, view, &color);
    // Characters left out before the selection keep their room, so that
    // what prints stands where it stood in the line.
    PS_Size before = {0, 0};
    if (chars.from > 0 && d.api->TextExtent(d.device, font, text, chars.from, &before) != 1)
        before.width = 0;
    const PS_Point at = {element->rect.left + before.width, element->rect.top};
    d.api->DrawText(d.device, 16, font, &color, nullptr, text + chars.from, chars.to - chars.from,
                    &at, nullptr);
}

// A list item's bullet as the screen draws it, half its box wide: a disc
// in an outer list, a circle one level in, a square deeper.
void PrintBullet(HTMLElement *element, HTMLLayoutView *view, const Device &d) {
    const RECT &r = element->rect;
    const int32_t w = r.right - r.left;
    if (w <= 0) return;
    RECT mark;
    mark.left = r.left + w / 4;
    mark.top = r.top + w / 4;
    mark.right = mark.left + w / 2;
    mark.bottom = mark.top + w / 2;
    PS_Color color;
    HTML_PrintTextColour(element, view, &color);
    const int depth = element->level / 2 + 1;
    if (depth < 2) d.api->FillEllipse(d.device, &color, &mark, nullptr, nullptr);
    else if (depth == 2) d.api->DrawEllipse(d.device, &color, &mark, nullptr, nullptr);
    else d.api->DrawRectangle(d.device, 0, &color, &mark, nullptr);
}

void PrintImage(HTMLElement *element, HTMLLayoutView *view, const Device &d) {
    HTMLDocument *document = DocumentOf(view);
    HTMLPrintContext *context = HTML_PrintContextOf(view);
    const int32_t bx = ScaledX(view, element->border), by = ScaledY(view, element->border);
    const RECT &r = element->rect;
    PS_Color text;
    HTML_PrintTextColour(element, view, &text);
    if (element->border) {
        FillRect(d, text, r.left, r.top, r.right, r.top + by);
        FillRect(d, text, r.left, r.top + by, r.left + bx, r.bottom);
        FillRect(d, text, r.right - bx, r.top + by, r.right, r.bottom);
        FillRect(d, text, r.left + bx, r.bottom - by, r.right - bx, r.bottom);
    }
    // The bottom is inset by the horizontal border, as the screen does.
    const RECT inner = {r.left + bx, r.right - bx, r.top + by, r.bottom - bx};
    HTMLObjectSlot *slot = element->image.slot;
    const bool loaded = slot && slot->child &&
                        (slot->state == HTML_OBJECT_PARTIAL || slot->state == HTML_OBJECT_COMPLETE);
    if (!loaded) {
        PS_Color background;
        HTML_PrintBackgroundColour(view, &background);
        FillRect(d, background, inner.left, inner.top, inner.right, inner.bottom);
        PS_Color light, dark;
        HTML_PrintShades(element, view, &light, &dark);
        Bevels(d, inner, bx, by, dark, light);
        const char *alt = HTML_TextAt(document, element->textOffset);
        PS_Font *font = HTML_PrintFont(element, view);
        HTMLPrintPlace place;
        if (HTML_ImageHasAltText(element) &&
            HTML_PrintPlaceText(view, font, alt, element->textLength, inner, &place)) {
            PS_Point at = {place.left, place.baseline};
            int32_t n = element->textLength;
            // A text wider than its box (cut to the page's width) ends in
            // "..." where it is cut, as on the screen.
            static const char kCut[] = "...";
            const int32_t room = inner.right - inner.left;
            const bool cut = place.box.width > room;
            if (cut) {
                auto width = [&](const char *bytes, int32_t count) {
                    PS_Size size = {0, 0};
                    d.api->TextExtent(d.device, font, bytes, count, &size);
                    return size.width;
                };
                const int32_t fits = room - width(kCut, 3);
                int32_t low = 0, high = n - 1;
                while (low < high) {
                    const int32_t mid = low + (high - low + 1) / 2;
                    if (width(alt, mid) <= fits) low = mid;
                    else high = mid - 1;
                }
                n = low;
                at.x = inner.left;
            }
            if (n > 0)
                d.api->DrawText(d.device, PS_TEXT_BASELINE, font, &text, nullptr, alt, n, &at,
                                &inner);
            if (cut) {
                PS_Size size = {0, 0};
                d.api->TextExtent(d.device, font, alt, n, &size);
                const PS_Point dots = {inner.left + size.width, at.y};
                d.api->DrawText(d.device, PS_TEXT_BASELINE, font, &text, nullptr, kCut, 3, &dots,
                                &inner);
            }
        }
    }
    if (slot && slot->printState && slot->child && slot->childView && slot->childView->PrintPage) {
        RECT pageRect = {context->page[0], context->page[2], context->page[1], context->page[3]};
        RECT clip;
        if (!RECT_Intersect(&inner, &pageRect, &clip)) return;
        RECT_Offset(&clip, -inner.left, -inner.top);
        const int32_t childPage[4] = {clip.left, clip.top, clip.right, clip.bottom};
        const int32_t childSize[2] = {inner.right - inner.left, inner.bottom - inner.top};
        d.api->Translate(d.device, inner.left, inner.top);
        d.api->PushClipRectangle(d.device, &clip);
        int flags = 0;
        slot->childView->PrintPage(slot->child, slot->printState, d.api, d.device, childPage,
                                   childSize, &flags);
        d.api->PopClipRectangle(d.device);
        d.api->Translate(d.device, -inner.left, -inner.top);
        if (flags == HTML_PRINT_PENDING) {
            if (slot->childView->PrintEnd) slot->childView->PrintEnd(slot->child, slot->printState);
            slot->printState = nullptr;
        }
    }
}

void PrintRule(HTMLElement *element, HTMLLayoutView *view, const Device &d) {
    RECT r;
    HTML_RuleRect(&r, element, SheetOf(view));
    if (element->flags & HTML_FLAG_RULE_NOSHADE) {
        PS_Color text;
        HTML_PrintTextColour(element, view, &text);
        FillRect(d, text, r.left, r.top, r.right, r.bottom);
        return;
    }
    PS_Color light, dark;
    HTML_PrintShades(element, view, &light, &dark);
    const PS_Point raised[3] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}};
    const PS_Point lowered[3] = {{r.left + 1, r.bottom}, {r.right, r.bottom}, {r.right, r.top + 1}};
    d.api->DrawPolyline(d.device, &light, raised, 3);
    d.api->DrawPolyline(d.device, &dark, lowered, 3);
}

void PrintTable(HTMLElement *element, HTMLLayoutView *view, const Device &d) {
    HTMLDocument *document = DocumentOf(view);
    RECT r;
    if (HTML_TableRect(document, element, &r) != 1) return;
    HTMLTable *table = HTML_TableOf(document, element);
    if (table && table->hasBgColor)
        FillRect(d, ColorOf(table->bgColor), r.left, r.top, r.right, r.bottom);
    if (element->border) {
        PS_Color light, dark;
        HTML_PrintShades(element, view, &light, &dark);
        Bevels(d, r, ScaledX(view, element->border), ScaledY(view, element->border), light, dark);
    }
}

void PrintCell(HTMLElement *element, HTMLLayoutView *view, const Device &d) {
    const RECT &r = element->rect;
    if (element->cell.hasBgColor)
        FillRect(d, ColorOf(element->cell.bgColor), r.left, r.top, r.right, r.bottom);
    if (element->border) {
        PS_Color light, dark;
        HTML_PrintShades(element, view, &light, &dark);
        Bevels(d, r, ScaledX(view, element->border), ScaledY(view, element->border), dark, light);
    }
}

void PrintFrameBorder(HTMLElement *element, HTMLLayoutView *view, const Device &d) {
    const RECT &r = element->rect;
    const HTMLStyleSheet *sheet = SheetOf(view);
    const int32_t xres = sheet ? sheet->xResolution : 72, yres = sheet ? sheet->yResolution : 72;
    PS_Color background, light, dark;
    HTML_PrintBackgroundColour(view, &background);
    HTML_PrintShades(element, view, &light, &dark);
    if (element->frameBorder.direction == 0) {
        FillRect(d, background, r.left, r.top - 1, r.right, r.bottom + 1);
        FillRect(d, light, r.left, r.top - 1, r.left + xres / 36, r.bottom + 1);
        FillRect(d, dark, r.right - yres / 36, r.top - 1, r.right, r.bottom + 1);
    } else {
        FillRect(d, background, r.left - 1, r.top, r.right + 1, r.bottom);
        FillRect(d, light, r.left - 1, r.top, r.right + 1, r.top + yres / 36);
        FillRect(d, dark, r.left - 1, r.bottom - yres / 36, r.right + 1, r.bottom);
    }
}

// ---- layout measuring through the device

int PrintTextExtentHook(HTMLLayoutView *view, HTMLElement *element, const char *text, int32_t n,
                        TextExtent *out) {
    out->width = out->height = 0;
    // An image of unknown size keeps only its border box, unless it has
    // ALT text: the screen shows that text in its placeholder, and so does
    // the paper, in a box that holds it whole.
    if (element && element->type == HTMLElementType::Image) {
        const bool alt = HTML_ImageHasAltText(element) && n == element->textLength &&
                         text == HTML_TextAt(DocumentOf(view), element->textOffset);
        HTMLPrintPlace place;
        if (alt && HTML_PrintPlaceText(view, HTML_PrintFont(element, view), text, n,
                                       RECT{0, 0, 0, 0}, &place)) {
            out->width = place.box.width;
            out->height = place.box.height;
        }
        return 1;
    }
    PS_Font *font = HTML_PrintFont(element, view);
    PS_Size size = {0, 0};
    int result = HTML_PrintTextExtent(element, text, n, view, font, &size);
    out->width = size.width;
    out->height = size.height;
    // The device measures no height for an empty text, which layout asks
    // for a line's height: the font's own ascent, descent and leading give
    // it, as they do a text's.
    if (out->height == 0 && font) {
        Device d = DeviceOf(view);
        PS_Metrics metrics = {0, 0, 0, 0};
        if (d.api->GetFontMetrics(d.device, font, &metrics) == 1)
            out->height = metrics.ascent + metrics.descent + metrics.leading;
    }
    return result;
}

int32_t PrintAscentHook(HTMLLayoutView *view, HTMLElement *element) {
    return HTML_PrintFontAscent(view, HTML_PrintFont(element, view));
}

bool AppendLine(HTMLDocument *document, const HTMLLayoutContext &context) {
    if (!HTML_GrowLineTable(document)) return false;
    HTMLLine &line = document->lines[document->lineCount++];
    line.first = HTML_ElementRef(context.lineFirst);
    line.last = HTML_ElementRef(context.lineLast);
    line.top = context.lineTop;
    line.bottom = context.lineBottom;
    return true;
}

// Lays the document out across the page's width. The paper's margins lie
// outside the page already, so the screen's margin beside the document is
// not kept. Layout may round a table a point or two past its room: such a
// page is laid out again that much narrower, so that content that can fit
// prints in one column; what cannot fit (a wide image, a long PRE line)
// keeps the full width and goes on in further columns.
void LayOutForPaper(HTMLLayoutView *view, HTMLDocument *document, int32_t width) {
    const int32_t margin = document->styleSheet->scrollExtraX;
    auto layOut = [&](int32_t right) {
        const RECT box = {-margin, right + margin, 0, 0};
        HTML_ReformatForPrint(view, &box);
    };
    layOut(width);
    const int32_t over = document->width - width;
    if (over <= 0 || over >= width / 2) return;
    layOut(width - over);
    if (document->width > width) layOut(width);
}

void EndChildren(HTMLDocument *document) {
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next) {
        if (!slot->printState) continue;
        if (slot->child && slot->childView && slot->childView->PrintEnd)
            slot->childView->PrintEnd(slot->child, slot->printState);
        slot->printState = nullptr;
    }
}

// ---- Where sheets break

// The elements a document prints: the selection, or every line.
struct Range {
    HTMLElement *first, *last;
};

Range RangeOf(HTMLDocument *document, const HTMLPrintContext *context) {
    if (context->flags & HTML_PRINT_SELECTION)
        return Range{document->selectionStart.element, document->selectionEnd.element};
    return Range{HTML_LineFirst(document, 0), HTML_LineLast(document, document->lastLine)};
}

// The element after `element` in the range (an object's content is passed
// over); NULL after the last.
HTMLElement *NextInRange(HTMLElement *element, const Range &range) {
    if (element == range.last) return nullptr;
    if (element->type == HTMLElementType::Image && element->image.endObject)
        return element->image.endObject;
    return element->next;
}

// What a sheet holds whole or not at all: a run of text, a picture, a
// bullet, a form control or a rule.
bool KeptWhole(const HTMLElement *element) {
    if (element->type == HTMLElementType::Text) return element->textLength > 0;
    return HTML_KindIs(element->type, HTMLKind::KeptWhole);
}

// What makes a sheet worth printing: text that is more than blanks, a
// picture, a bullet or a control. Rules and borders alone are not.
bool Shows(HTMLDocument *document, const HTMLElement *element) {
    if (!KeptWhole(element) || element->type == HTMLElementType::HorizontalRule) return false;
    if (element->type != HTMLElementType::Text) return true;
    const char *text = HTML_TextAt(document, element->textOffset);
    for (int32_t i = 0; text && i < element->textLength; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r' &&
            static_cast<unsigned char>(text[i]) != 0xa0)
            return true;
    return false;
}

struct Span {
    int32_t from, to;
};

// The reach of the letters of a text's print font beyond its box (none
// when the font cannot be had). The box is the font's ascent and descent,
// rounded down; its accents and descenders go further.
HTMLInkReach InkReachOf(HTMLLayoutView *view, HTMLPrintContext *context,
                        const HTMLElement *element) {
    // The face and size follow from the font number and these bits alone.
    const uint32_t style = element->text.style & (HTML_STYLE_BOLD | HTML_STYLE_ITALIC |
                                                  HTML_STYLE_FIXED | HTML_STYLE_HEADING);
    const uint32_t key = 1 + (uint32_t(element->text.font) << 8 | style);
    HTMLInkReach *empty = nullptr;
    for (int32_t i = 0; i < HTML_INK_REACH_SLOTS; ++i) {
        HTMLInkReach &slot = context->inkReach[(key + uint32_t(i)) % HTML_INK_REACH_SLOTS];
        if (slot.key == key) return slot;
        if (slot.key == 0) {
            empty = &slot;
            break;
        }
    }
    HTMLInkReach ink = {key, 0, 0};
    PS_Font *font = HTML_PrintFont(element, view);
    PS_Metrics m = {};
    if (!font || context->deviceApi->GetFontMetrics(context->device, font, &m) != 1) return ink;
    // Drawn from its top, a text's baseline lies the font's ascent below.
    ink.rise = std::max(m.inkAscent - m.ascent, 0);
    ink.reach = m.ascent + std::max(m.inkDescent, m.descent);
    if (empty) *empty = ink;
    return ink;
}

// Where a thing lies down the page: a text from the top of its highest
// accent to the foot of its lowest descender, anything else its box.
Span DownThePage(HTMLLayoutView *view, HTMLPrintContext *context, const HTMLElement *element) {
    const RECT &r = element->rect;
    if (element->type != HTMLElementType::Text) return Span{r.top, r.bottom};
    const HTMLInkReach ink = InkReachOf(view, context, element);
    return Span{r.top - ink.rise, std::max(r.bottom, r.top + ink.reach)};
}

// Whether a thing from `from` to `to` along one axis is drawn on strip `k`
// (one of those cut). What fits on a sheet belongs to the strip it begins
// in; what does not is cut, on every strip it reaches.
bool OnStrip(const HTMLSheetStrip *strips, int32_t size, int32_t k, int32_t from, int32_t to) {
    if (to - from >= size) return to > strips[k].start && from < strips[k].end;
    return (k == 0 || from >= strips[k].start) && from < strips[k + 1].start;
}

// Cuts an axis into strips at most `size` long, from `origin` until `end`
// is passed, so that each thing of `spans` shorter than a strip lies whole
// in the strip it begins in: a strip stops before the first such thing
// that would reach past it. Its drawing ends where the last of its things
// ends, or where the next strip begins. The count of strips, -1 when memory
// runs out; *strips gets one more, whose start is where the last strip
// ends.
int32_t CutStrips(Span *spans, int32_t n, int32_t origin, int32_t end, int32_t size,
                  HTMLSheetStrip **strips) {
    std::sort(spans, spans + n, [](const Span &a, const Span &b) { return a.from < b.from; });
    MEM_Free(*strips);
    *strips = nullptr;
    int32_t count = 0, room = 0, first = 0;
    for (int32_t start = origin;;) {
        if (count + 2 > room) {
            room = room ? room * 2 : 8;
            auto *grown = static_cast<HTMLSheetStrip *>(
                MEM_Realloc(*strips, sizeof(HTMLSheetStrip) * size_t(room)));
            if (!grown) {
                MEM_Free(*strips);
                *strips = nullptr;
                return -1;
            }
            *strips = grown;
        }
        const int32_t limit = start + size;
        int32_t next = limit;
        for (int32_t i = first; i < n && spans[i].from < limit; ++i)
            if (spans[i].from > start && spans[i].to - spans[i].from < size && spans[i].to > limit)
                next = std::min(next, spans[i].from);
        int32_t reach = next;
        for (; first < n && spans[first].from < next; ++first)
            if (spans[first].to - spans[first].from < size)
                reach = std::max(reach, spans[first].to);
        (*strips)[count++] = HTMLSheetStrip{start, std::min(reach, limit)};
        start = next;
        if (start >= end) {
            (*strips)[count] = HTMLSheetStrip{start, start};
            return count;
        }
    }
}

// The extents along one axis of what sheets hold whole; down the document,
// or across the things of row `row`. *end gets where the last thing worth
// printing ends. NULL when memory runs out.
Span *WholeSpans(HTMLLayoutView *view, HTMLDocument *document, HTMLPrintContext *context,
                 bool across, int32_t row, int32_t *count, int32_t *end) {
    const Range range = RangeOf(document, context);
    int32_t room = 0;
    for (HTMLElement *e = range.first; e; e = NextInRange(e, range)) room += KeptWhole(e);
    auto *spans = static_cast<Span *>(MEM_Alloc(sizeof(Span) * size_t(room + 1)));
    if (!spans) return nullptr;
    int32_t n = 0;
    *end = 0;
    for (HTMLElement *e = range.first; e; e = NextInRange(e, range)) {
        const RECT &r = e->rect;
        if (!KeptWhole(e) || r.right <= r.left || r.bottom <= r.top) continue;
        const Span down = DownThePage(view, context, e);
        if (across && !OnStrip(context->rows, context->rowHeight, row, down.from, down.to))
            continue;
        const Span span = across ? Span{r.left, r.right} : down;
        if (Shows(document, e)) *end = std::max(*end, span.to);
        spans[n++] = span;
    }
    *count = n;
    return spans;
}

// The part of the document that sheet {column, row} of `size` holds, as
// {left, top, right, bottom}. False when memory ran out.
bool SheetOf(HTMLLayoutView *view, HTMLDocument *document, HTMLPrintContext *context,
             int32_t column, int32_t row, const int32_t *size, int32_t *sheet) {
    int32_t count = 0, end = 0;
    if (!context->rows || context->rowHeight != size[1]) {
        Span *spans = WholeSpans(view, document, context, false, 0, &count, &end);
        if (!spans) return false;
        // A selection's first sheet begins with it, a document's with its
        // top, or higher when the accents of its first line reach above.
        int32_t origin = 0;
        if (count > 0) {
            int32_t highest = spans[0].from;
            for (int32_t i = 1; i < count; ++i) highest = std::min(highest, spans[i].from);
            origin = (context->flags & HTML_PRINT_SELECTION) ? highest : std::min(origin, highest);
        }
        context->rowCount = CutStrips(spans, count, origin, end, size[1], &context->rows);
        context->rowHeight = size[1];
        context->columnsRow = -1;
        MEM_Free(spans);
        if (context->rowCount < 0) return false;
    }
    // Rows past the end (a range of pages beyond it) are plain slices.
    const HTMLSheetStrip *rows = context->rows;
    const int32_t last = context->rowCount;
    sheet[1] = row < last ? rows[row].start : rows[last].start + (row - last) * size[1];
    sheet[3] = row < last ? rows[row].end : sheet[1] + size[1];
    // Without further columns the first one is the page's width, cut
    // wherever it ends.
    if (!(context->flags & HTML_PRINT_CONTINUE_RIGHT) || row >= last) {
        sheet[0] = column * size[0];
        sheet[2] = sheet[0] + size[0];
        return true;
    }
    if (!context->columns || context->columnsRow != row || context->columnWidth != size[0]) {
        Span *spans = WholeSpans(view, document, context, true, row, &count, &end);
        if (!spans) return false;
        context->columnCount = CutStrips(spans, count, 0, end, size[0], &context->columns);
        context->columnsRow = row;
        context->columnWidth = size[0];
        MEM_Free(spans);
        if (context->columnCount < 0) return false;
    }
    const HTMLSheetStrip *columns = context->columns;
    const int32_t lastColumn = context->columnCount;
    sheet[0] = column < lastColumn ? columns[column].start
                                   : columns[lastColumn].start + (column - lastColumn) * size[0];
    sheet[2] = column < lastColumn ? columns[column].end : sheet[0] + size[0];
    return true;
}

void ForgetSheets(HTMLPrintContext *context) {
    MEM_Free(context->rows);
    MEM_Free(context->columns);
    context->rows = context->columns = nullptr;
    context->rowCount = context->columnCount = 0;
    context->columnsRow = -1;
}

}  // namespace

void HTML_InstallPrintHooks(void) {
    HTML_LayoutHooks.printTextExtent = PrintTextExtentHook;
    HTML_LayoutHooks.printAscent = PrintAscentHook;
    HTML_LayoutHooks.printControlSize = HTML_PrintControlSize;
}

HTMLPrintContext *HTML_PrintContextOf(HTMLLayoutView *view) {
    return view ? static_cast<HTMLPrintContext *>(view->printContext) : nullptr;
}

int HTML_PrintBegin(HTMLLayoutView *view, uint32_t flags, HTMLPrintContext **out) {
    HTMLDocument *document = DocumentOf(view);
    if (!document || !out) return RC_BAD_ARGUMENT;
    // The selection asked for and none made: nothing to print.
    const HTMLTextPosition &from = document->selectionStart, &to = document->selectionEnd;
    if ((flags & HTML_PRINT_SELECTION) &&
        (!from.element || !to.element || (from.element == to.element && from.index == to.index)))
        return 0;
    auto *context = static_cast<HTMLPrintContext *>(MEM_Calloc(1, sizeof(HTMLPrintContext)));
    if (!context) return RC_LOW_MEMORY;
    HTML_InstallPrintHooks();
    context->flags = flags;
    context->firstPage = 1;
    context->columnsRow = -1;
    view->printContext = context;
    *out = context;
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next) {
        if (!slot->child || !slot->childView || !slot->childView->PrintBegin ||
            (slot->state != HTML_OBJECT_PARTIAL && slot->state != HTML_OBJECT_COMPLETE))
            continue;
        void *childContext = nullptr;
        if (slot->childView->PrintBegin(slot->child, HTML_PRINT_CHILD, &childContext) == 1)
            slot->printState = childContext;
    }
    return 1;
}

int HTML_PrintPage(HTMLLayoutView *view, HTMLPrintContext *context, const PrintDevice *deviceApi,
                   void *device, const int32_t *page, const int32_t *pageSize, int *result) {
    HTMLDocument *document = DocumentOf(view);
    if (!document || !context || !deviceApi || !device || !page || !pageSize || !result)
        return RC_BAD_ARGUMENT;
    *result = HTML_PRINT_PENDING;
    if (document->isFrameset) {
        *result = 0;
        return 1;
    }
    context->deviceApi = deviceApi;
    context->device = device;
    for (int i = 0; i < 4; i++) context->page[i] = page[i];

    if (context->firstPage) {
        context->firstPage = 0;
        PS_Size resolution = {72, 72};
        int answer = deviceApi->GetResolution(device, &resolution);
        if (answer < 0) return answer;
        HTMLStyleSheet *copy = HTML_CopyStyleSheet(document->styleSheet);
        if (!copy) return RC_LOW_MEMORY;
        HTML_ScaleStyleSheet(copy, resolution.width, resolution.height);
        context->savedStyleSheet = document->styleSheet;
        document->styleSheet = copy;
        document->lastLine = -1;
        LayOutForPaper(view, document, pageSize[0]);
    }
    if (document->lineCount < 1 || document->lastLine < 0) {
        *result = 0;
        return 1;
    }

    // The part of the document this sheet holds. A printout inside another
    // document's box shows the slice it is given.
    const int32_t row = pageSize[1] > 0 ? page[1] / pageSize[1] : 0;
    const int32_t column = pageSize[0] > 0 ? page[0] / pageSize[0] : 0;
    int32_t sheet[4] = {page[0], page[1], page[2], page[3]};
    bool sheets = !(context->flags & HTML_PRINT_CHILD) && pageSize[0] > 0 && pageSize[1] > 0;
    if (sheets && !SheetOf(view, document, context, column, row, pageSize, sheet)) {
        ForgetSheets(context);
        for (int i = 0; i < 4; i++) sheet[i] = page[i];
        sheets = false;
    }
    for (int i = 0; i < 4; i++) context->page[i] = sheet[i];
    const int32_t left = sheet[0], top = sheet[1], right = sheet[2], bottom = sheet[3];
    const int32_t dx = page[0] - left, dy = page[1] - top;
    // Past the last row or column of sheets (a range of pages beyond the
    // document) the sheets are plain slices.
    const bool rows = sheets && row < context->rowCount;
    const bool columns = rows && (context->flags & HTML_PRINT_CONTINUE_RIGHT) &&
                         context->columnsRow == row && column < context->columnCount;
    RECT cutAt;
    RECT_SetBounds(&cutAt, left, top,
                   columns ? std::min(right, context->columns[column + 1].start) : right,
                   rows ? std::min(bottom, context->rows[row + 1].start) : bottom);
    if (sheets) {
        // Drawn where the page expects it, and nothing past the sheet's end.
        RECT clip;
        RECT_SetBounds(&clip, left, top, right, bottom);
        deviceApi->Translate(device, dx, dy);
        deviceApi->PushClipRectangle(device, &clip);
    }
    const Range range = RangeOf(document, context);
    int32_t lowest = 0, rightmost = 0;
    for (HTMLElement *element = range.first; element; element = NextInRange(element, range)) {
        const RECT &r = element->rect;
        const bool shows = Shows(document, element);
        if (shows && r.bottom > lowest) lowest = r.bottom;
        // What a sheet holds whole prints on the one sheet it belongs to;
        // borders and backgrounds on those they reach into, not on those
        // they only touch.
        const bool whole = KeptWhole(element) && r.right > r.left && r.bottom > r.top;
        const Span down =
            whole && sheets ? DownThePage(view, context, element) : Span{r.top, r.bottom};
        const bool onRow = whole && rows
                               ? OnStrip(context->rows, context->rowHeight, row, down.from, down.to)
                           : sheets ? r.bottom > top && r.top < bottom
                                    : r.bottom >= top && r.top <= bottom;
        if (!onRow) continue;
        if (shows && r.right > rightmost) rightmost = r.right;
        const bool onSheet = whole && columns ? OnStrip(context->columns, context->columnWidth,
                                                        column, r.left, r.right)
                             : sheets         ? r.right > left && r.left < right
                                              : r.right >= left && r.left <= right;
        if (!onSheet) continue;
        // What is too long for a sheet is cut where the next sheet begins,
        // so that no part of it prints twice: too wide, at its side; too
        // tall, at its foot. A line only too wide keeps its descenders,
        // which reach below where the next row of sheets begins.
        const bool wide = r.right - r.left >= pageSize[0];
        const bool tall = down.to - down.from >= pageSize[1];
        const bool cut = whole && sheets && (wide || tall);
        if (cut) {
            RECT at;
            RECT_SetBounds(&at, left, top, wide ? cutAt.right : right,
                           tall ? cutAt.bottom : bottom);
            deviceApi->PushClipRectangle(device, &at);
        }
        HTML_PrintElement(element, view);
        if (cut) deviceApi->PopClipRectangle(device);
    }
    if (sheets) {
        deviceApi->PopClipRectangle(device);
        deviceApi->Translate(device, -dx, -dy);
    }
    // Further sheets only for something worth printing: a border or a rule
    // alone makes none.
    *result = 0;
    if (rows) {
        if (columns && column + 1 < context->columnCount) *result |= 2;
        if (row + 1 < context->rowCount) *result |= 1;
        return 1;
    }
    if ((context->flags & HTML_PRINT_CONTINUE_RIGHT) && rightmost > right) *result |= 2;
    if (lowest > bottom) *result |= 1;
    return 1;
}

int HTML_PrintEnd(HTMLLayoutView *view, HTMLPrintContext *context) {
    HTMLDocument *document = DocumentOf(view);
    if (!view || !context) return RC_BAD_ARGUMENT;
    if (document) EndChildren(document);
    ForgetSheets(context);
    view->printContext = nullptr;
    if (document && context->savedStyleSheet) {
        HTML_FreeStyleSheet(document->styleSheet);
        document->styleSheet = context->savedStyleSheet;
        // Text laid out for the page forgets its device measures.
        for (HTMLElement *element = HTML_FirstElement(document->elements); element;
             element = element->next)
            if (element->type == HTMLElementType::Text) element->text.fontIndex = -1;
        HTML_ReformatAll(view);
    }
    MEM_Free(context);
    return 1;
}

void HTML_ReformatForPrint(HTMLLayoutView *view, const RECT *box) {
    HTMLDocument *document = DocumentOf(view);
    if (!document || !document->elements || HTML_ElementCount(document->elements) < 1) return;
    const HTMLStyleSheet *sheet = document->styleSheet;
    auto *context = static_cast<HTMLLayoutContext *>(MEM_Calloc(1, sizeof(HTMLLayoutContext)));
    if (!context) return;
    context->savedLastLine = -1;
    context->leftEdge = box->left + sheet->scrollExtraX;
    context->rightEdge = box->right - sheet->scrollExtraX;
    context->lineTop = box->top + view->marginHeight;
    context->pendingSpace = 100000;
    context->generation = HTML_LayoutGeneration++;
    document->lineCount = 0;

    // An image whose size is still awaited gets its placeholder box on
    // paper: the print layout never waits.
    const int32_t reformatMode = view->reformatMode;
    if (view->reformatMode > 2) view->reformatMode = 2;

    HTMLElement *stop = HTML_LastElement(document->elements);
    const HTMLElementType stopType = stop->type;
    stop->type = HTMLElementType::EndOfDocument;
    HTMLElement *start = HTML_FirstElement(document->elements);
    while (start && start != stop) {
        // A table whose end has not arrived cannot be laid out: the page
        // ends before it.
        if (start->type == HTMLElementType::BeginTable && !start->table.endTable) break;
        HTML_BeginLine(context, start);
        if (HTML_FormatLine(view, document, context,
                            context->leftEdge + context->indentLevel * sheet->indentStep))
            HTML_AlignLineVertically(document, context);
        if (context->center) HTML_AlignLineHorizontally(document, context, 1);
        else if (context->right) HTML_AlignLineHorizontally(document, context, 2);
        if (!AppendLine(document, *context)) break;
        if (context->spaceAfter < 0) context->spaceAfter = 0;
        context->lineTop = context->lineBottom + context->spaceAfter;
        if (context->floatCount > 0) HTML_PlaceFloats(document, context, view);
        HTMLElement *next =
            context->lineLast ? static_cast<HTMLElement *>(context->lineLast->next) : nullptr;
        // A line that took nothing would be formatted again and again.
        if (next == start) next = start->next;
        start = next;
    }
    stop->type = stopType;
    view->reformatMode = reformatMode;
    view->layoutStopped = 0;
    document->lastLine = document->lineCount - 1;

    int32_t width = 0, height = 0;
    for (int32_t i = 0; i < document->lineCount; i++) {
        const HTMLElement *last = HTML_LineLast(document, i);
        for (HTMLElement *element = HTML_LineFirst(document, i); element; element = element->next) {
            if (element->rect.right > width) width = element->rect.right;
            if (element->rect.bottom > height) height = element->rect.bottom;
            if (element == last) break;
        }
    }
    document->width = width;
    document->height = height;
    MEM_Free(context);
}

void HTML_PrintElement(HTMLElement *element, HTMLLayoutView *view) {
    Device d = DeviceOf(view);
    if (!element || !d.api) return;
    switch (element->type) {
    case HTMLElementType::Text:
        PrintText(element, view, d);
        break;
    case HTMLElementType::Image:
        PrintImage(element, view, d);
        break;
    case HTMLElementType::HorizontalRule:
        PrintRule(element, view, d);
        break;
    case HTMLElementType::Bullet:
        PrintBullet(element, view, d);
        break;
    case HTMLElementType::FormEdit:
    case HTMLElementType::FormPassword:
    case HTMLElementType::FormCheckBox:
    case HTMLElementType::FormRadio:
    case HTMLElementType::FormSubmit:
    case HTMLElementType::FormReset:
    case HTMLElementType::FormCombo:
    case HTMLElementType::FormList:
    case HTMLElementType::FormTextArea:
    case HTMLElementType::FormMultiList:
        HTML_PrintFormControl(element, view);
        break;
    case HTMLElementType::BeginTable:
        PrintTable(element, view, d);
        break;
    case HTMLElementType::BeginCell:
        PrintCell(element, view, d);
        break;
    case HTMLElementType::FrameBorder:
        PrintFrameBorder(element, view, d);
        break;
    case HTMLElementType::Not:
    case HTMLElementType::VerticalTab:
    case HTMLElementType::NewLine:
    case HTMLElementType::BeginList:
    case HTMLElementType::EndList:
    case HTMLElementType::ListItem:
    case HTMLElementType::Indent:
    case HTMLElementType::Outdent:
    case HTMLElementType::BeginForm:
    case HTMLElementType::EndForm:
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
    case HTMLElementType::Frame:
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

int HTML_PrintSelectFont(const HTMLElement *element, HTMLLayoutView *view, PS_Font **font) {
    *font = nullptr;
    Device d = DeviceOf(view);
    if (!d.api) return RC_BAD_ARGUMENT;
    int size = 3;
    uint8_t bits = 0;
    uint32_t style = 0;
    if (element && element->type == HTMLElementType::Text) {
        size = element->text.font;
        bits = element->text.style;
        if (element->flags & HTML_FLAG_LINK) style |= PS_FONT_UNDERLINE;
        if (bits & HTML_STYLE_BOLD) style |= PS_FONT_BOLD;
        if (bits & HTML_STYLE_ITALIC) style |= PS_FONT_ITALIC;
        if (bits & HTML_STYLE_UNDERLINE) style |= PS_FONT_UNDERLINE;
        if (bits & HTML_STYLE_FIXED) style |= PS_FONT_FIXED;
        if (bits & HTML_STYLE_STRIKE) style |= PS_FONT_STRIKEOUT;
    }
    const int32_t points = HTML_FontPoints(size, bits, 0);
    const char *face = (bits & HTML_STYLE_FIXED)     ? HTML_FontOptions.preFamily
                       : (bits & HTML_STYLE_HEADING) ? HTML_FontOptions.headingFamily
                                                     : HTML_FontOptions.bodyFamily;
    return d.api->GetFont(d.device, style, face, points, font);
}

PS_Font *HTML_PrintFont(const HTMLElement *element, HTMLLayoutView *view) {
    PS_Font *font = nullptr;
    return HTML_PrintSelectFont(element, view, &font) == 1 ? font : nullptr;
}

int HTML_PrintTextExtent(const HTMLElement *, const char *text, int32_t length,
                         HTMLLayoutView *view, PS_Font *font, PS_Size *out) {
    *out = PS_Size{0, 0};
    Device d = DeviceOf(view);
    if (!d.api || !font) return RC_BAD_ARGUMENT;
    return d.api->TextExtent(d.device, font, text, length, out);
}

int HTML_PrintPlaceText(HTMLLayoutView *view, PS_Font *font, const char *text, int32_t length,
                        const RECT &room, HTMLPrintPlace *out) {
    Device d = DeviceOf(view);
    PS_Metrics metrics = {0, 0, 0, 0};
    PS_Size extent = {0, 0};
    if (!d.api || !font || d.api->GetFontMetrics(d.device, font, &metrics) != 1 ||
        d.api->TextExtent(d.device, font, text, length, &extent) != 1)
        return 0;
    const int32_t rise = std::max(metrics.inkAscent, metrics.ascent);
    const int32_t fall = std::max(metrics.inkDescent, metrics.descent);
    out->box = PS_Size{extent.width, rise + fall};
    out->left = room.left + (room.right - room.left - out->box.width) / 2;
    out->baseline = room.top + (room.bottom - room.top - out->box.height) / 2 + rise;
    return 1;
}

int32_t HTML_PrintFontAscent(HTMLLayoutView *view, PS_Font *font) {
    Device d = DeviceOf(view);
    PS_Metrics metrics = {0, 0, 0, 0};
    if (!d.api || !font || d.api->GetFontMetrics(d.device, font, &metrics) != 1) return 0;
    return metrics.ascent;
}

void HTML_PrintTextColour(const HTMLElement *element, HTMLLayoutView *view, PS_Color *out) {
    const HTMLDocument *document = DocumentOf(view);
    const bool link = (element->flags & HTML_FLAG_LINK) != 0;
    const bool visited = (element->flags & HTML_FLAG_VISITED) != 0;
    if (HTML_Options.ignoreDocumentAttributes || !document) {
        if (link) *out = ColorOf(visited ? HTML_Options.visitedColor : HTML_Options.linkColor);
        else *out = ColorOf(HTML_Options.textColor);
        return;
    }
    if (element->type == HTMLElementType::Text && (element->flags & HTML_FLAG_COLOR)) {
        *out = ColorOf(element->textColor);
    } else if (element->flags & (HTML_FLAG_LINK | HTML_FLAG_USEMAP)) {
        if (document->colorFlags & HTML_BODY_VLINK)
            *out = ColorOf(visited ? document->vlinkColor : document->linkColor);
        else *out = ColorOf(visited ? HTML_Options.visitedColor : HTML_Options.linkColor);
    } else if (document->colorFlags & HTML_BODY_TEXT) {
        *out = ColorOf(document->textColor);
    } else {
        *out = ColorOf(HTML_Options.textColor);
    }
}

void HTML_PrintBackgroundColour(HTMLLayoutView *, PS_Color *out) {
    *out = ColorOf(HTML_Options.backgroundColor);
}

void HTML_PrintShades(const HTMLElement *, HTMLLayoutView *, PS_Color *light, PS_Color *dark) {
    *light = kLight;
    *dark = kDark;
}
