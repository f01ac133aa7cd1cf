// Line layout: the reflow driver, the line formatter with its element
// dispatch, visited links and rewind.
#include "html/engine/layout.h"

#include <cstring>
#include <string>

#include "html/engine/boxes.h"
#include "html/engine/element.h"
#include "html/engine/fontcache.h"
#include "html/engine/table.h"
#include "html/engine/tablelayout.h"
#include "runtime/mem.h"
#include "runtime/url.h"
#include "include/api_ids.h"

HTMLLayoutHooks HTML_LayoutHooks = {};

int HTML_GrowLineTable(HTMLDocument *document) {
    if (document->lineCount < document->lineCapacity) return 1;
    if (document->lineCapacity > INT32_MAX / 2) return 0;
    const int32_t capacity = document->lineCapacity ? document->lineCapacity * 2 : 20;
    auto *lines = static_cast<HTMLLine *>(
        MEM_GrowBlock(document->lines, size_t(document->lineCapacity) * sizeof(HTMLLine),
                      size_t(capacity) * sizeof(HTMLLine)));
    if (!lines) return 0;
    document->lines = lines;
    document->lineCapacity = capacity;
    return 1;
}
uint8_t HTML_LayoutGeneration = 0;

namespace {

enum { HREF_BUFFER = 1024, LINE_START_STEP = 16 };

const HTMLFontClass *ClassOf(const HTMLDocument *document, const HTMLElement *element) {
    const HTMLStyleSheet *sheet = document->styleSheet;
    if (!sheet || element->styleClass >= HTML_FONT_CLASS_COUNT) return nullptr;
    return sheet->classes[element->styleClass];
}

// Asks the host about the links from `from` on (up to `stop`, excluded)
// and answers the last element asked about.
// With `within`, only links whose text holds it are looked up.
HTMLElement *MarkLinks(HTMLLayoutView *view, HTMLDocument *document, HTMLElement *from,
                       HTMLElement *stop, int *marked = nullptr, const char *within = nullptr) {
    HTMLElement *last = nullptr;
    char url[HREF_BUFFER];
    for (HTMLElement *element = from; element && element != stop; element = element->next) {
        last = element;
        uint32_t flags = element->flags;
        if (!(flags & HTML_FLAG_LINK) ||
            (flags & (HTML_FLAG_VISITED | HTML_FLAG_ISMAP | HTML_FLAG_USEMAP)))
            continue;
        // A link longer than the buffer is not looked up: a cut URL would
        // answer for another document.
        if (element->hrefLength >= HREF_BUFFER) continue;
        std::memcpy(url, HTML_TextAt(document, element->hrefOffset), element->hrefLength);
        url[element->hrefLength] = '\0';
        if (within && !strstr(url, within)) continue;
        if (HTML_LayoutHooks.isVisited(view, url)) {
            element->flags |= HTML_FLAG_VISITED;
            if (marked) ++*marked;
        }
    }
    return last;
}

// The largest right and bottom over a line's elements.
// The extent so far is also told at `mark`, as the walk reaches it.
void ExtendOverLine(HTMLElement *first, HTMLElement *last, int32_t *width, int32_t *height,
                    const HTMLElement *mark = nullptr, int32_t *markWidth = nullptr,
                    int32_t *markHeight = nullptr) {
    for (HTMLElement *element = first; element;) {
        if (element == mark) {
            *markWidth = *width;
            *markHeight = *height;
        }
        if (element->rect.right > *width) *width = element->rect.right;
        if (element->rect.bottom > *height) *height = element->rect.bottom;
        if (element == last) break;
        // A frameset's panes lie in its rectangle, the page's extent: its
        // thousands of elements are not walked at every run.
        if (element->type == HTMLElementType::BeginFrameset && !mark) {
            element = last;
            continue;
        }
        // The content of an object shown as an object has no place.
        HTMLElement *next = element->next;
        if (element->type == HTMLElementType::Image && element->image.endObject) {
            for (HTMLElement *e = next; e; e = e->next) {
                if (e == element->image.endObject || e == last) {
                    next = e;
                    break;
                }
            }
        }
        element = next;
    }
}

void NormaliseSelectionPoint(HTMLTextPosition *point) {
    while (point->element && point->element->type == HTMLElementType::Text &&
           point->index > point->element->textLength) {
        HTMLElement *next = point->element->next;
        while (next && next->type != HTMLElementType::Text) next = next->next;
        if (!next) break;
        point->index -= point->element->textLength;
        point->element = next;
    }
}

void NextStop(HTMLLineState *state, int32_t step) {
    if (step <= 0) return;
    state->x = HTML_BoundCoordinate(state->lineStartX +
                                    ((state->x - state->lineStartX) / step + 1) * step);
}

void FormatRule(HTMLLineState *state, HTMLElement *element, const HTMLStyleSheet *sheet) {
    HTMLLayoutContext *context = state->context;
    int32_t size = element->rule.size * sheet->yResolution / 72;
    int32_t least = sheet->lineSpace > size ? sheet->lineSpace : size;
    element->rect.top = context->lineTop;
    if (context->lineBottom < context->lineTop + least)
        context->lineBottom = context->lineTop + least;
    element->rect.bottom = context->lineBottom;
    element->rect.left = state->x;
    if (context->tablePass == 0) element->rect.right = context->rightEdge - 1;
    else if (element->flags & HTML_FLAG_RULE_PIXELS)
        element->rect.right = state->x + element->rule.width * sheet->xResolution / 72;
    else element->rect.right = state->x + 1;
    state->x = HTML_BoundCoordinate(element->rect.right);
    state->count++;
}

void FormatBullet(HTMLLineState *state, HTMLElement *element) {
    HTMLLayoutContext *context = state->context;
    SystemFont *font = HTML_ElementFont(state->document, element);
    int32_t height = HTML_LayoutTextHeight(state, element, font);
    element->rect.left = state->x;
    element->rect.right = state->x + height;
    element->rect.top = context->lineTop;
    element->rect.bottom = context->lineTop + height;
    state->x = HTML_BoundCoordinate(state->x + height);
    element->align = HTML_ALIGN_MIDDLE;
    element->level = static_cast<int16_t>(context->indentLevel);
    state->count++;
    // Centred against the text of its line.
    state->needsAlign = 1;
    HTML_AccountElement(state, element);
}

void FormatUnwrappedText(HTMLLineState *state, HTMLElement *element) {
    SystemFont *font = HTML_ElementFont(state->document, element);
    int32_t width = HTML_LayoutWholeTextWidth(state, element, font);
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

// A line-ending element on an empty line, or a break before it.
int BreakIfNotEmpty(HTMLLineState *state, HTMLElement *element) {
    if (state->count == 0) return 0;
    HTML_BreakBefore(state, element);
    return 1;
}

void Dispatch(HTMLLineState *state, HTMLElement *element) {
    HTMLLayoutContext *context = state->context;
    const HTMLStyleSheet *sheet = state->document->styleSheet;
    int32_t yResolution = sheet->yResolution;
    switch (element->type) {
    case HTMLElementType::Text: {
        const HTMLFontClass *fontClass = ClassOf(state->document, element);
        if (fontClass && fontClass->breakAtBlanks) HTML_FormatTextRun(state, element);
        else FormatUnwrappedText(state, element);
        break;
    }
    case HTMLElementType::Image:
        HTML_FormatImage(state, element);
        // The content of an OBJECT shown as an object is passed over, also
        // when the object ends the line.
        if (element->image.endObject) {
            if (!state->ends) {
                state->jumpTarget = element->image.endObject;
                state->jump = 1;
            } else if (context->lineLast == element) {
                context->lineLast = element->image.endObject;
            }
        }
        break;
    case HTMLElementType::VerticalTab: {
        if (BreakIfNotEmpty(state, element)) break;
        int32_t space = element->count * sheet->lineSpace - context->pendingSpace;
        if (space > 0) {
            context->extraSpace = space;
            context->lineBottom = context->lineTop + space;
        }
        state->ends = 1;
        break;
    }
    case HTMLElementType::HorizontalRule:
        if (BreakIfNotEmpty(state, element)) break;
        FormatRule(state, element, sheet);
        state->ends = 1;
        break;
    case HTMLElementType::NewLine:
    case HTMLElementType::LineBreak: {
        if (state->count > 0) {
            state->ends = 1;
            break;
        }
        const HTMLFontClass *fontClass = ClassOf(state->document, element);
        if (element->type == HTMLElementType::NewLine && fontClass && fontClass->wrap) break;
        state->ends = 1;
        context->lineBottom += sheet->lineSpace;
        if (context->extraSpace < sheet->lineSpace) context->extraSpace = sheet->lineSpace;
        break;
    }
    case HTMLElementType::BeginList:
    case HTMLElementType::Indent:
        context->indentLevel++;
        element->level = static_cast<int16_t>(context->indentLevel);
        state->ends = 1;
        break;
    case HTMLElementType::EndList:
    case HTMLElementType::Outdent:
    case HTMLElementType::CloseListItem:
        if (context->indentLevel > 0) context->indentLevel--;
        element->level = static_cast<int16_t>(context->indentLevel);
        state->ends = 1;
        break;
    case HTMLElementType::OpenListItem:
        NextStop(state, sheet->indentStep);
        context->indentLevel++;
        element->level = static_cast<int16_t>(context->indentLevel);
        break;
    case HTMLElementType::Tab:
        NextStop(state, sheet->tabStep);
        state->count++;
        break;
    case HTMLElementType::Bullet:
        FormatBullet(state, element);
        break;
    case HTMLElementType::FormEdit:
    case HTMLElementType::FormPassword:
    case HTMLElementType::FormCombo:
        HTML_FormatControl(state, element, sheet->controlGap, 0, HTML_ALIGN_MIDDLE);
        break;
    case HTMLElementType::FormList:
    case HTMLElementType::FormTextArea:
    case HTMLElementType::FormMultiList:
        HTML_FormatControl(state, element, sheet->controlGap, 0, HTML_ALIGN_BOTTOM);
        break;
    case HTMLElementType::FormCheckBox:
    case HTMLElementType::FormRadio:
        // Placed a little right of x; x then passes it by twice that.
        HTML_FormatControl(state, element, yResolution / 9 - yResolution / 18, yResolution / 18,
                           HTML_ALIGN_MIDDLE);
        break;
    case HTMLElementType::FormSubmit:
    case HTMLElementType::FormReset:
        HTML_FormatControl(state, element, sheet->controlGap, 0, HTML_ALIGN_MIDDLE);
        break;
    case HTMLElementType::BeginCenter:
        if (!BreakIfNotEmpty(state, element) && context->tablePass == 0) context->center = 1;
        break;
    case HTMLElementType::EndCenter:
        if (!BreakIfNotEmpty(state, element)) context->center = 0;
        break;
    case HTMLElementType::BeginRight:
        if (!BreakIfNotEmpty(state, element) && context->tablePass == 0) {
            context->right = 1;
            context->center = 0;
        }
        break;
    case HTMLElementType::EndRight:
        if (!BreakIfNotEmpty(state, element)) context->right = 0;
        break;
    case HTMLElementType::BrClearLeft:
    case HTMLElementType::BrClearRight:
    case HTMLElementType::BrClearAll:
        state->ends = 1;
        context->clear = static_cast<int32_t>(element->type) -
                         static_cast<int32_t>(HTMLElementType::BrClearLeft) + 1;
        break;
    case HTMLElementType::BeginTable:
    case HTMLElementType::EndTable:
    case HTMLElementType::BeginCell:
        if (HTML_LayoutHooks.formatTable) {
            HTML_LayoutHooks.formatTable(state, element);
        } else if (!BreakIfNotEmpty(state, element)) {
            // Without table layout, cells stack up as lines of their own.
            element->rect = RECT{state->x, state->x, context->lineTop, context->lineTop};
        }
        break;
    case HTMLElementType::EndCell:
        if (!HTML_LayoutHooks.formatTable)
            element->rect = RECT{state->x, state->x, context->lineTop, context->lineTop};
        state->ends = 1;
        break;
    case HTMLElementType::BeginFrameset:
        if (HTML_LayoutHooks.formatFrameset) {
            HTMLElement *end = HTML_LayoutHooks.formatFrameset(state, element);
            if (end) context->lineLast = end;
            state->ends = 1;
            state->needsAlign = 0;
        }
        break;
    case HTMLElementType::Not:
    case HTMLElementType::ListItem:
    case HTMLElementType::BeginForm:
    case HTMLElementType::EndForm:
    case HTMLElementType::Hidden:
    case HTMLElementType::FormImage:
    case HTMLElementType::Void:
    case HTMLElementType::EndFrameset:
    case HTMLElementType::Frame:
    case HTMLElementType::FrameBorder:
    case HTMLElementType::EndObject:
    case HTMLElementType::BeginSuperscript:
    case HTMLElementType::EndSuperscript:
    case HTMLElementType::BeginSubscript:
    case HTMLElementType::EndSubscript:
    case HTMLElementType::EndOfDocument:
        break;
    }
}

}  // namespace

// What a line starts from, kept for every LINE_START_STEP-th line: the
// context words that a fresh run resets and the lines before carry on. A
// line that begins beside a float keeps nothing (`valid` 0): a rewind then
// goes back to an earlier one.
struct HTMLLineStart {
    int32_t valid;
    HTMLLineStartState state;
    int32_t extentWidth;
    int32_t extentHeight;
    HTMLElement *previous;
};

struct HTMLLineStarts {
    HTMLLineStart *entries;
    int32_t capacity;
    int32_t count;    // entries that hold for the current lines
    RECT layoutRect;  // the rectangle they were laid out in
};

namespace {

HTMLLineStarts *NewLineStarts() {
    return static_cast<HTMLLineStarts *>(MEM_Calloc(1, sizeof(HTMLLineStarts)));
}

void FreeLineStarts(HTMLLineStarts *starts) {
    if (starts) MEM_Free(starts->entries);
    MEM_Free(starts);
}

// Keeps the context as line `line` begins.
void NoteLineStart(HTMLLineStarts *starts, int32_t line, const HTMLLayoutContext &context,
                   const RECT &rect) {
    if (!starts || line % LINE_START_STEP != 0) return;
    int32_t slot = line / LINE_START_STEP;
    if (slot > starts->count) return;
    if (slot >= starts->capacity) {
        int32_t capacity = starts->capacity ? starts->capacity * 2 : 4;
        auto *entries = static_cast<HTMLLineStart *>(
            MEM_Realloc(starts->entries, capacity * sizeof(HTMLLineStart)));
        if (!entries) return;
        starts->entries = entries;
        starts->capacity = capacity;
    }
    HTMLLineStart &entry = starts->entries[slot];
    entry.valid = context.leftFloatCount == 0 && context.rightFloatCount == 0 && context.clear == 0;
    entry.state = context;
    entry.extentWidth = context.extentWidth;
    entry.extentHeight = context.extentHeight;
    entry.previous = context.previous;
    starts->count = slot + 1;
    starts->layoutRect = rect;
}

// After a rewind to `lastLine`: the context goes back to the kept line
// start at or before the line after it, and the line before that start is
// the new last line. False when no such start is kept (the run then
// begins at the top).
bool GoBackToLineStart(HTMLDocument *document, HTMLLayoutContext *context, const RECT &rect) {
    HTMLLineStarts *starts = context->lineStarts;
    if (!starts || !RECT_Equal(&rect, &starts->layoutRect)) return false;
    int32_t slot = (document->lastLine + 1) / LINE_START_STEP;
    if (slot >= starts->count) slot = starts->count - 1;
    while (slot > 0 && !starts->entries[slot].valid) slot--;
    int32_t line = slot * LINE_START_STEP;
    if (slot <= 0 || line - 1 >= document->lineCount) return false;
    const HTMLLineStart &entry = starts->entries[slot];
    static_cast<HTMLLineStartState &>(*context) = entry.state;
    context->leftFloatCount = 0;
    context->rightFloatCount = 0;
    context->floatCount = 0;
    context->extentWidth = entry.extentWidth;
    context->extentHeight = entry.extentHeight;
    context->previous = entry.previous;
    context->lineLast = HTML_LineLast(document, line - 1);
    document->lastLine = line - 1;
    starts->count = slot + 1;
    // The line the memo and its checkpoint were kept for may hold the
    // object that changed.
    HTML_ClearTextMemo(context->textMemo);
    return true;
}

// The length of the text up to and with its last blank: what of a run of
// text still arriving holds only complete words. 0 when it has no blank.
int32_t CompleteWords(const HTMLDocument *document, HTMLLayoutContext *context,
                      const HTMLElement *text) {
    int32_t begin = text->textOffset, end = begin + text->textLength;
    // Text once stored never changes: what was searched stays searched.
    bool known = context->blankFreeFrom <= begin && begin <= context->blankFreeTo &&
                 context->blankFreeTo <= end;
    int32_t from = known ? context->blankFreeTo : begin;
    const char *start = HTML_TextAt(document, begin);
    const void *blank = memrchr(start + (from - begin), ' ', static_cast<size_t>(end - from));
    if (!blank) {
        if (!known) context->blankFreeFrom = begin;
        context->blankFreeTo = end;
        return 0;
    }
    return static_cast<int32_t>(static_cast<const char *>(blank) - start) + 1;
}

}  // namespace

HTMLDocument *HTML_LayoutDocument(const HTMLLayoutView *view) {
    return view ? view->document : nullptr;
}

void HTML_FreeLayoutContext(HTMLLayoutContext *context) {
    if (context) {
        HTML_FreeTextMemo(context->textMemo);
        FreeLineStarts(context->lineStarts);
    }
    MEM_Free(context);
}

void HTML_BreakBefore(HTMLLineState *state, HTMLElement *element) {
    state->ends = 1;
    state->context->lineLast = element->prev;
}

void HTML_AccountElement(HTMLLineState *state, HTMLElement *element) {
    HTMLLayoutContext *context = state->context;
    if (element->rect.bottom > context->lineBottom) context->lineBottom = element->rect.bottom;
    if (element->type != HTMLElementType::Text) return;
    const int32_t baseline = HTML_Baseline(element);
    if (context->baseline < 0) {
        context->baseline = baseline;
    } else if (baseline != context->baseline) {
        state->needsAlign = 1;
        if (baseline > context->baseline) context->baseline = baseline;
    }
}

int HTML_FormatLine(HTMLLayoutView *view, HTMLDocument *document, HTMLLayoutContext *context,
                    int32_t startX) {
    HTML_NoteLineStart(context, startX);
    HTMLLineState state = {};
    state.view = view;
    state.document = document;
    state.context = context;
    state.x = state.lineStartX = startX;
    context->lineBottom = context->lineTop;
    context->lineLast = context->lineFirst;
    context->baseline = -1;
    context->spaceAfter = -1;
    context->extraSpace = 0;

    HTMLElement *element = context->lineFirst;
    // Going on where the previous run's text met the end of the data.
    HTMLElement *resumed = HTML_ResumeLine(&state, startX);
    if (resumed) element = resumed;
    while (element) {
        if (!resumed) {
            context->previous = context->lineLast;
            context->lineLast = element;
            Dispatch(&state, element);
        }
        resumed = nullptr;
        HTMLElement *next = element->next;
        if (state.jump) {
            next = state.jumpTarget;
            state.jump = 0;
        }
        if (state.tableOpen) state.ends = 0;
        if (state.ends || !next) break;
        element = next;
    }

    if (state.count > 0) context->pendingSpace = context->extraSpace;
    else context->pendingSpace += context->extraSpace;
    if (!context->lineLast) context->lineLast = context->previous;
    return state.needsAlign;
}

namespace {

// What one run of the layout carries from its lines to its end.
struct LayoutRun {
    HTMLLayoutContext beforeLine;  // the state before the last line began
    int32_t extentWidth;
    int32_t extentHeight;
    int appended = 0;
    bool discarded = false;
    bool lastMoved = false;  // the last line's boxes moved after they were placed
};

// The document's layout state, made at its first layout; nullptr when
// there is no memory for it.
HTMLLayoutContext *LayoutContextOf(HTMLDocument *document) {
    if (!document->layout) {
        document->layout =
            static_cast<HTMLLayoutContext *>(MEM_Calloc(1, sizeof(HTMLLayoutContext)));
        if (!document->layout) return nullptr;
        document->layout->savedLastLine = -1;
        HTML_DocumentReleasers.freeLayout = HTML_FreeLayoutContext;
        // Without the memo the layout is only slower.
        document->layout->textMemo = HTML_NewTextMemo();
        document->layout->lineStarts = NewLineStarts();
    }
    return document->layout;
}

// Forgets every line: the layout starts again at the top of the rectangle.
void StartFromTop(HTMLLayoutView *view, HTMLDocument *document, HTMLLayoutContext *context,
                  const RECT &rect) {
    document->layoutRect = rect;
    document->lastLine = -1;
    HTMLLineStartState top = {};
    top.leftEdge = rect.left + view->marginWidth;
    top.rightEdge = rect.right - view->marginWidth;
    top.lineTop = rect.top + view->marginHeight;
    top.pendingSpace = 100000;
    static_cast<HTMLLineStartState &>(*context) = top;
    context->leftFloatCount = 0;
    context->rightFloatCount = 0;
    document->lineCount = 0;
    context->lineLast = nullptr;
    context->extentWidth = 0;
    context->extentHeight = 0;
    // A new width or new fonts (options changed) start from the top.
    HTML_ClearTextMemo(context->textMemo);
    if (context->lineStarts) context->lineStarts->count = 0;
}

// Formats and stores lines from start until stop, a table not yet whole, a
// stop asked for or floats that cannot all be placed yet.
void FormatLines(HTMLLayoutView *view, HTMLDocument *document, HTMLLayoutContext *context,
                 const HTMLStyleSheet *sheet, const RECT &rect, HTMLElement *start,
                 const HTMLElement *stop, LayoutRun *run) {
    while (start && start != stop) {
        if (start->type == HTMLElementType::BeginTable && !start->table.endTable) {
            document->waitingForTable = 1;
            break;
        }
        document->waitingForTable = 0;
        run->beforeLine = *context;
        if (!view->printContext)
            NoteLineStart(context->lineStarts, document->lineCount, *context, rect);

        HTML_BeginLine(context, start);

        run->lastMoved = false;
        if (HTML_FormatLine(view, document, context,
                            context->leftEdge + context->indentLevel * sheet->indentStep)) {
            HTML_AlignLineVertically(document, context);
            run->lastMoved = true;
        }
        if (view->layoutStopped) {
            run->discarded = true;
            break;
        }
        if (context->center || context->right) run->lastMoved = true;
        if (context->center) HTML_AlignLineHorizontally(document, context, 1);
        else if (context->right) HTML_AlignLineHorizontally(document, context, 2);
        if (context->floatCount > 0) run->lastMoved = true;

        if (!HTML_GrowLineTable(document)) {
            view->layoutStopped = 1;
            run->discarded = true;
            break;
        }
        HTMLLine &line = document->lines[document->lineCount++];
        line.first = HTML_ElementRef(context->lineFirst);
        line.last = HTML_ElementRef(context->lineLast);
        line.top = context->lineTop;
        line.bottom = context->lineBottom;
        run->appended++;
        if (context->spaceAfter < 0) context->spaceAfter = 0;
        context->lineTop = HTML_BoundCoordinate(context->lineBottom + context->spaceAfter);
        int placed = context->floatCount > 0 ? HTML_PlaceFloats(document, context, view) : 1;
        // A line gone on with from where the last run stopped adds what
        // was placed since to the extent it had there.
        HTMLElement *from = context->lineFirst;
        if (!run->lastMoved) from = HTML_LineExtentFrom(context);
        const HTMLElement *mark = HTML_CheckpointElement(context);
        int32_t markWidth = 0, markHeight = 0;
        ExtendOverLine(from, context->lineLast, &context->extentWidth, &context->extentHeight, mark,
                       &markWidth, &markHeight);
        if (mark) HTML_NoteCheckpointExtent(context, markWidth, markHeight);
        if (context->extentWidth > run->extentWidth) run->extentWidth = context->extentWidth;
        if (context->extentHeight > run->extentHeight) run->extentHeight = context->extentHeight;
        if (!placed) break;
        start = context->lineLast->next;
    }
}

// Keeps where the next run goes on: the last stored line, the state after
// it, the checkpoint of the line formatted again, and how much of the open
// text was laid out.
void KeepRunEnd(HTMLLayoutView *view, HTMLDocument *document, HTMLLayoutContext *context,
                const LayoutRun &run, HTMLElement *open, int32_t openEnd) {
    const HTMLElement *openText = nullptr;
    int32_t openTextLaid = 0;
    if (open) {
        // Lines may have broken the text into pieces: the text after the
        // last break is in the last one, which the composer goes on with.
        HTMLElement *tail = HTML_LastElement(document->elements);
        openText = tail;
        openTextLaid = tail->textLength;
        tail->textLength = static_cast<uint16_t>(openEnd - tail->textOffset);
    }
    document->lastLine = document->lineCount - 1;
    HTMLElement *visitedCursor = context->visitedCursor;
    if (run.discarded) {
        // The line that had to stop was not stored: the state before it is
        // the state after the last stored line.
        *context = run.beforeLine;
    } else if ((!document->complete || view->layoutStopped) && run.appended > 0) {
        // The last line may end where the data ends (or in the middle of a
        // float that could not be sized): it is formatted again next time.
        if (document->lastLine >= 0) document->lastLine--;
        *context = run.beforeLine;
    }
    // Only the line formatted again next time may be gone on with, and only
    // when its boxes stand where its text run placed them.
    bool redone = !run.discarded && !view->layoutStopped && !document->complete && run.appended > 0;
    HTML_KeepLineCheckpoint(context,
                            redone ? HTML_LineFirst(document, document->lineCount - 1) : nullptr,
                            redone && !run.lastMoved);
    context->visitedCursor = visitedCursor;
    context->savedLastLine = document->lastLine;
    context->openText = openText;
    context->openTextLaid = openTextLaid;
}

// Places the objects that have become placeable since the last run.
void PlaceObjects(HTMLLayoutView *view, HTMLDocument *document, bool fresh, bool framesStayed) {
    // Objects are looked for only after one changed its state, not in each
    // run while the page arrives, each walking every object it holds.
    if (view->reformatMode >= 0 && (!document->objectsPlaced || (fresh && !framesStayed))) {
        document->objectsPlaced = 1;
        HTMLObjectSlot *background = document->background ? document->background->slot : nullptr;
        auto place = [&](HTMLObjectSlot *slot) {
            if (slot == background || slot->state <= HTML_OBJECT_ATTACHED || slot->placed) return;
            slot->placed = 1;
            HTML_PlaceObjectView(view, slot->element, slot, 2);
            if (view->active && HTML_LayoutHooks.activateChild)
                HTML_LayoutHooks.activateChild(view, slot);
        };
        // Only objects that changed can have become placeable, unless the
        // mode places none after one still awaited (found in list order).
        if ((!fresh || framesStayed) && document->changedListed && view->reformatMode <= 2) {
            for (int i = 0; i < document->changedObjects.count; i++)
                place(static_cast<HTMLObjectSlot *>(document->changedObjects.items[i]));
        } else {
            for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next) {
                if (slot != background && slot->state >= HTML_OBJECT_FORCED_ONLY &&
                    slot->state <= HTML_OBJECT_ATTACHED && view->reformatMode > 2)
                    break;
                place(slot);
            }
        }
        document->changedObjects.count = 0;
        document->changedListed = 1;
    }
}

// Repaints the view from the first line that may have changed down.
void RepaintChangedLines(HTMLLayoutView *view, const HTMLDocument *document, int appended,
                         int32_t formerLastLine, int32_t formerTop, bool framesStayed) {
    // The line formatted again next time is shown meanwhile: its words
    // may have changed although no line was finished.
    bool openLine = appended > 0 && document->lineCount > document->lastLine + 1;
    if ((document->lastLine != formerLastLine || openLine) && !framesStayed &&
        HTML_LayoutHooks.repaint) {
        const RECT &content = view->contentRect;
        int32_t top = formerLastLine < 0 ? content.top : formerTop - view->scrollY;
        if (top < content.top) top = content.top;
        if (top > content.bottom) top = content.bottom;
        if (top < content.bottom) {
            RECT area = {content.left, content.right, top, content.bottom};
            HTML_LayoutHooks.repaint(view, &area);
        }
    }
}

}  // namespace

