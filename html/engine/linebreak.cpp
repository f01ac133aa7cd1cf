// Line breaking: text runs broken at blanks, inline images and form
// controls, the vertical and horizontal alignment of a finished line, and
// the floating images that narrow the lines beside them.
//
// Text is measured from the font's width table where it has one, adding
// character widths as the scan goes, so a long paragraph costs what its
// lines hold, not its whole length once per line.
#include <cstring>

#include "html/engine/boxes.h"
#include "html/engine/element.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout.h"
#include "html/engine/table.h"
#include "include/api_system.h"
#include "runtime/mem.h"
#include "include/api_ids.h"

namespace {

const HTMLFontClass *ClassOf(const HTMLDocument *document, const HTMLElement *element) {
    const HTMLStyleSheet *sheet = document->styleSheet;
    if (!sheet || element->styleClass >= HTML_FONT_CLASS_COUNT) return nullptr;
    return sheet->classes[element->styleClass];
}

bool IsWrappingText(const HTMLDocument *document, const HTMLElement *element) {
    if (element->type != HTMLElementType::Text) return false;
    const HTMLFontClass *fontClass = ClassOf(document, element);
    return fontClass && fontClass->breakAtBlanks;
}

bool BreaksAtBlanks(const HTMLDocument *document, const HTMLElement *element) {
    const HTMLFontClass *fontClass = ClassOf(document, element);
    return fontClass && fontClass->breakAtBlanks;
}

bool IsFloat(const HTMLElement *element) {
    return element->type == HTMLElementType::Image &&
           (element->align == HTML_ALIGN_LEFT || element->align == HTML_ALIGN_RIGHT);
}

void MoveElement(HTMLElement *element, int32_t dx, int32_t dy) {
    RECT_Offset(&element->rect, dx, dy);
    // A Text's baseline goes with its top.
    if (element->type == HTMLElementType::Image) element->baseline += dy;
}

// While a cell's narrowest width is measured (in a box of no width, where
// every word would begin a line of its own), the first box of a list item
// stays on the line of its bullet or number: the width then holds the
// marker, the indent stop after it and that box, as the item is laid out
// once the cell has its width. Else a word wider than what is left beside
// a wide marker would drop below it in a cell given that narrowest width.
bool BesideListMarker(const HTMLLineState *state, const HTMLElement *element) {
    const HTMLLayoutContext *context = state->context;
    if (context->tablePass != 2 || element == context->lineFirst) return false;
    for (const HTMLElement *e = element->prev; e; e = e->prev) {
        switch (e->type) {
        case HTMLElementType::OpenListItem:
            return true;
        // What takes no room on the line.
        case HTMLElementType::Not:
        case HTMLElementType::ListItem:
        case HTMLElementType::BeginForm:
        case HTMLElementType::EndForm:
        case HTMLElementType::Hidden:
        case HTMLElementType::Void:
            if (e == context->lineFirst) return false;
            continue;
        // Anything else on the line before it.
        case HTMLElementType::Text:
        case HTMLElementType::Image:
        case HTMLElementType::VerticalTab:
        case HTMLElementType::HorizontalRule:
        case HTMLElementType::NewLine:
        case HTMLElementType::BeginList:
        case HTMLElementType::EndList:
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
        case HTMLElementType::FormMultiList:
        case HTMLElementType::Tab:
        case HTMLElementType::CloseListItem:
        case HTMLElementType::FormImage:
        case HTMLElementType::Bullet:
        case HTMLElementType::BeginCenter:
        case HTMLElementType::EndCenter:
        case HTMLElementType::BrClearLeft:
        case HTMLElementType::BrClearRight:
        case HTMLElementType::BrClearAll:
        case HTMLElementType::BeginTable:
        case HTMLElementType::EndTable:
        case HTMLElementType::BeginCell:
        case HTMLElementType::EndCell:
        case HTMLElementType::BeginRight:
        case HTMLElementType::EndRight:
        case HTMLElementType::BeginFrameset:
        case HTMLElementType::EndFrameset:
        case HTMLElementType::Frame:
        case HTMLElementType::FrameBorder:
        case HTMLElementType::EndObject:
        case HTMLElementType::LineBreak:
        case HTMLElementType::BeginSuperscript:
        case HTMLElementType::EndSuperscript:
        case HTMLElementType::BeginSubscript:
        case HTMLElementType::EndSubscript:
        case HTMLElementType::EndOfDocument:
            return false;
        }
        return false;
    }
    return false;
}

}  // namespace

// What is known of one long text: its whole width and its first and last
// blanks. An entry holds for the element's current piece of text in one
// font; a split changes the piece, so the entry no longer matches.
struct HTMLTextMemoEntry {
    const HTMLElement *element;
    const SystemFont *font;
    int32_t offset;
    int32_t length;
    int32_t width;            // -1 until measured
    int32_t firstBlank;       // position after it; -1 none, -2 not scanned
    int32_t firstBlankWidth;  // width up to firstBlank
    int32_t lastBlank;        // position after it; -1 none, -2 not scanned
};

