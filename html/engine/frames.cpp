// Frames: the FRAMESET, FRAME and IFRAME operations of the composer, the
// size lists and the recursive frameset layout.
#include "html/engine/frames.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "html/engine/composer.h"
#include "html/engine/document.h"
#include "html/engine/dtd.h"
#include "include/api_view.h"
#include "runtime/dict.h"
#include "runtime/mem.h"

namespace {

int32_t Clamp(int64_t value, int64_t low, int64_t high) {
    return static_cast<int32_t>(value < low ? low : value > high ? high : value);
}

// Sizes are kept where 32-bit sums of a few of them cannot wrap.
constexpr int64_t kSizeLimit = int64_t{1} << 28;

int32_t ClampSize(int64_t value) { return Clamp(value, -kSizeLimit, kSizeLimit); }

// atoi, saturating instead of overflowing; `end` is where the number ends.
int32_t ReadNumber(const char *text, const char **end) {
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (value <= HTML_MAX_FRAME_NUMBER) value = value * 10 + (*p - '0');
    if (value > HTML_MAX_FRAME_NUMBER) value = HTML_MAX_FRAME_NUMBER;
    *end = p;
    return static_cast<int32_t>(negative ? -value : value);
}

HTMLElement *Append(HTMLComposer *composer, HTMLElementType type) {
    return HTML_AddElement(composer, type) == 1 ? composer->current : nullptr;
}

// Stores a text with its terminating zero in the document's text pool.
bool StoreTerminated(HTMLDocument *document, const char *text, int32_t *offset, int32_t *length) {
    *offset = 0;
    *length = 0;
    if (!text) return true;
    size_t size = std::strlen(text) + 1;
    if (size > 0x7fffffff) return false;
    int32_t at = TBUF_Length(&document->text);
    int32_t stored = HTML_StoreText(document, text, static_cast<int32_t>(size));
    if (stored != static_cast<int32_t>(size)) return false;
    *offset = at;
    *length = stored;
    return true;
}

char *Copy(const char *text) {
    size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(MEM_Alloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

int32_t EntryCount(int32_t values) { return values >= 2 ? 2 * values - 1 : 0; }

// The pane sizes of one direction: with a list its computed sizes, else
// the extent divided among the values.
int32_t SizeOf(const HTMLFrameSize *entries, int32_t index, int32_t extent, int32_t values) {
    if (entries) return entries[index].size;
    return values > 0 ? extent / values : extent;
}

void TellChild(HTMLElement *frame) {
    HTMLObjectSlot *slot = frame->frame.slot;
    if (slot && slot->childView && slot->childView->SetGeometry)
        slot->childView->SetGeometry(slot->child, &frame->rect, &frame->rect, 2);
}

// Places a border of the frameset at its entry's range: a column border
// spans the frameset's height, a row border its width.
void PlaceBorder(HTMLElement *frameset, HTMLElement *border, const RECT &rect) {
    HTMLFramesetData &data = frameset->frameset;
    HTMLFrameBorderData &word = border->frameBorder;
    bool columns = word.direction == 0;
    HTMLFrameSize *entries = columns ? data.columnEntries : data.rowEntries;
    int32_t count = EntryCount(columns ? data.columns : data.rows);
    int32_t index = word.index;
    if (!entries || index < 1 || index >= count - 1 || !(index & 1)) return;
    int64_t start = columns ? rect.left : rect.top;
    for (int32_t i = 0; i < index; i++) start += entries[i].size;
    int32_t from = ClampSize(start);
    int32_t to = ClampSize(start + entries[index].size);
    if (columns) border->rect = RECT{from, to, rect.top, rect.bottom};
    else border->rect = RECT{rect.left, rect.right, from, to};
    word.resizable = !entries[index - 1].fixed && !entries[index + 1].fixed;
}

bool Owns(const HTMLElement *frameset, const HTMLElement *element) {
    if (element->type == HTMLElementType::FrameBorder)
        return element->frameBorder.beginFrameset == frameset;
    if (element->type == HTMLElementType::EndFrameset)
        return element->endFrameset.beginFrameset == frameset;
    return false;
}

// What may take a pane: frames, nested framesets (while the depth allows)
// and the frameset's own borders and end. Anything else met inside a
// frameset (stray text, the parts of a frameset flattened for its depth)
// is passed over and never shown over the frames.
bool TakesPane(const HTMLElement *frameset, const HTMLElement *element, int depth) {
    if (element->type == HTMLElementType::Frame) return true;
    if (element->type == HTMLElementType::BeginFrameset) return depth < HTML_MAX_FRAMESET_DEPTH;
    if (element->type == HTMLElementType::FrameBorder ||
        element->type == HTMLElementType::EndFrameset)
        return Owns(frameset, element);
    return false;
}

// The panes a list of `values` keeps in `extent`: as many as the extent
// gives `least` pixels each, with a border between every two, and one at
// least, which takes the whole extent however small.
int32_t KeptPanes(int32_t values, int32_t extent, int32_t least) {
    const int64_t fitting =
        (int64_t{extent} + HTML_FRAME_BORDER_SIZE) / (int64_t{least} + HTML_FRAME_BORDER_SIZE);
    return static_cast<int32_t>(fitting < 1 ? 1 : fitting < values ? fitting : values);
}

// A list whose panes all have room for `least` pixels, but whose sizes
// give some pane less (a small pixel size, a share of a few pixels, a pane
// the others leave nothing): those panes get `least`, and the room above
// it is shared by the others as they share it now, so that the panes fill
// the extent again.
void KeepLeast(HTMLFrameSize *entries, int32_t count, int32_t extent, int32_t least) {
    const int32_t panes = (count + 1) / 2;
    int64_t surplus = 0;
    bool small = false;
    for (int32_t i = 0; i < count; i += 2) {
        small = small || entries[i].size < least;
        if (entries[i].size > least) surplus += entries[i].size - least;
    }
    if (!small) return;
    int64_t room =
        int64_t{extent} - int64_t{panes - 1} * HTML_FRAME_BORDER_SIZE - int64_t{panes} * least;
    if (room < 0) room = 0;
    int64_t given = 0;
    for (int32_t i = 0; i < count; i += 2) {
        const int64_t above = entries[i].size > least ? entries[i].size - least : 0;
        const int64_t share = surplus > 0 ? above * room / surplus : room / panes;
        entries[i].size = ClampSize(least + share);
        given += share;
    }
    // What the divisions left goes to the last pane.
    entries[count - 1].size = ClampSize(int64_t{entries[count - 1].size} + room - given);
    for (int32_t i = 1; i < count; i += 2) entries[i].size = HTML_FRAME_BORDER_SIZE;
}

// Fits a list to its extent so that no pane is smaller than `least`
// pixels: the list keeps as many panes as the extent has room for, with a
// border between every two; those after them, with their borders, get no
// room (their frames are not shown). The panes of a cut list share the
// extent evenly; those of a list kept whole have the sizes it asks for,
// each raised to `least` at the others' cost.
void FitList(HTMLFrameSize *entries, int32_t values, int32_t extent, int32_t least) {
    if (!entries) return;
    const int32_t kept = KeptPanes(values, extent, least);
    const int32_t count = EntryCount(values);
    const int32_t fitted = kept >= 2 ? EntryCount(kept) : 1;
    if (fitted == 1) {
        entries[0].size = extent > 0 ? extent : 0;
    } else if (kept < values) {
        const int64_t panes = int64_t{extent} - int64_t{kept - 1} * HTML_FRAME_BORDER_SIZE;
        for (int32_t i = 0; i < fitted; i++)
            entries[i].size = i & 1 ? HTML_FRAME_BORDER_SIZE
                                    : ClampSize(panes / kept + (i / 2 < panes % kept ? 1 : 0));
    } else {
        HTML_DistributeFrameSizes(entries, extent, fitted);
        KeepLeast(entries, fitted, extent, least);
    }
    for (int32_t i = fitted; i < count; i++) entries[i].size = 0;
}

// Lays out a frameset and, inside its panes, the framesets it holds. Every
// list, at any depth, is fitted by its own extent, the frameset's whole or
// only the start of it that arrived, so that every frame shown has a pane
// of the least usable size and a frame shown while the frameset arrives
// keeps its pane once it has come whole.
// A layout that only finds out whether the frameset cut a frame (`tell`
// unset) tells the frames' children nothing.
struct Pass {
    bool tell;
    bool cut;  // a frame got no pane
};

HTMLElement *LayoutFrameset(HTMLElement *element, const RECT *rect, int depth, Pass *pass) {
    if (!element || !rect) return nullptr;
    if (element->type != HTMLElementType::BeginFrameset) return element->next;
    HTMLFramesetData &data = element->frameset;
    element->rect = *rect;
    int32_t width = rect->right - rect->left;
    int32_t height = rect->bottom - rect->top;
    int32_t columnCount = data.columnEntries ? EntryCount(data.columns) : 1;
    int32_t rowCount = data.rowEntries ? EntryCount(data.rows) : 1;
    FitList(data.columnEntries, data.columns, width, HTML_FRAME_LEAST_WIDTH);
    FitList(data.rowEntries, data.rows, height, HTML_FRAME_LEAST_HEIGHT);

    HTMLElement *next = element->next;
    int64_t y = rect->top;
    for (int32_t row = 0; row < rowCount; row++) {
        int32_t rowSize = SizeOf(data.rowEntries, row, height, data.rows);
        if (row & 1) {
            y += rowSize;
            continue;
        }
        int64_t x = rect->left;
        for (int32_t column = 0; column < columnCount; column++) {
            int32_t columnSize = SizeOf(data.columnEntries, column, width, data.columns);
            if (column & 1) {
                x += columnSize;
                continue;
            }
            RECT pane = {ClampSize(x), ClampSize(x + columnSize), ClampSize(y),
                         ClampSize(y + rowSize)};
            x += columnSize;
            // The list's end marker: the frameset is not complete yet.
            while (next && next->type != HTMLElementType::EndOfDocument &&
                   !TakesPane(element, next, depth))
                next = next->next;
            if (!next || next->type == HTMLElementType::EndOfDocument) return nullptr;
            HTMLElement *taken = next;
            next = taken->next;
            // TakesPane passes over every other kind.
            if (taken->type == HTMLElementType::EndFrameset) {
                // The panes left stay empty.
                return taken;
            } else if (taken->type == HTMLElementType::BeginFrameset) {
                taken = LayoutFrameset(taken, &pane, depth + 1, pass);
                if (!taken) return nullptr;
                next = taken->next;
            } else if (taken->type == HTMLElementType::Frame) {
                taken->rect = pane;
                if (pane.right <= pane.left || pane.bottom <= pane.top) pass->cut = true;
                if (pass->tell) TellChild(taken);
                if (!taken->frame.resizable) {
                    if (data.columnEntries) data.columnEntries[column].fixed = 1;
                    if (data.rowEntries) data.rowEntries[row].fixed = 1;
                }
            }
            // A FrameBorder is one of its own borders: when there are fewer
            // frames than panes, it fills a pane and is not placed.
        }
        y += rowSize;
    }

    // The borders that were not taken as panes, up to the frameset's end.
    // Frames beyond the panes (its own, and those of framesets beyond them)
    // have no room.
    for (; next; next = next->next) {
        if (next->type == HTMLElementType::EndOfDocument) return nullptr;
        if (next->type == HTMLElementType::Frame) {
            next->rect = RECT{rect->left, rect->left, rect->top, rect->top};
            pass->cut = true;
            if (pass->tell) TellChild(next);
            continue;
        }
        if (!Owns(element, next)) continue;
        if (next->type == HTMLElementType::EndFrameset) return next;
        PlaceBorder(element, next, *rect);
    }
    return nullptr;
}

}  // namespace

int32_t HTML_FrameScrolling(const char *text, int32_t fallback) {
    if (!text) return fallback;
    static const char *const kWords[] = {"yes", "no", "auto"};
    for (int32_t i = 0; i < 3; i++)
        if (strcasecmp(text, kWords[i]) == 0) return i + 1;
    return 0;
}

int32_t HTML_CountFrameValues(const char *text) {
    int32_t values = 1;
    for (const char *p = text; p && *p && values < HTML_MAX_FRAME_VALUES; p++)
        if (*p == ',') values++;
    return values;
}

void HTML_ParseFrameSizes(const char *text, HTMLFrameSize *entries, int32_t n) {
    if (!entries) return;
    const char *p = text ? text : "";
    int32_t kind = HTML_FRAME_PIXELS;
    for (int32_t i = 0; i < n; i++) {
        HTMLFrameSize &entry = entries[i];
        entry = HTMLFrameSize{HTML_FRAME_PIXELS, 1, 0, 0};
        if (i & 1) {
            entry.value = HTML_FRAME_BORDER_SIZE;
            continue;
        }
        if (!*p) {
            // The text ended: the entry keeps the kind of the one before.
            entry.kind = kind;
            continue;
        }
        const char *end = p;
        entry.value = ReadNumber(p, &end);
        while (*end == ' ' || *end == '\t' || (*end >= '0' && *end <= '9')) end++;
        if (*end == '%') {
            entry.kind = HTML_FRAME_PERCENT;
        } else if (*end == '*') {
            entry.kind = HTML_FRAME_RELATIVE;
            if (entry.value == 0) entry.value = 1;
        }
        kind = entry.kind;
        const char *comma = std::strchr(end, ',');
        p = comma ? comma + 1 : end + std::strlen(end);
    }
}

void HTML_DistributeFrameSizes(HTMLFrameSize *entries, int32_t total, int32_t n) {
    if (!entries || n < 1) return;
    int64_t sum = 0;
    for (int32_t i = 0; i < n; i++) sum += entries[i].size;
    if (sum == total) return;

    int64_t pixels = 0;
    for (int32_t i = 0; i < n; i++)
        if (entries[i].kind == HTML_FRAME_PIXELS) {
            entries[i].size = entries[i].value;
            pixels += entries[i].value;
        }
    int64_t rest = total - pixels;
    sum = pixels;
    int64_t weights = 0;
    for (int32_t i = 0; i < n; i++) {
        HTMLFrameSize &entry = entries[i];
        if (entry.kind == HTML_FRAME_PERCENT) {
            entry.size = ClampSize(entry.value * rest / 100);
            sum += entry.size;
        } else if (entry.kind == HTML_FRAME_RELATIVE) {
            entry.size = 0;
            weights += entry.value;
        }
    }
    if (sum == total) return;

    int32_t panes = (n + 1) / 2;
    if (sum < total && weights > 0) {
        int64_t unit = (total - sum) / weights;
        for (int32_t i = 0; i < n; i++)
            if (entries[i].kind == HTML_FRAME_RELATIVE)
                entries[i].size = ClampSize(entries[i].value * unit);
    } else if (sum < total) {
        int64_t left = total - sum;
        int64_t share = left / panes;
        for (int32_t i = 0; i < n && left > 0; i += 2) {
            entries[i].size = ClampSize(entries[i].size + share);
            left -= share;
        }
        if (left > 0) entries[n - 1].size = ClampSize(entries[n - 1].size + left);
    } else if (weights == 0) {
        int64_t excess = sum - total;
        int64_t share = excess / panes;
        for (int32_t i = 0; i < n && excess > 0; i += 2) {
            if (entries[i].size > 0) {
                entries[i].size = ClampSize(entries[i].size - share);
                excess -= share;
            }
        }
    }
    // Larger than the total with relative panes: only those could shrink,
    // and they are 0 already; the frameset overflows its rectangle.
}

int HTML_BeginFrameset(HTMLComposer *composer, const char *cols, const char *rows) {
    if (!composer) return RC_BAD_ARGUMENT;
    if (!cols && !rows) return 1;
    HTMLDocument *document = composer->document;
    int32_t columns = HTML_CountFrameValues(cols);
    int32_t rowValues = HTML_CountFrameValues(rows);
    auto *node = static_cast<HTMLFramesetNode *>(MEM_Calloc(1, sizeof(HTMLFramesetNode)));
    if (!node) return RC_LOW_MEMORY;
    HTMLFrameSize *columnEntries = nullptr;
    HTMLFrameSize *rowEntries = nullptr;
    if (columns >= 2)
        columnEntries =
            static_cast<HTMLFrameSize *>(MEM_Calloc(EntryCount(columns), sizeof(HTMLFrameSize)));
    if (rowValues >= 2)
        rowEntries =
            static_cast<HTMLFrameSize *>(MEM_Calloc(EntryCount(rowValues), sizeof(HTMLFrameSize)));
    HTMLElement *element = nullptr;
    if ((columns < 2 || columnEntries) && (rowValues < 2 || rowEntries))
        element = Append(composer, HTMLElementType::BeginFrameset);
    if (!element) {
        MEM_Free(columnEntries);
        MEM_Free(rowEntries);
        MEM_Free(node);
        return RC_LOW_MEMORY;
    }
    document->isFrameset = 1;
    HTMLFramesetData &data = element->frameset;
    data.rows = rowValues;
    data.columns = columns;
    HTML_ParseFrameSizes(cols, columnEntries, EntryCount(columns));
    HTML_ParseFrameSizes(rows, rowEntries, EntryCount(rowValues));
    data.columnEntries = columnEntries;
    data.rowEntries = rowEntries;
    data.word = 1;
    node->frameset = element;
    node->next = document->framesetStack;
    document->framesetStack = node;
    return 1;
}

int HTML_EndFrameset(HTMLComposer *composer) {
    if (!composer) return RC_BAD_ARGUMENT;
    HTMLDocument *document = composer->document;
    HTMLFramesetNode *node = document->framesetStack;
    if (!node) return 1;
    document->framesetStack = node->next;
    HTMLElement *frameset = node->frameset;
    MEM_Free(node);

    int result = 1;
    for (int direction = 0; direction < 2 && result == 1; direction++) {
        int32_t values = direction == 0 ? frameset->frameset.columns : frameset->frameset.rows;
        for (int32_t i = 1; i < values; i++) {
            HTMLElement *border = Append(composer, HTMLElementType::FrameBorder);
            if (!border) {
                result = RC_LOW_MEMORY;
                break;
            }
            border->frameBorder.beginFrameset = frameset;
            border->frameBorder.index = 2 * i - 1;
            border->frameBorder.direction = direction;
            border->frameBorder.resizable = 1;
        }
    }
    HTMLElement *end = Append(composer, HTMLElementType::EndFrameset);
    if (!end) return RC_LOW_MEMORY;
    end->endFrameset.beginFrameset = frameset;
    if (result != 1) return result;
    return document->framesetStack ? 1 : 0;
}

int HTML_CloseFramesets(HTMLComposer *composer) {
    if (!composer || !composer->document) return RC_BAD_ARGUMENT;
    int result = 1;
    while (composer->document->framesetStack)
        if (HTML_EndFrameset(composer) == RC_LOW_MEMORY) result = RC_LOW_MEMORY;
    return result;
}

int HTML_AddFrame(HTMLComposer *composer, const char *src, const char *name,
                  const char *frameBorder, const char *frameSpacing, const char *marginWidth,
                  const char *marginHeight, const char *scrolling, const char *height,
                  const char *width, int noResize) {
    (void)frameBorder;
    (void)frameSpacing;
    (void)height;
    (void)width;
    if (!composer) return RC_BAD_ARGUMENT;
    HTMLDocument *document = composer->document;
    if (!document->framesetStack) return 1;
    HTMLElement *element = Append(composer, HTMLElementType::Frame);
    if (!element) return RC_LOW_MEMORY;
    element->border = 1;
    HTMLFrameData &frame = element->frame;
    frame.beginFrameset = document->framesetStack->frameset;
    frame.scrolling = HTML_FrameScrolling(scrolling, 3);
    frame.resizable = noResize ? 0 : 1;
    if (!StoreTerminated(document, src, &frame.srcOffset, &frame.srcLength) ||
        !StoreTerminated(document, name, &frame.nameOffset, &frame.nameLength))
        return RC_LOW_MEMORY;
    if (marginHeight || marginWidth) {
        frame.attributes = DICT_NewSized(128, 7, 7);
        if (!frame.attributes) return RC_LOW_MEMORY;
        if ((marginHeight && DICT_Insert(frame.attributes, "MARGINHEIGHT", marginHeight, 0) != 0) ||
            (marginWidth && DICT_Insert(frame.attributes, "MARGINWIDTH", marginWidth, 0) != 0))
            return RC_LOW_MEMORY;
    }
    auto *slot = static_cast<HTMLObjectSlot *>(MEM_Calloc(1, sizeof(HTMLObjectSlot)));
    if (!slot) return RC_LOW_MEMORY;
    slot->document = document;
    slot->element = element;
    slot->url = Copy(src ? src : "");
    if (!slot->url) {
        MEM_Free(slot);
        return RC_LOW_MEMORY;
    }
    frame.slot = slot;
    HTML_AppendObjectSlot(composer, slot);
    return 1;
}

int HTML_AddInlineFrame(HTMLComposer *composer, const char *src, const char *name,
                        const char *frameBorder, const char *marginWidth, const char *marginHeight,
                        const char *scrolling, const char *height, const char *width,
                        const char *align, const char *hspace, const char *vspace) {
    (void)frameBorder;
    if (!composer) return RC_BAD_ARGUMENT;
    HTMLImageAttributes image = {};
    image.kind = HTML_TAG_IFRAME;
    image.align = align;
    image.source = src;
    image.height = height;
    image.width = width;
    image.hspace = hspace;
    image.vspace = vspace;
    image.id = name;
    int result = HTML_AddImage(composer, &image);
    if (result != 1) return result;
    HTMLElement *element = composer->current;
    element->image.scrolling = HTML_FrameScrolling(scrolling, 3);
    if (marginHeight && HTML_SetObjectParam(element, "MARGINHEIGHT", marginHeight) != 1)
        return RC_LOW_MEMORY;
    if (marginWidth && HTML_SetObjectParam(element, "MARGINWIDTH", marginWidth) != 1)
        return RC_LOW_MEMORY;
    return 1;
}

HTMLElement *HTML_LayoutFrameset(HTMLElement *element, const RECT *rect) {
    Pass pass = {true, false};
    return LayoutFrameset(element, rect, 0, &pass);
}

HTMLElement *HTML_LayoutFramesetAbove(HTMLElement *element, const RECT *rect, int32_t foot) {
    if (!element || !rect || element->type != HTMLElementType::BeginFrameset || foot <= 0)
        return HTML_LayoutFrameset(element, rect);
    Pass pass = {false, false};
    LayoutFrameset(element, rect, 0, &pass);
    RECT above = *rect;
    // The strip never takes more than half the area.
    if (pass.cut) above.bottom -= std::min<int32_t>(foot, (rect->bottom - rect->top) / 2);
    pass = {true, false};
    return LayoutFrameset(element, &above, 0, &pass);
}

void HTML_DragFrameBorder(HTMLElement *border, int32_t dx, int32_t dy) {
    if (!border || border->type != HTMLElementType::FrameBorder || !border->frameBorder.resizable)
        return;
    HTMLElement *frameset = border->frameBorder.beginFrameset;
    if (!frameset) return;
    bool columns = border->frameBorder.direction == 0;
    HTMLFrameSize *entries =
        columns ? frameset->frameset.columnEntries : frameset->frameset.rowEntries;
    int32_t count = EntryCount(columns ? frameset->frameset.columns : frameset->frameset.rows);
    int32_t index = border->frameBorder.index;
    int32_t amount = columns ? dx : dy;
    if (!entries || amount == 0 || !(index & 1) || index < 1 || index >= count - 1) return;
    entries[index - 1].size = ClampSize(int64_t{entries[index - 1].size} + amount);
    entries[index + 1].size = ClampSize(int64_t{entries[index + 1].size} - amount);
    RECT_Offset(&border->rect, dx, dy);
    RECT rect = frameset->rect;
    Pass pass = {true, false};
    LayoutFrameset(frameset, &rect, 0, &pass);
}

void HTML_FrameBorderLimits(const HTMLElement *border, RECT *out) {
    if (!out) return;
    if (!border) {
        *out = RECT{0, 0, 0, 0};
        return;
    }
    *out = border->rect;
    const HTMLElement *frameset = border->frameBorder.beginFrameset;
    if (border->type != HTMLElementType::FrameBorder || !frameset) return;
    bool columns = border->frameBorder.direction == 0;
    const HTMLFrameSize *entries =
        columns ? frameset->frameset.columnEntries : frameset->frameset.rowEntries;
    int32_t count = EntryCount(columns ? frameset->frameset.columns : frameset->frameset.rows);
    int32_t index = border->frameBorder.index;
    if (!entries || index < 1 || index >= count - 1) return;
    int32_t d = columns ? out->right - out->left : out->bottom - out->top;
    int32_t a = entries[index - 1].size;
    int32_t b = entries[index + 1].size;
    int32_t back = d < a ? a - d : a - 1 - d;
    int32_t on = d < b ? b - d : b - 1 - d;
    if (columns) {
        out->left -= back;
        out->right += on;
    } else {
        out->top -= back;
        out->bottom += on;
    }
}