int HTML_Reformat(HTMLLayoutView *view) {
    HTMLDocument *document = HTML_LayoutDocument(view);
    // A frameset still arriving is laid out too: its frames get their panes,
    // and the window's cut is decided, as they come.
    if (!document || !document->elements || HTML_ElementCount(document->elements) < 1 ||
        view->requestingObjects)
        return 0;
    if (HTML_LayoutHooks.createFormWidgets) HTML_LayoutHooks.createFormWidgets(view);
    HTMLLayoutContext *context = LayoutContextOf(document);
    if (!context) return RC_FAIL;
    const HTMLStyleSheet *sheet = document->styleSheet;

    RECT rect = view->contentRect;
    if (document->isFrameset) rect.right -= 3;
    else if (view->vbarSpace == 0) rect.right -= view->scrollbarSize;

    // A last line the table does not hold (the table was emptied) cannot
    // be continued from.
    if (document->lastLine >= document->lineCount) document->lastLine = -1;
    bool resized = !RECT_Equal(&rect, &document->layoutRect);
    bool fresh =
        resized || document->lastLine == -1 || document->lastLine != context->savedLastLine;
    // A rewind (an object's size changed) lays out again from near its
    // line, not from the top.
    if (fresh && !resized && document->lastLine >= 0 &&
        document->lastLine < context->savedLastLine && !view->printContext &&
        GoBackToLineStart(document, context, rect))
        fresh = false;

    HTMLElement *stop = HTML_LastElement(document->elements);
    // Links are asked about once as they arrive; a new layout width asks
    // again about every link not yet visited.
    if (HTML_LayoutHooks.isVisited) {
        HTMLElement *from = resized || !context->visitedCursor
                                ? HTML_FirstElement(document->elements)
                                : context->visitedCursor->next;
        HTMLElement *last = MarkLinks(view, document, from, stop);
        if (last) context->visitedCursor = last;
    }

    if (fresh) StartFromTop(view, document, context, rect);

    int32_t formerLastLine = document->lastLine;
    int32_t formerTop = formerLastLine >= 0 && formerLastLine < document->lineCount
                            ? document->lines[formerLastLine].top
                            : 0;
    const uint32_t formerOrder = formerLastLine >= 0 && formerLastLine < document->lineCount
                                     ? HTML_DocumentOrder(HTML_LineFirst(document, formerLastLine))
                                     : 0;
    document->lineCount = document->lastLine + 1 > 0 ? document->lastLine + 1 : 0;
    HTMLElement *start;
    if (document->lastLine < 0) {
        start = HTML_FirstElement(document->elements);
        context->right = 0;
    } else {
        start = HTML_LineLast(document, document->lastLine)->next;
    }

    HTML_TextMemoStartLine(context->textMemo, start);

    // Text still arriving at the end of the list is laid out up to its
    // last blank, so that its complete words show; the rest waits for the
    // data to go on. Anything else last may still change and waits whole.
    HTMLElement *open = nullptr;
    int32_t openEnd = 0;
    if (!document->complete && stop->type == HTMLElementType::Text) {
        int32_t words = CompleteWords(document, context, stop);
        if (words > 0) {
            open = stop;
            openEnd = stop->textOffset + stop->textLength;
            stop->textLength = static_cast<uint16_t>(words);
            stop = nullptr;
        }
    }
    HTMLElementType stopType = stop ? stop->type : HTMLElementType::Not;
    if (stop) stop->type = HTMLElementType::EndOfDocument;
    context->generation = HTML_LayoutGeneration++;
    view->layoutStopped = 0;

    const uint32_t framesetLayouts = document->framesetLayouts;
    LayoutRun run = {*context, context->extentWidth, context->extentHeight};
    FormatLines(view, document, context, sheet, rect, start, stop, &run);

    if (stop) stop->type = stopType;
    KeepRunEnd(view, document, context, run, open, openEnd);

    // The extent takes in the line formatted again next time: it is shown.
    if (document->lineCount < 1) {
        document->width = 0;
        document->height = 0;
    } else {
        document->width = run.extentWidth;
        document->height = run.extentHeight;
    }

    NormaliseSelectionPoint(&document->selectionStart);
    NormaliseSelectionPoint(&document->selectionEnd);

    if (view->hasWidgets && HTML_LayoutHooks.updateScrollBars)
        HTML_LayoutHooks.updateScrollBars(view);

    // A frameset still arriving is its page's one line, formatted again at
    // every run; the frames stayed in their panes when it was not laid out
    // again: what placing walks every object for is not done then.
    const bool framesStayed =
        document->framesetStack && !resized && document->framesetLayouts == framesetLayouts;
    PlaceObjects(view, document, fresh, framesStayed);

    // The kept lines stayed: only boxes from the last of them on moved.
    view->movedFrom = framesStayed ? rect.top : formerLastLine < 0 ? INT32_MIN : formerTop;
    view->movedFromOrder = formerOrder;
    if (HTML_LayoutHooks.repositionWidgets) HTML_LayoutHooks.repositionWidgets(view);
    RepaintChangedLines(view, document, run.appended, formerLastLine, formerTop, framesStayed);
    return 0;
}