namespace {

// A wrapped text run in progress: what it restores when the line breaks
// before it, and how far it got.
struct TextRun {
    HTMLElement *first;
    int32_t keptBottom;
    int32_t keptBaseline;
    int32_t keptNeedsAlign;
    int32_t countBefore;
    int32_t xBefore;
    bool forced;
    HTMLElement *withBlank;  // the last element placed whole that holds a blank
};

}  // namespace

// Where the line that every reflow redoes while a page arrives had got to
// when its text ran into the end of the data: the next reflow goes on from
// there instead of placing the line's text again. Kept only for a line
// that nothing moved after its elements were placed.
struct HTMLLineCheckpoint {
    int32_t taken;
    HTMLLayoutContext atLineStart;  // the context HTML_FormatLine began with
    int32_t startX;
    HTMLLayoutContext context;
    HTMLLineState state;
    TextRun run;
    HTMLElement *resumeAt;
    int32_t extentWidth;  // of the context and the line's boxes before resumeAt
    int32_t extentHeight;
};

enum { kMemoMinLength = 256 };

// An open-addressed table by element, for the long texts of the line that
// reflows start from; it grows with that line.
struct HTMLTextMemo {
    HTMLTextMemoEntry *entries;
    uint32_t capacity;  // a power of two, or 0
    uint32_t used;
    const HTMLElement *line;  // the first element of that line
    HTMLLineCheckpoint checkpoint;
    HTMLLayoutContext lineEntry;  // the context of the line being formatted, as it began
    int32_t lineEntryX;
    // The line this run went on with, where, and its extent there.
    const HTMLElement *resumedLine;
    HTMLElement *resumedFrom;
    int32_t resumedWidth;
    int32_t resumedHeight;
};

HTMLTextMemo *HTML_NewTextMemo(void) {
    return static_cast<HTMLTextMemo *>(MEM_Calloc(1, sizeof(HTMLTextMemo)));
}

void HTML_ClearTextMemo(HTMLTextMemo *memo) {
    if (!memo) return;
    if (memo->used) std::memset(memo->entries, 0, memo->capacity * sizeof(HTMLTextMemoEntry));
    memo->used = 0;
    memo->line = nullptr;
    memo->checkpoint.taken = 0;
}

void HTML_TextMemoStartLine(HTMLTextMemo *memo, const HTMLElement *first) {
    if (memo && memo->line != first) {
        HTML_ClearTextMemo(memo);
        memo->line = first;
    }
}

void HTML_FreeTextMemo(HTMLTextMemo *memo) {
    if (!memo) return;
    MEM_Free(memo->entries);
    MEM_Free(memo);
}

namespace {

uint32_t MemoSlot(const HTMLTextMemo *memo, const HTMLElement *element) {
    uint64_t key = reinterpret_cast<uintptr_t>(element) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(key >> 32) & (memo->capacity - 1);
}

// The slot of `element`, or the empty slot where it goes.
HTMLTextMemoEntry *MemoProbe(HTMLTextMemo *memo, const HTMLElement *element) {
    for (uint32_t i = MemoSlot(memo, element);; i = (i + 1) & (memo->capacity - 1)) {
        HTMLTextMemoEntry *entry = &memo->entries[i];
        if (!entry->element || entry->element == element) return entry;
    }
}

bool GrowMemo(HTMLTextMemo *memo) {
    uint32_t capacity = memo->capacity ? memo->capacity * 2 : 64;
    auto *entries =
        static_cast<HTMLTextMemoEntry *>(MEM_Calloc(capacity, sizeof(HTMLTextMemoEntry)));
    if (!entries) return false;
    HTMLTextMemoEntry *old = memo->entries;
    uint32_t oldCapacity = memo->capacity;
    memo->entries = entries;
    memo->capacity = capacity;
    for (uint32_t i = 0; i < oldCapacity; i++)
        if (old[i].element) *MemoProbe(memo, old[i].element) = old[i];
    MEM_Free(old);
    return true;
}

// The memo entry of a long text measured on screen, made empty when it
// held another piece of text; NULL when texts of this kind are cheap to
// measure or nothing is kept. The entry stays where it is only until the
// next call: that may grow the table and move every entry.
HTMLTextMemoEntry *MemoFor(HTMLLineState *state, const HTMLElement *element,
                           const SystemFont *font) {
    HTMLTextMemo *memo = state->context->textMemo;
    if (!memo || state->view->printContext || element->textLength < kMemoMinLength) return nullptr;
    if (2 * (memo->used + 1) > memo->capacity && !GrowMemo(memo)) return nullptr;
    HTMLTextMemoEntry *entry = MemoProbe(memo, element);
    if (!entry->element) memo->used++;
    if (entry->element != element || entry->font != font || entry->offset != element->textOffset ||
        entry->length != element->textLength) {
        *entry = {element, font, element->textOffset, element->textLength, -1, -2, 0, -2};
    }
    return entry;
}

// The entry MemoFor made for the element's current text in `font`, found
// again wherever the table has moved it since; NULL when it is gone.
HTMLTextMemoEntry *MemoFind(HTMLTextMemo *memo, const HTMLElement *element,
                            const SystemFont *font) {
    if (!memo || memo->capacity == 0) return nullptr;
    HTMLTextMemoEntry *entry = MemoProbe(memo, element);
    if (entry->element != element || entry->font != font || entry->offset != element->textOffset ||
        entry->length != element->textLength)
        return nullptr;
    return entry;
}

// Widths of an element's text, by prefix.
struct Measurer {
    HTMLLineState *state;
    HTMLElement *element;
    SystemFont *font;
    const unsigned char *text;
    int32_t length;
    const int16_t *table;  // per-character widths, or NULL
    int32_t fixed;         // fixed advance when there is no table
    bool additive;         // widths add up character by character
    bool memoized;         // the memo keeps an entry for this text

    Measurer(HTMLLineState *s, HTMLElement *e, SystemFont *f)
        : state(s),
          element(e),
          font(f),
          text(reinterpret_cast<const unsigned char *>(HTML_TextAt(s->document, e->textOffset))),
          length(e->textLength),
          table(nullptr),
          fixed(0),
          additive(false),
          memoized(MemoFor(s, e, f) != nullptr) {
        if (font && !s->view->printContext) {
            if (font->widths) {
                table = font->widths;
                additive = true;
            } else if (font->fixed_width > 0) {
                fixed = font->fixed_width;
                additive = true;
            }
        }
    }

    // The memo entry, looked up at each use: another measurer made while
    // this one lives (a break inside the text, a step back to an earlier
    // blank) may grow the table and move the entries.
    HTMLTextMemoEntry *Memo() const {
        return memoized ? MemoFind(state->context->textMemo, element, font) : nullptr;
    }

    int32_t Char(unsigned char c) const { return table ? table[c] : fixed; }

    int32_t Prefix(int32_t n) const {
        if (!additive) return HTML_LayoutTextWidth(state, element, font, 0, n);
        int32_t width = 0;
        for (int32_t i = 0; i < n; i++) width += Char(text[i]);
        return width;
    }

    int32_t Whole() const {
        HTMLTextMemoEntry *memo = Memo();
        if (memo && memo->width >= 0) return memo->width;
        int32_t width = Prefix(length);
        if (memo) memo->width = width;
        return width;
    }

    bool HasBlank() const {
        HTMLTextMemoEntry *memo = Memo();
        if (memo && memo->firstBlank != -2) return memo->firstBlank >= 0;
        const void *blank = std::memchr(text, ' ', static_cast<size_t>(length));
        if (memo && !blank) memo->firstBlank = -1;
        return blank != nullptr;
    }

    // Position after the last blank, -1 when there is none.
    int32_t LastBlank() const {
        HTMLTextMemoEntry *memo = Memo();
        if (memo && memo->lastBlank != -2) return memo->lastBlank;
        int32_t at = -1;
        for (int32_t i = length - 1; i >= 0; i--) {
            if (text[i] == ' ') {
                at = i + 1;
                break;
            }
        }
        if (memo) memo->lastBlank = at;
        return at;
    }

    // The whole text's width when it fits in `room`; false as soon as it
    // cannot.
    bool Fits(int32_t room, int32_t *width) const {
        HTMLTextMemoEntry *memo = Memo();
        if (memo && memo->width >= 0) {
            *width = memo->width;
            return *width <= room;
        }
        if (!additive) {
            // Text measured as a whole (the printer kerns pairs): a prefix
            // up to a blank that is already too wide settles it, so a long
            // paragraph is not measured whole for every line.
            for (int32_t i = 0; i < length; i++)
                if (text[i] == ' ' && Prefix(i + 1) > room) return false;
            *width = Whole();
            return *width <= room;
        }
        int32_t sum = 0;
        for (int32_t i = 0; i < length; i++) {
            sum += Char(text[i]);
            if (sum > room) return false;
        }
        *width = sum;
        if (memo) memo->width = sum;
        return true;
    }
};

void PlaceText(HTMLLineState *state, HTMLElement *element, SystemFont *font, int32_t width) {
    HTMLLayoutContext *context = state->context;
    element->rect.left = state->x;
    element->rect.right = state->x + width;
    element->rect.top = context->lineTop;
    element->rect.bottom = context->lineTop + HTML_LayoutTextHeight(state, element, font);
    HTML_SetTextBaseline(element, font || state->view->printContext
                                      ? context->lineTop + HTML_LayoutAscent(state, element, font)
                                      : context->lineBottom);
    state->x = HTML_BoundCoordinate(state->x + width);
    state->measured = 1;
    state->count++;
    HTML_AccountElement(state, element);
}

int32_t Scaled(int32_t points, int32_t resolution) { return points * resolution / 72; }

// Calls `visit` for the elements of the current line that alignment moves,
// passing over the insides of tables (their layout placed them).
// Where a walk over a line's boxes goes after `element`: past the content
// of an OBJECT shown as an object, else to the next element.
HTMLElement *NextBox(HTMLElement *element, HTMLElement *last) {
    if (element->type != HTMLElementType::Image || !element->image.endObject) return element->next;
    // Stay inside the line even if the object's end lies beyond it.
    for (HTMLElement *e = element->next; e; e = e->next) {
        if (e == element->image.endObject) return e;
        if (e == last) return e;
    }
    return nullptr;
}

// Calls `visit` for the elements of the current line that alignment moves,
// passing over the insides of tables (their layout placed them) and the
// content of objects.
template <class Visit>
void ForLineBoxes(HTMLLayoutContext *context, Visit visit) {
    HTMLElement *last = context->lineLast;
    for (HTMLElement *element = context->lineFirst; element;) {
        // A table that ends inside the line was placed by table layout; one
        // that goes on past the line's end has its elements in this line.
        bool skip = false;
        if (element->type == HTMLElementType::BeginTable && element->table.endTable &&
            element != last) {
            skip = true;
            for (HTMLElement *e = element; e != element->table.endTable; e = e->next) {
                if (!e || e == last) {
                    skip = false;
                    break;
                }
            }
        }
        if (skip) element = element->table.endTable;
        else visit(element);
        if (element == last) break;
        element = NextBox(element, last);
    }
}

}  // namespace