int32_t HTML_LaidOutLength(const HTMLDocument *document, const HTMLElement *text) {
    const HTMLLayoutContext *context = document ? document->layout : nullptr;
    if (context && text == context->openText && context->openTextLaid < text->textLength)
        return context->openTextLaid;
    return text->textLength;
}

int HTML_ReformatAll(HTMLLayoutView *view) {
    HTMLDocument *document = HTML_LayoutDocument(view);
    if (document) {
        document->lastLine = -1;
        // A whole layout is asked for when fonts or options changed: the
        // widths measured for a table's columns before are measured again,
        // as a fresh load would.
        for (int i = 0; i < document->tables.count; i++)
            if (auto *table = static_cast<HTMLTable *>(document->tables.items[i]))
                table->layoutState = HTML_TABLE_NEW;
    }
    return HTML_Reformat(view);
}

int HTML_MarkVisitedLinks(HTMLLayoutView *view, const char *visited) {
    HTMLDocument *document = HTML_LayoutDocument(view);
    if (!document || !document->elements || !HTML_LayoutHooks.isVisited) return 0;
    // A link to the page just visited shows its path and query as written
    // in that page's address, since the history keys a page by its shown
    // form, which rewrites only the scheme and host part and drops the
    // fragment. A user part could hold what reads as a query: every link
    // is then looked up.
    std::string tail;
    if (visited) {
        char *shown = URL_ShownForm(visited);
        const Url page(shown ? shown : visited);
        MEM_Free(shown);
        if (!page.HasUser()) tail = URL_PageTail(page);
    }
    int marked = 0;
    MarkLinks(view, document, HTML_FirstElement(document->elements), nullptr, &marked,
              tail.empty() ? nullptr : tail.c_str());
    return marked;
}