int32_t HTML_LayoutTextWidth(HTMLLineState *state, HTMLElement *element, SystemFont *font,
                             int32_t offset, int32_t n) {
    const char *text = HTML_TextAt(state->document, element->textOffset + offset);
    if (state->view->printContext && HTML_LayoutHooks.printTextExtent) {
        TextExtent extent = {0, 0};
        HTML_LayoutHooks.printTextExtent(state->view, element, text, n, &extent);
        return extent.width;
    }
    return HTML_FontTextWidth(font, text, n);
}

int32_t HTML_LayoutWholeTextWidth(HTMLLineState *state, HTMLElement *element, SystemFont *font) {
    HTMLTextMemoEntry *memo = MemoFor(state, element, font);
    if (memo && memo->width >= 0) return memo->width;
    int32_t width = HTML_LayoutTextWidth(state, element, font, 0, element->textLength);
    if (memo) memo->width = width;
    return width;
}

int32_t HTML_LayoutTextHeight(HTMLLineState *state, HTMLElement *element, SystemFont *font) {
    if (state->view->printContext && HTML_LayoutHooks.printTextExtent) {
        TextExtent extent = {0, 0};
        HTML_LayoutHooks.printTextExtent(state->view, element, "", 0, &extent);
        return extent.height;
    }
    return font ? font->height : 0;
}

int32_t HTML_LayoutAscent(HTMLLineState *state, HTMLElement *element, SystemFont *font) {
    if (state->view->printContext && HTML_LayoutHooks.printAscent)
        return HTML_LayoutHooks.printAscent(state->view, element);
    return HTML_FontAscent(font);
}

int HTML_SplitTextElement(HTMLDocument *document, HTMLElement *element, int32_t position) {
    if (!element || position >= element->textLength || position <= 0) return 0;
    HTMLElement *copy = HTML_InsertCopyAfter(document->elements, element);
    if (!copy) return RC_LOW_MEMORY;
    element->textLength = static_cast<uint16_t>(position);
    copy->textOffset += position;
    copy->textLength = static_cast<uint16_t>(copy->textLength - position);
    copy->flags |= HTML_FLAG_CONTINUATION;
    return 1;
}

int HTML_BreakText(HTMLLineState *state, HTMLElement *element, SystemFont *font, int32_t x,
                   int32_t *width, int32_t *position, int forced) {
    Measurer measure(state, element, font);
    int32_t room = state->context->rightEdge - x;
    int32_t firstPosition = -1, firstWidth = 0, fitPosition = -1, fitWidth = 0;
    HTMLTextMemoEntry *memo = measure.Memo();
    if (memo && memo->firstBlank == -1) {
        // Known to hold no blank: nothing to break at.
    } else if (memo && memo->firstBlank >= 0 && (forced || memo->firstBlankWidth > room)) {
        // The first blank settles it: the break is there, or nothing fits.
        firstPosition = memo->firstBlank;
        firstWidth = memo->firstBlankWidth;
    } else if (measure.additive) {
        int32_t sum = 0, i = 0;
        for (; i < measure.length; i++) {
            sum += measure.Char(measure.text[i]);
            if (measure.text[i] == ' ') {
                if (firstPosition < 0) {
                    firstPosition = i + 1;
                    firstWidth = sum;
                }
                if (sum > room) break;
                fitPosition = i + 1;
                fitWidth = sum;
            } else if (sum > room && firstPosition >= 0) {
                break;
            }
        }
        if (memo) {
            if (firstPosition >= 0) {
                memo->firstBlank = firstPosition;
                memo->firstBlankWidth = firstWidth;
            } else if (i == measure.length) {
                memo->firstBlank = -1;
                memo->width = sum;
            }
        }
    } else {
        for (int32_t i = 0; i < measure.length; i++) {
            if (measure.text[i] != ' ') continue;
            int32_t sum = measure.Prefix(i + 1);
            if (firstPosition < 0) {
                firstPosition = i + 1;
                firstWidth = sum;
            }
            if (sum > room) break;
            fitPosition = i + 1;
            fitWidth = sum;
        }
        if (memo && firstPosition < 0) memo->firstBlank = -1;
    }

    int32_t at = -1, atWidth = 0;
    if (forced && firstPosition >= 0) {
        at = firstPosition;
        atWidth = firstWidth;
    } else if (!forced && fitPosition >= 0) {
        at = fitPosition;
        atWidth = fitWidth;
    }
    if (at >= 0 && HTML_SplitTextElement(state->document, element, at) >= 0) {
        *width = atWidth;
        *position = at;
        return 1;
    }
    *width = firstWidth;
    *position = firstPosition;
    return 0;
}