void HTML_SetObjectState(HTMLObjectSlot *slot, int32_t state) {
    auto inFlight = [](int32_t s) {
        return s >= HTML_OBJECT_REQUESTED && s <= HTML_OBJECT_ATTACHED_SIZED;
    };
    HTMLDocument *document = slot->document;
    if (document) document->objectsInFlight += inFlight(state) - inFlight(slot->state);
    slot->state = state;
    if (!document) return;
    document->objectsPlaced = 0;
    if (document->changedListed && VEC_Push(&document->changedObjects, slot) != 1)
        document->changedListed = 0;
}

void HTML_RewindLayout(HTMLDocument *document, HTMLObjectSlot *slot) {
    if (!document || document->lastLine == -1 || !slot || !slot->element) return;
    HTMLElement *target = slot->element;
    // Every kept line is searched, the last one too: once the page has
    // ended nothing lays that line out again, and an image on it that gets
    // its size only then would never show.
    int32_t searched = document->lastLine + 1;
    if (searched > document->lineCount) searched = document->lineCount;
    if (searched <= 0) return;
    const HTMLLine *lines = document->lines;
    auto holds = [&](int32_t line) {
        const HTMLElement *last = HTML_LineLast(document, line);
        for (HTMLElement *element = HTML_LineFirst(document, line); element;
             element = element->next) {
            if (element == target) return true;
            if (element == last) break;
        }
        return false;
    };
    auto rewindTo = [&](int32_t line) { document->lastLine = line - 1 >= 0 ? line - 1 : -1; };

    // Elements are made zeroed: one the layout has not reached yet has no
    // box, and the run that reaches it lays it out with its new size.
    const RECT &box = target->rect;
    if (box.left == 0 && box.right == 0 && box.top == 0 && box.bottom == 0) return;

    // By position: line tops grow down the table, so the line is found by
    // halving it and checked by a walk of that line and its neighbours
    // (lines without height share their top).
    int32_t low = 0, high = searched - 1;
    while (low < high) {
        int32_t middle = (low + high + 1) / 2;
        if (lines[middle].top <= box.top) low = middle;
        else high = middle - 1;
    }
    if (low + 1 < searched && holds(low + 1)) {
        rewindTo(low + 1);
        return;
    }
    for (int32_t line = low, tried = 0; line >= 0 && tried < 8; line--, tried++) {
        if (holds(line)) {
            rewindTo(line);
            return;
        }
        if (line < low && lines[line].top != lines[low].top) break;
    }

    // A float stands below the line that holds it: the document order
    // grows along the chain (split copies share theirs).
    const uint32_t targetOrder = HTML_DocumentOrder(target);
    low = 0;
    high = searched - 1;
    while (low < high) {
        int32_t middle = (low + high + 1) / 2;
        if (HTML_DocumentOrder(HTML_LineFirst(document, middle)) <= targetOrder) low = middle;
        else high = middle - 1;
    }
    for (int32_t line = low > 0 ? low - 1 : 0; line <= low + 1 && line < searched; line++) {
        if (holds(line)) {
            rewindTo(line);
            return;
        }
    }
    // A box below every kept line belongs to lines the next run lays out
    // again anyway.
    if (box.top >= lines[searched - 1].bottom) return;

    // Elements the table code relinked break both orders: count lines from
    // the top.
    int32_t line = 0;
    const HTMLElement *last = HTML_LineLast(document, 0);
    for (HTMLElement *element = HTML_FirstElement(document->elements); element;
         element = element->next) {
        if (line >= searched) return;
        if (element == target) {
            rewindTo(line);
            return;
        }
        if (element == last && ++line < searched) last = HTML_LineLast(document, line);
    }
}