namespace {
void ContinueTextRun(HTMLLineState *state, TextRun *run, HTMLElement *element);
}  // namespace

void HTML_FormatTextRun(HTMLLineState *state, HTMLElement *first) {
    HTMLLayoutContext *context = state->context;
    TextRun run = {first,
                   context->lineBottom,
                   context->baseline,
                   state->needsAlign,
                   state->count,
                   state->x,
                   false,
                   nullptr};
    ContinueTextRun(state, &run, first);
}

void HTML_NoteLineStart(HTMLLayoutContext *context, int32_t startX) {
    HTMLTextMemo *memo = context->textMemo;
    if (memo) {
        memo->lineEntry = *context;
        memo->lineEntryX = startX;
        memo->resumedLine = nullptr;
    }
}

HTMLElement *HTML_LineExtentFrom(HTMLLayoutContext *context) {
    HTMLTextMemo *memo = context->textMemo;
    // A line that ended before the point (its text broke at an earlier
    // blank) lost boxes that were counted there. The document order grows
    // along the list, a split copy keeping that of the text it came from.
    if (!memo || !memo->resumedLine || memo->resumedLine != context->lineFirst ||
        !context->lineLast ||
        HTML_DocumentOrder(context->lineLast) < HTML_DocumentOrder(memo->resumedFrom))
        return context->lineFirst;
    if (memo->resumedWidth > context->extentWidth) context->extentWidth = memo->resumedWidth;
    if (memo->resumedHeight > context->extentHeight) context->extentHeight = memo->resumedHeight;
    return memo->resumedFrom;
}

const HTMLElement *HTML_CheckpointElement(HTMLLayoutContext *context) {
    HTMLTextMemo *memo = context->textMemo;
    if (!memo || !memo->checkpoint.taken ||
        memo->checkpoint.context.lineFirst != context->lineFirst)
        return nullptr;
    return memo->checkpoint.resumeAt;
}

void HTML_NoteCheckpointExtent(HTMLLayoutContext *context, int32_t width, int32_t height) {
    HTMLTextMemo *memo = context->textMemo;
    if (memo) {
        memo->checkpoint.extentWidth = width;
        memo->checkpoint.extentHeight = height;
    }
}

namespace {

// The words of a context that decide how a line is formatted.
bool SameLineStart(const HTMLLayoutContext &a, const HTMLLayoutContext &b) {
    if (!HTML_SameLineStartState(a, b) || a.lineFirst != b.lineFirst ||
        a.floatCount != b.floatCount || a.tablePass != b.tablePass ||
        a.leftFloatCount != b.leftFloatCount || a.rightFloatCount != b.rightFloatCount)
        return false;
    for (int32_t i = 0; i < a.leftFloatCount && i < HTML_MAX_FLOATS; i++)
        if (std::memcmp(&a.leftFloats[i], &b.leftFloats[i], sizeof a.leftFloats[i]) != 0)
            return false;
    for (int32_t i = 0; i < a.rightFloatCount && i < HTML_MAX_FLOATS; i++)
        if (std::memcmp(&a.rightFloats[i], &b.rightFloats[i], sizeof a.rightFloats[i]) != 0)
            return false;
    return true;
}

void TakeCheckpoint(HTMLLineState *state, const TextRun *run, HTMLElement *resumeAt) {
    HTMLTextMemo *memo = state->context->textMemo;
    if (!memo || state->tableOpen || state->context->tablePass || state->view->printContext) return;
    HTMLLineCheckpoint &checkpoint = memo->checkpoint;
    checkpoint.taken = 1;
    checkpoint.atLineStart = memo->lineEntry;
    checkpoint.startX = memo->lineEntryX;
    checkpoint.context = *state->context;
    checkpoint.state = *state;
    checkpoint.run = *run;
    checkpoint.resumeAt = resumeAt;
}

}  // namespace

void HTML_KeepLineCheckpoint(HTMLLayoutContext *context, const HTMLElement *lineFirst, int keep) {
    HTMLTextMemo *memo = context->textMemo;
    if (memo && (!keep || memo->checkpoint.atLineStart.lineFirst != lineFirst))
        memo->checkpoint.taken = 0;
}

HTMLElement *HTML_ResumeLine(HTMLLineState *state, int32_t startX) {
    HTMLLayoutContext *context = state->context;
    HTMLTextMemo *memo = context->textMemo;
    if (!memo || !memo->checkpoint.taken) return nullptr;
    HTMLLineCheckpoint &checkpoint = memo->checkpoint;
    checkpoint.taken = 0;
    if (checkpoint.startX != startX || !SameLineStart(checkpoint.atLineStart, *context) ||
        state->view->printContext)
        return nullptr;
    // The context as the checkpoint left it, with this run's bookkeeping.
    HTMLLayoutContext now = *context;
    *context = checkpoint.context;
    context->reserved = now.reserved;
    context->savedLastLine = now.savedLastLine;
    context->generation = now.generation;
    context->extentWidth = now.extentWidth;
    context->extentHeight = now.extentHeight;
    context->visitedCursor = now.visitedCursor;
    context->textMemo = now.textMemo;
    context->lineStarts = now.lineStarts;
    HTMLLayoutView *view = state->view;
    HTMLDocument *document = state->document;
    *state = checkpoint.state;
    state->view = view;
    state->document = document;
    state->context = context;
    memo->resumedLine = context->lineFirst;
    memo->resumedFrom = checkpoint.resumeAt;
    memo->resumedWidth = checkpoint.extentWidth;
    memo->resumedHeight = checkpoint.extentHeight;
    TextRun run = checkpoint.run;
    ContinueTextRun(state, &run, checkpoint.resumeAt);
    return run.first;
}

namespace {

void ContinueTextRun(HTMLLineState *state, TextRun *run, HTMLElement *element) {
    HTMLLayoutContext *context = state->context;
    HTMLDocument *document = state->document;
    HTMLElement *const first = run->first;
    const int32_t countBefore = run->countBefore;
    // The line may break before the run when it held something before it.
    const bool mayBreakBefore = countBefore > 0 && !BesideListMarker(state, first);
    auto restore = [&]() {
        context->lineBottom = run->keptBottom;
        context->baseline = run->keptBaseline;
        state->needsAlign = run->keptNeedsAlign;
        state->count = countBefore;
        state->x = run->xBefore;
    };
    auto endAt = [&](HTMLElement *element) {
        context->lineLast = element;
        state->ends = 1;
    };

    bool &forced = run->forced;
    HTMLElement *&withBlank = run->withBlank;
    while (element && IsWrappingText(document, element)) {
        if (element != first) {
            context->previous = context->lineLast;
            context->lineLast = element;
        }
        SystemFont *font = HTML_ElementFont(document, element);
        Measurer measure(state, element, font);

        int32_t width = 0;
        if (measure.Fits(context->rightEdge - state->x, &width)) {
            PlaceText(state, element, font, width);
            if (measure.HasBlank()) withBlank = element;
            element = element->next;
            continue;
        }

        int32_t position = -1;
        if (HTML_BreakText(state, element, font, state->x, &width, &position, forced)) {
            PlaceText(state, element, font, width);
            endAt(element);
            return;
        }

        // Go back to the last blank of the text already on the line: the
        // nearest earlier element of the run that holds one.
        if (element != first && withBlank) {
            HTMLElement *back = withBlank;
            SystemFont *backFont = HTML_ElementFont(document, back);
            int32_t blank = Measurer(state, back, backFont).LastBlank();
            if (HTML_SplitTextElement(document, back, blank) >= 0) {
                Measurer kept(state, back, backFont);
                back->rect.right = back->rect.left + kept.Prefix(blank);
                restore();
                for (HTMLElement *placed = first;; placed = placed->next) {
                    state->count++;
                    HTML_AccountElement(state, placed);
                    if (placed == back) break;
                }
                state->x = back->rect.right;
                endAt(back);
                return;
            }
        }

        if (mayBreakBefore) {
            restore();
            HTML_BreakBefore(state, first);
            return;
        }

        if (position >= 0 && !forced) {
            if (HTML_SplitTextElement(document, element, position) >= 0) {
                PlaceText(state, element, font, width);
                endAt(element);
                return;
            }
        }

        // A word wider than the line: it overflows, and the text after it
        // breaks at its first blank.
        forced = true;
        PlaceText(state, element, font, measure.Whole());
        if (measure.HasBlank()) withBlank = element;
        element = element->next;
    }

    if (element && element->type == HTMLElementType::EndOfDocument && !element->next)
        TakeCheckpoint(state, run, element);
    if (forced && mayBreakBefore) {
        restore();
        HTML_BreakBefore(state, first);
        return;
    }
    state->jumpTarget = element;
    state->jump = 1;
}

}  // namespace

void HTML_FormatImage(HTMLLineState *state, HTMLElement *element) {
    HTMLLayoutContext *context = state->context;
    HTMLDocument *document = state->document;
    const HTMLStyleSheet *sheet = document->styleSheet;
    HTMLImageBoxSize size = {0, 0};

    if (IsFloat(element)) {
        context->floatCount++;
        if (context->tablePass && element->align == HTML_ALIGN_RIGHT &&
            HTML_ImageSize(document, context, state->view, element, &size)) {
            int32_t width = size.width + 2 * Scaled(element->border, sheet->xResolution);
            int32_t height = size.height + 2 * Scaled(element->border, sheet->yResolution);
            element->rect = {state->x, state->x + width, context->lineTop,
                             context->lineTop + height};
            element->baseline = element->rect.bottom;
        }
        if (state->count == 0) state->ends = 1;
        return;
    }

    if (!HTML_ImageSize(document, context, state->view, element, &size)) {
        state->ends = 1;
        state->view->layoutStopped = 1;
        return;
    }
    int32_t width = size.width + 2 * Scaled(element->border, sheet->xResolution);
    int32_t height = size.height + 2 * Scaled(element->border, sheet->yResolution);
    int32_t hspace = Scaled(element->image.hspace, sheet->xResolution);
    int32_t vspace = Scaled(element->image.vspace, sheet->yResolution);
    if (state->count > 0 && BreaksAtBlanks(document, element) &&
        state->x + width + 2 * hspace > context->rightEdge && !BesideListMarker(state, element)) {
        HTML_BreakBefore(state, element);
        return;
    }
    element->rect.left = state->x + hspace;
    element->rect.right = element->rect.left + width;
    element->rect.top = context->lineTop + vspace;
    element->rect.bottom = element->rect.top + height;
    element->baseline = element->rect.bottom;
    state->x = HTML_BoundCoordinate(element->rect.right + hspace);
    if (context->lineBottom < element->rect.bottom + vspace)
        context->lineBottom = element->rect.bottom + vspace;
    state->needsAlign = 1;
    state->count++;
}

void HTML_FormatControl(HTMLLineState *state, HTMLElement *element, int32_t gap, int32_t margin,
                        uint8_t align) {
    HTMLLayoutContext *context = state->context;
    const HTMLStyleSheet *sheet = state->document->styleSheet;
    element->align = align;
    RECT box = {0, 0, 0, 0};
    if (!HTML_LayoutHooks.formWidgetRect ||
        !HTML_LayoutHooks.formWidgetRect(state->view, element, &box))
        box = RECT{0, 0, 0, 0};
    int32_t width = Scaled(box.right - box.left, sheet->xResolution);
    int32_t height = Scaled(box.bottom - box.top, sheet->yResolution);
    // The widget's box holds its label in the screen's font; the paper sets
    // the label in the print font, which may be larger.
    if (state->view->printContext && HTML_LayoutHooks.printControlSize)
        HTML_LayoutHooks.printControlSize(state->view, element, &width, &height);
    if (state->count > 0 && BreaksAtBlanks(state->document, element) &&
        state->x + width > context->rightEdge && !BesideListMarker(state, element)) {
        HTML_BreakBefore(state, element);
        return;
    }
    element->rect.left = state->x + margin;
    element->rect.right = element->rect.left + width;
    element->rect.top = context->lineTop;
    element->rect.bottom = context->lineTop + height;
    state->x = HTML_BoundCoordinate(element->rect.right + gap);
    if (context->lineBottom < element->rect.bottom) context->lineBottom = element->rect.bottom;
    state->needsAlign = 1;
    state->count++;
}

void HTML_AlignLineVertically(HTMLDocument *document, HTMLLayoutContext *context) {
    const HTMLStyleSheet *sheet = document->styleSheet;
    auto vspaceOf = [&](const HTMLElement *element) {
        return element->type == HTMLElementType::Image
                   ? Scaled(element->image.vspace, sheet->yResolution)
                   : 0;
    };
    auto takesPart = [](const HTMLElement *element) {
        return HTML_KindIs(element->type, HTMLKind::Aligned) && !IsFloat(element);
    };

    // Text sits on the common baseline; the rest is measured.
    bool hasText = false;
    int32_t top = 0, bottom = 0, tallest = 0;
    ForLineBoxes(context, [&](HTMLElement *element) {
        if (!takesPart(element)) return;
        if (element->type == HTMLElementType::Text) {
            if (context->baseline >= 0)
                MoveElement(element, 0, context->baseline - HTML_Baseline(element));
            if (!hasText || element->rect.top < top) top = element->rect.top;
            if (!hasText || element->rect.bottom > bottom) bottom = element->rect.bottom;
            hasText = true;
            return;
        }
        int32_t height = element->rect.bottom - element->rect.top + 2 * vspaceOf(element);
        if (height > tallest) tallest = height;
    });
    if (!hasText) {
        top = context->lineTop;
        bottom = top + tallest;
    }

    // Boxes take their places against the text.
    int32_t extentTop = top, extentBottom = bottom;
    ForLineBoxes(context, [&](HTMLElement *element) {
        if (!takesPart(element) || element->type == HTMLElementType::Text) return;
        int32_t v = vspaceOf(element);
        int32_t gap = HTML_IsFormControl(element->type) ? sheet->controlGap : 0;
        switch (element->align) {
        case HTML_ALIGN_MIDDLE:
            MoveElement(element, 0,
                        ((top + bottom) - (element->rect.top + element->rect.bottom)) / 2);
            break;
        case HTML_ALIGN_TOP:
            MoveElement(element, 0, top + v - element->rect.top);
            break;
        case HTML_ALIGN_BOTTOM:
            MoveElement(element, 0, bottom - v - element->rect.bottom);
            break;
        default:
            break;
        }
        int32_t above = element->align == HTML_ALIGN_TOP ? v : gap + v;
        if (element->rect.top - above < extentTop) extentTop = element->rect.top - above;
        if (element->rect.bottom + gap + v > extentBottom)
            extentBottom = element->rect.bottom + gap + v;
    });

    int32_t shift = context->lineTop - extentTop;
    if (shift != 0)
        ForLineBoxes(context, [&](HTMLElement *element) {
            if (takesPart(element)) MoveElement(element, 0, shift);
        });
    context->lineBottom = extentBottom + shift + context->extraSpace;
}

void HTML_AlignLineHorizontally(HTMLDocument *document, HTMLLayoutContext *context, int mode) {
    auto measured = [](const HTMLElement *element) {
        return HTML_KindIs(element->type, HTMLKind::Measured) && !IsFloat(element);
    };
    bool any = false;
    int32_t left = 0, right = 0;
    HTMLElement *last = context->lineLast;
    for (HTMLElement *element = context->lineFirst; element; element = NextBox(element, last)) {
        if (measured(element)) {
            if (!any || element->rect.left < left) left = element->rect.left;
            if (!any || element->rect.right > right) right = element->rect.right;
            any = true;
        }
        if (element == context->lineLast) break;
    }
    if (!any) return;
    int32_t free = (context->rightEdge - context->leftEdge) - (right - left);
    int32_t shift = mode == 1 ? free / 2 : free;
    if (shift <= 0) return;
    for (HTMLElement *element = context->lineFirst; element; element = NextBox(element, last)) {
        HTMLElementType type = element->type;
        if (measured(element) || HTML_KindIs(type, HTMLKind::TablePart))
            RECT_Offset(&element->rect, shift, 0);
        if (type == HTMLElementType::BeginTable) {
            int32_t index = element->table.tableIndex;
            if (index >= 0 && index < document->tables.count) {
                auto *table = static_cast<HTMLTable *>(document->tables.items[index]);
                for (int32_t i = 0; table && i < table->columnEdges.count; i++)
                    table->columnEdges.values[i] += shift;
            }
        }
        if (element == context->lineLast) break;
    }
}

int HTML_PlaceFloats(HTMLDocument *document, HTMLLayoutContext *context, HTMLLayoutView *view) {
    const HTMLStyleSheet *sheet = document->styleSheet;
    int result = 1;
    ForLineBoxes(context, [&](HTMLElement *element) {
        if (result == 0 || !IsFloat(element)) return;
        HTMLImageBoxSize size = {0, 0};
        if (!HTML_ImageSize(document, context, view, element, &size)) {
            view->layoutStopped = 1;
            result = 0;
            return;
        }
        int32_t width = size.width + 2 * Scaled(element->border, sheet->xResolution);
        int32_t height = size.height + 2 * Scaled(element->border, sheet->yResolution);
        int32_t hspace = Scaled(element->image.hspace, sheet->xResolution);
        int32_t vspace = Scaled(element->image.vspace, sheet->yResolution);
        bool left = element->align == HTML_ALIGN_LEFT || context->tablePass;
        RECT &rect = element->rect;
        rect.top = context->lineTop + vspace;
        rect.bottom = rect.top + height;
        element->baseline = rect.bottom;
        if (left) {
            rect.left = context->leftEdge + context->indentLevel * sheet->indentStep + hspace;
            rect.right = rect.left + width;
            if (context->leftFloatCount < HTML_MAX_FLOATS) {
                context->leftFloats[context->leftFloatCount++] = {
                    context->leftEdge, rect.right + hspace, rect.bottom + vspace, 4};
                context->leftEdge = rect.right + hspace;
            }
        } else {
            rect.right = context->rightEdge - hspace;
            rect.left = rect.right - width;
            if (context->rightFloatCount < HTML_MAX_FLOATS) {
                int32_t edge = context->rightEdge - (2 * hspace + width);
                context->rightFloats[context->rightFloatCount++] = {context->rightEdge, edge,
                                                                    rect.bottom + vspace, 5};
                context->rightEdge = edge;
            }
        }
    });
    return result;
}

namespace {

void PopAllFloats(HTMLLayoutContext *context, bool right) {
    int32_t &count = right ? context->rightFloatCount : context->leftFloatCount;
    HTMLFloatEdge *stack = right ? context->rightFloats : context->leftFloats;
    while (count > 0) {
        const HTMLFloatEdge &edge = stack[--count];
        (right ? context->rightEdge : context->leftEdge) = edge.before;
        if (edge.bottom > context->lineTop) context->lineTop = edge.bottom;
    }
}

}  // namespace

void HTML_BeginLine(HTMLLayoutContext *context, HTMLElement *first) {
    context->lineFirst = first;
    if (context->clear & 1) PopAllFloats(context, false);
    if (context->clear & 2) PopAllFloats(context, true);
    HTML_PopFloats(context);
    context->clear = 0;
    context->floatCount = 0;
}

void HTML_PopFloats(HTMLLayoutContext *context) {
    while (context->leftFloatCount > 0 &&
           context->leftFloats[context->leftFloatCount - 1].bottom < context->lineTop)
        context->leftEdge = context->leftFloats[--context->leftFloatCount].before;
    while (context->rightFloatCount > 0 &&
           context->rightFloats[context->rightFloatCount - 1].bottom < context->lineTop)
        context->rightEdge = context->rightFloats[--context->rightFloatCount].before;
}
