// Table layout: the BeginTable, BeginCell and EndTable handlers of the line
// formatter, cell layout, column widths and row positions.
#include "html/engine/tablelayout.h"

#include <new>
#include <vector>

#include "html/engine/boxes.h"
#include "html/engine/document.h"
#include "html/engine/frames.h"
#include "html/engine/stylesheet.h"
#include "include/api_ids.h"

namespace {

// Tables being laid out inside each other right now.
int gTableDepth = 0;

// Leaves half of the 32-bit range free, so a stored coordinate plus a moderate offset still fits.
// Longer sums are made in 64 bits and limited when they are stored.
constexpr int64_t kCoordinateLimit = int64_t{1} << 30;

// The result is narrowed to 32 bits, so both bounds must fit there, and `low` must not exceed
// `high`.
int32_t Clamp(int64_t value, int64_t low, int64_t high) {
    return static_cast<int32_t>(value < low ? low : value > high ? high : value);
}

int32_t Coordinate(int64_t value) { return Clamp(value, -kCoordinateLimit, kCoordinateLimit); }

// Rounds up, for a positive `b`: 10 over 3 gives 4, so three columns of that share hold the whole.
// For a negative `a` plain division already rounds toward zero, which is up: -10 over 3 gives -3.
int64_t CeilDiv(int64_t a, int64_t b) { return a <= 0 ? a / b : (a + b - 1) / b; }

// The table's spacings in device units: all of them scale with the
// vertical resolution.
struct Spacing {
    // Held in 64 bits so that sums with coordinates do not overflow before Coordinate limits them.
    int64_t B, B2, CL, CR, P, S;
};

// Each value is scaled and rounded down on its own: at a resolution of 96 a spacing of 2 becomes
// 192 / 72 = 2, at 144 it becomes 4. Without a sheet the values pass unchanged.
Spacing SpacingOf(const HTMLTable *table, const HTMLStyleSheet *sheet) {
    int64_t y = sheet ? sheet->yResolution : 72;
    return Spacing{table->border * y / 72,         table->borderFar * y / 72,
                   table->cellBorderNear * y / 72, table->cellBorderFar * y / 72,
                   table->cellPadding * y / 72,    table->cellSpacing * y / 72};
}

// A table whose vectors hold what its size says (they may not when memory
// ran out at its end).
bool Usable(const HTMLTable *table) {
    // The two edge vectors need one entry more than there are columns or rows, because the far
    // edge of the last one is read at index `columns` or `rows`. The other vectors are indexed
    // below that.
    if (!table || table->columns < 0 || table->rows < 0) return false;
    int32_t columns = table->columns, rows = table->rows;
    return table->columnEdges.count > columns && table->minWidths.count >= columns &&
           table->maxWidths.count >= columns && table->columnWidthKinds.count >= columns &&
           table->columnWidthValues.count >= columns && table->rowEdges.count > rows &&
           table->rowHeights.count >= rows;
}

// The handlers reach a record through this check and index its vectors without further tests.
HTMLTable *UsableTable(HTMLDocument *document, const HTMLElement *beginTable) {
    if (!beginTable || beginTable->type != HTMLElementType::BeginTable) return nullptr;
    HTMLTable *table = HTML_TableOf(document, beginTable);
    return Usable(table) ? table : nullptr;
}

int32_t *Edges(HTMLTable *table) { return table->columnEdges.values; }
int32_t *Rows(HTMLTable *table) { return table->rowEdges.values; }

// Moves a set of edges without changing the distances: {10, 40, 90} moved to 25 becomes {25, 55,
// 105}. The shift is taken before the loop, which overwrites `values[0]`.
void ShiftTo(int32_t *values, int32_t count, int32_t first) {
    if (count < 1) return;
    int64_t shift = int64_t{first} - values[0];
    for (int32_t i = 0; i < count; i++) values[i] = Coordinate(values[i] + shift);
}

// A cell's columns and rows, clamped to its table.
struct Span {
    int32_t firstColumn, columnEnd, firstRow, rowEnd;
    // At least 1 even for an empty span, since it serves as a divisor.
    int32_t Columns() const { return columnEnd - firstColumn > 0 ? columnEnd - firstColumn : 1; }
    int32_t RowCount() const { return rowEnd - firstRow > 0 ? rowEnd - firstRow : 1; }
};

// The end is limited first and the start then held at or below it, so both can index the edges. In
// a table of 4 columns, 2-5 becomes 2-4 and 6-7 becomes the empty span 4-4, for which the loops
// over columns do nothing.
Span SpanOf(const HTMLElement *cell, const HTMLTable *table) {
    Span span;
    span.columnEnd = cell->cell.columnEnd < table->columns ? cell->cell.columnEnd : table->columns;
    span.firstColumn =
        cell->cell.firstColumn < span.columnEnd ? cell->cell.firstColumn : span.columnEnd;
    span.rowEnd = cell->cell.rowEnd < table->rows ? cell->cell.rowEnd : table->rows;
    span.firstRow = cell->cell.firstRow < span.rowEnd ? cell->cell.firstRow : span.rowEnd;
    return span;
}

// Turns the row heights into top edges, the last entry being the edge below the last row. With
// `lineTop` 0, B 1, S 2, P, CL and CR 1 and heights 10 and 0, the edges are 3, 19 and 21: a row
// without height adds only its spacing.
void PositionRows(HTMLTable *table, int32_t lineTop, const Spacing &s) {
    int64_t y = int64_t{lineTop} + s.B;
    for (int32_t i = 0; i <= table->rows; i++) {
        y += s.S;
        Rows(table)[i] = Coordinate(y);
        int32_t height = i < table->rowHeights.count ? table->rowHeights.values[i] : 0;
        if (height >= 1) y += height + 2 * s.P + s.CL + s.CR;
    }
}

// The states in which cells are laid out. In the others BeginCell leaves the cell alone.
bool Active(const HTMLTable *table) {
    int32_t s = table->layoutState;
    return s == HTML_TABLE_WIDEST || s == HTML_TABLE_NARROWEST || s == HTML_TABLE_ROWS ||
           s == HTML_TABLE_PLACE;
}

// Only records the request in the line state; the formatter carries it out after the handler has
// returned.
void JumpTo(HTMLLineState *state, HTMLElement *target) {
    state->jumpTarget = target;
    state->jump = 1;
}

// 1 when a picture in the table whose size comes from its data now has
// another size than its box: the table must be measured again.
bool PicturesResized(HTMLLineState *state, HTMLElement *beginTable) {
    HTMLDocument *document = state->document;
    const HTMLStyleSheet *sheet = document->styleSheet;
    HTMLElement *end = beginTable->table.endTable;
    // The list is flat, so pictures inside nested tables are visited too.
    for (HTMLElement *e = beginTable->next; e && e != end; e = e->next) {
        if (e->type != HTMLElementType::Image || !e->image.slot) continue;
        const HTMLImageData &image = e->image;
        // Percent sizes follow the cell, which has not changed; two pixel
        // sizes never change.
        if (image.widthPercent || image.heightPercent || (image.width && image.height)) continue;
        HTMLImageBoxSize size = {0, 0};
        // A size that cannot be found out counts as changed, which leads to a new measurement.
        if (!HTML_ImageSize(document, state->context, state->view, e, &size)) return true;
        // The box includes the border on both sides: a picture 100 wide with a border of 3 takes
        // 106 at a resolution of 72.
        int64_t width = size.width + 2 * int64_t{e->border} * sheet->xResolution / 72;
        int64_t height = size.height + 2 * int64_t{e->border} * sheet->yResolution / 72;
        if (width != e->rect.right - e->rect.left || height != e->rect.bottom - e->rect.top)
            return true;
    }
    return false;
}

// Starts or resumes the walk over a table. With `tablePass` 0 a new table is walked four times on
// the same line: WIDEST, NARROWEST, ROWS and PLACE, then it is DONE. This handler prepares the
// vectors of the current state, BeginCell fills them, and EndTable moves to the next state and
// jumps back here. Inside a cell being measured, `tablePass` is 1 to 3, and the table stops after
// the matching walk.
void BeginTable(HTMLLineState *state, HTMLElement *element) {
    HTMLLayoutContext *context = state->context;
    HTMLDocument *document = state->document;
    HTMLTable *table = UsableTable(document, element);
    bool complete = table && element->table.endTable;
    // A table whose end has not arrived begins a line of its own, where the
    // reflow waits for it; as the first element of a line (in a cell) it
    // is passed over so the line moves on, and its cells follow as lines.
    if (!complete) {
        if (element != context->lineFirst) HTML_BreakBefore(state, element);
        return;
    }
    // A table has to open its line. With something before it the line is broken, and the table
    // comes here again as the first element of the next one.
    if (state->count > 0) {
        HTML_BreakBefore(state, element);
        return;
    }
    // Nested too deep: laid out as the lines of the cell holding it.
    if (gTableDepth >= HTML_MAX_TABLE_LAYOUT_DEPTH) return;

    // Widths measured earlier in this run are reused only by a table that
    // was already walked in it; a new or finished one measures afresh
    // whatever the 8-bit run number says.
    bool walkedThisRun = table->layoutState == HTML_TABLE_STOPPED;
    // A stopped table resumes at the walk its holder is now making. The array is indexed by the
    // pass number: 0 places, 1 measures the widest, 2 the narrowest, 3 the rows.
    if (table->layoutState == HTML_TABLE_STOPPED) {
        static const int32_t kEntered[4] = {HTML_TABLE_PLACE, HTML_TABLE_WIDEST,
                                            HTML_TABLE_NARROWEST, HTML_TABLE_ROWS};
        int32_t pass = context->tablePass;
        table->layoutState = pass >= 0 && pass <= 3 ? kEntered[pass] : HTML_TABLE_WIDEST;
    }

    Spacing s = SpacingOf(table, document->styleSheet);
    // The first cell starts inside the border and one spacing; EndTable subtracts the same two
    // values to get back to the outline.
    int32_t left = Coordinate(state->lineStartX + s.B + s.S);
    int32_t top = Coordinate(context->lineTop + s.B + s.S);
    // Computed as EndTable computes `layoutWord`, so the two can be compared for equality.
    int32_t room = Coordinate(int64_t{context->rightEdge} - state->lineStartX);
    int32_t columnCount = table->columns + 1;
    int32_t rowCount = table->rows + 1;
    int32_t &layoutState = table->layoutState;

    // A finished table is measured again when the room it had changed, or
    // when a table holding it measures its cells.
    bool remeasure =
        layoutState == HTML_TABLE_NEW || layoutState == HTML_TABLE_WIDEST ||
        (layoutState == HTML_TABLE_DONE &&
         (context->tablePass != 0 || table->layoutWord != room || PicturesResized(state, element)));
    // The walk over the pictures comes last in the condition, so it is made only for a finished
    // table whose room is unchanged and that is not being measured by a holder.
    if (remeasure) {
        layoutState = HTML_TABLE_WIDEST;
        table->left = left;
        table->top = top;
        // Column and row positions are not known yet, so all edges start at the table's origin.
        for (int32_t i = 0; i < columnCount; i++) Edges(table)[i] = left;
        for (int32_t i = 0; i < rowCount; i++) Rows(table)[i] = top;
        // The widths of this run still stand: going straight to the end lets EndTable compute the
        // columns and move on without laying out the cells again.
        if (walkedThisRun && table->maxGeneration == context->generation) {
            JumpTo(state, element->table.endTable);
        } else {
            // The cells only ever raise these values, so an old maximum would survive if it were
            // not cleared. The generation stamp marks the new ones as belonging to this run.
            for (int32_t i = 0; i < table->maxWidths.count; i++) table->maxWidths.values[i] = 0;
            table->maxGeneration = context->generation;
        }
    } else if (layoutState == HTML_TABLE_NARROWEST) {
        if (walkedThisRun && table->minGeneration == context->generation) {
            JumpTo(state, element->table.endTable);
        } else {
            for (int32_t i = 0; i < table->minWidths.count; i++) table->minWidths.values[i] = 0;
            table->minGeneration = context->generation;
        }
    } else if (layoutState == HTML_TABLE_ROWS) {
        // The columns are computed again because the line's start or room may differ from those of
        // the walk that measured the widths. The row heights are cleared, since cells only raise
        // them.
        HTML_ComputeColumns(table, state->lineStartX, context->rightEdge, document->styleSheet);
        table->left = left;
        ShiftTo(Edges(table), columnCount, left);
        table->top = top;
        for (int32_t i = 0; i < table->rowHeights.count; i++) table->rowHeights.values[i] = 0;
    } else if (layoutState == HTML_TABLE_PLACE || Edges(table)[0] != left ||
               Rows(table)[0] != top) {
        // Also reached by a finished table that has merely moved: its widths and heights are kept,
        // the edges are shifted, and the cells are placed again.
        layoutState = HTML_TABLE_PLACE;
        table->left = left;
        table->top = top;
        ShiftTo(Edges(table), columnCount, left);
        ShiftTo(Rows(table), rowCount, top);
    } else {
        // Nothing changed, so the cells keep their positions and EndTable just reports the
        // outline.
        layoutState = HTML_TABLE_DONE;
        JumpTo(state, element->table.endTable);
    }
    // Without this mark, BeginCell and EndTable ignore their elements. EndTable clears it once the
    // table is through.
    state->tableOpen = 1;
}

// Lays out one cell for the current walk through HTML_LayoutCell, which formats the content in
// lines of its own, and keeps what that walk needs: a width share, a height share or the final
// rectangles.
void BeginCell(HTMLLineState *state, HTMLElement *cell) {
    HTMLDocument *document = state->document;
    HTMLElement *endCell = cell->cell.endCell;
    HTMLTable *table = UsableTable(document, cell->cell.beginTable);
    // Returning without a jump leaves the cell's content to the current line. That is how an
    // incomplete table, or one nested too deep, is shown as ordinary lines.
    if (!table || !endCell || !state->tableOpen || !Active(table)) return;
    HTMLLayoutContext *context = state->context;
    Spacing s = SpacingOf(table, document->styleSheet);
    Span span = SpanOf(cell, table);
    const int32_t *edges = Edges(table);
    const int32_t *rows = Rows(table);
    // An edge lies one spacing past the previous cell, so S is taken off the far sides: with edges
    // 3 and 19 and S 2 the cell runs from 3 to 17. Begin and end of the cell get the same
    // rectangle.
    auto setRects = [&]() {
        RECT rect = {edges[span.firstColumn], Coordinate(edges[span.columnEnd] - s.S),
                     rows[span.firstRow], Coordinate(rows[span.rowEnd] - s.S)};
        cell->rect = rect;
        endCell->rect = rect;
    };

    int32_t width = -1, height = -1;
    switch (table->layoutState) {
    case HTML_TABLE_WIDEST: {
        // What the content takes on one line.
        setRects();
        // The fields are left, right, top and bottom. Starting at 0 makes the right extent that
        // comes back a width.
        RECT box = {0, 32767, 0, 0};
        HTML_LayoutCell(state->view, document, &box, cell, 1, context->generation, &width, &height);
        if (width >= 0) {
            // A spanning cell spreads its width evenly, rounded up: 100 over 3 columns asks for 34
            // of each. A column keeps the largest share asked of it.
            int32_t share = static_cast<int32_t>(CeilDiv(width, span.Columns()));
            for (int32_t i = span.firstColumn; i < span.columnEnd; i++)
                if (table->maxWidths.values[i] < share) table->maxWidths.values[i] = share;
        }
        break;
    }
    case HTML_TABLE_NARROWEST: {
        // Every word on a line of its own.
        RECT box = {0, 0, 0, 0};
        HTML_LayoutCell(state->view, document, &box, cell, 2, context->generation, &width, &height);
        // A cell over several columns does not raise their minimum. The difference is tested
        // directly because Columns() answers 1 for an empty span too, whose first column may lie
        // past the last one.
        if (width >= 0 && span.columnEnd - span.firstColumn == 1 &&
            table->minWidths.values[span.firstColumn] < width)
            table->minWidths.values[span.firstColumn] = width;
        break;
    }
    case HTML_TABLE_ROWS: {
        // The width between the cell's edges less what surrounds the content. One column of width
        // 50 with P, CL and CR 1 and S 2 has edges 56 apart, and the room is 50 again.
        int64_t room =
            int64_t{edges[span.columnEnd]} - edges[span.firstColumn] - 2 * s.P - s.CL - s.CR - s.S;
        RECT box = {0, Clamp(room, 0, kCoordinateLimit), 0, 0};
        HTML_LayoutCell(state->view, document, &box, cell, 3, context->generation, &width, &height);
        // Kept for the PLACE walk, which aligns the content by it. An empty cell stores -1, which
        // survives the cast to unsigned and back.
        cell->cell.layout = static_cast<uint32_t>(height);
        if (height >= 0) {
            int32_t share = static_cast<int32_t>(CeilDiv(height, span.RowCount()));
            for (int32_t i = span.firstRow; i < span.rowEnd; i++)
                if (table->rowHeights.values[i] < share) table->rowHeights.values[i] = share;
        }
        break;
    }
    case HTML_TABLE_PLACE: {
        int32_t content = static_cast<int32_t>(cell->cell.layout);
        // The height inside the cell's rows. Content 10 high in 30 moves down by 20 for the bottom
        // and by 10 for the middle; other alignments, and empty cells, stay at the top.
        int64_t available =
            int64_t{rows[span.rowEnd]} - rows[span.firstRow] - 2 * s.P - s.CL - s.CR - s.S;
        int64_t offset = 0;
        if (content >= 0 && cell->cell.vAlign == HTML_ALIGN_BOTTOM) offset = available - content;
        else if (content >= 0 && cell->cell.vAlign == HTML_ALIGN_MIDDLE)
            offset = (available - content) / 2;
        // Real positions this time, not a box at 0. The bottom stays 0 because HTML_LayoutCell
        // does not read it.
        RECT box = {Coordinate(edges[span.firstColumn] + s.CL + s.P),
                    Coordinate(edges[span.columnEnd] - s.P - s.CR - s.S),
                    Coordinate(rows[span.firstRow] + s.CL + s.P + offset), 0};
        HTML_LayoutCell(state->view, document, &box, cell, 0, context->generation, &width, &height);
        setRects();
        break;
    }
    default:
        break;
    }
    // The content has been laid out already, so the line goes on behind the cell; walking into it
    // would format it a second time.
    JumpTo(state, endCell->next);
}

// Closes one walk over the table: it turns what the cells reported into edges, chooses the next
// state and either returns to BeginTable or, when finished or stopped, makes the table the whole
// content of its line.
void EndTable(HTMLLineState *state, HTMLElement *element) {
    HTMLElement *beginTable = element->endTable.beginTable;
    HTMLDocument *document = state->document;
    HTMLTable *table = UsableTable(document, beginTable);
    if (!table || !state->tableOpen) return;
    HTMLLayoutContext *context = state->context;
    int32_t pass = context->tablePass;
    int32_t &layoutState = table->layoutState;
    Spacing s = SpacingOf(table, document->styleSheet);
    switch (layoutState) {
    case HTML_TABLE_WIDEST:
        HTML_ComputeColumns(table, state->lineStartX, context->rightEdge, document->styleSheet);
        // When a holder asked just for this measurement, the table stops here and waits for the
        // holder's next pass. The two cases below do the same for passes 2 and 3.
        layoutState = pass == 1 ? HTML_TABLE_STOPPED : HTML_TABLE_NARROWEST;
        break;
    case HTML_TABLE_NARROWEST:
        HTML_ComputeColumns(table, state->lineStartX, context->rightEdge, document->styleSheet);
        layoutState = pass == 2 ? HTML_TABLE_STOPPED : HTML_TABLE_ROWS;
        break;
    case HTML_TABLE_ROWS:
        // All cells have reported their heights by now, so the rows can be given positions.
        PositionRows(table, context->lineTop, s);
        layoutState = pass == 3 ? HTML_TABLE_STOPPED : HTML_TABLE_PLACE;
        break;
    case HTML_TABLE_PLACE:
        layoutState = HTML_TABLE_DONE;
        // Remembers the room this layout was made for; BeginTable measures again when it differs.
        table->layoutWord = Coordinate(int64_t{context->rightEdge} - state->lineStartX);
        break;
    case HTML_TABLE_DONE:
    case HTML_TABLE_STOPPED:
        break;
    default:
        // Never begun on this line: end it as it is rather than walk again.
        layoutState = pass ? HTML_TABLE_STOPPED : HTML_TABLE_DONE;
        break;
    }

    // A layout stopped inside a cell (a picture whose size is awaited) is
    // thrown away: the table begins anew on the next run.
    if (state->view->layoutStopped) layoutState = HTML_TABLE_NEW;
    if (layoutState == HTML_TABLE_DONE || layoutState == HTML_TABLE_STOPPED ||
        layoutState == HTML_TABLE_NEW) {
        // The last edges already include the closing spacing, so only the far border is added
        // there, while the near sides take off border and spacing.
        RECT outline = {Coordinate(Edges(table)[0] - s.B - s.S),
                        Coordinate(Edges(table)[table->columns] + s.B2),
                        Coordinate(Rows(table)[0] - s.B - s.S),
                        Coordinate(Rows(table)[table->rows] + s.B2)};
        beginTable->rect = outline;
        element->rect = outline;
        context->lineBottom = outline.bottom;
        // The table counts as one item filling the line up to its right side, and `ends` finishes
        // the line, so what follows starts below the table.
        state->x = outline.right;
        state->count = 1;
        state->ends = 1;
        state->tableOpen = 0;
        return;
    }
    // BeginTable breaks the line when anything precedes the table. The count has to be 0 again, or
    // the next walk would be taken for a table in the middle of a line.
    state->count = 0;
    JumpTo(state, beginTable);
}

// The largest right and bottom over the content of a cell; a nested table
// that was laid out counts by its outline.
void ContentExtent(HTMLDocument *document, HTMLElement *cell, int32_t *width, int32_t *height) {
    HTMLElement *end = cell->cell.endCell;
    bool any = false;
    // Stays -1 for a cell without content, which callers read as nothing to report.
    int32_t right = -1, bottom = -1;
    for (HTMLElement *element = cell->next; element && element != end; element = element->next) {
        // The first element replaces the -1 outright, so content lying wholly at negative
        // coordinates reports its true extent.
        if (!any) {
            right = element->rect.right;
            bottom = element->rect.bottom;
            any = true;
        }
        if (element->rect.right > right) right = element->rect.right;
        if (element->rect.bottom > bottom) bottom = element->rect.bottom;
        // Continues from the nested table's end, whose rectangle EndTable has set to the same
        // outline, and so passes over the cells inside.
        if (element->type == HTMLElementType::BeginTable && element->table.endTable) {
            HTMLTable *table = UsableTable(document, element);
            if (table &&
                (table->layoutState == HTML_TABLE_DONE || table->layoutState == HTML_TABLE_STOPPED))
                element = element->table.endTable;
        }
    }
    *width = right;
    *height = bottom;
}

}  // namespace

// Connects this code to the line formatter. It has to run before a layout that is to format tables
// or framesets.
void HTML_InstallTableLayout(void) {
    HTML_LayoutHooks.formatTable = HTML_FormatTableElement;
    HTML_LayoutHooks.formatFrameset = HTML_FormatFramesetElement;
}

// Elements of other types are ignored. EndCell needs no handler, as BeginCell jumps past it.
void HTML_FormatTableElement(HTMLLineState *state, HTMLElement *element) {
    if (element->type == HTMLElementType::BeginTable) BeginTable(state, element);
    else if (element->type == HTMLElementType::BeginCell) BeginCell(state, element);
    else if (element->type == HTMLElementType::EndTable) EndTable(state, element);
}

// Lays out a frameset as one line and returns the last element of that line: the frameset's end
// when it is known, else the last element that has arrived.
HTMLElement *HTML_FormatFramesetElement(HTMLLineState *state, HTMLElement *element) {
    HTMLDocument *document = state->document;
    RECT rect = document->layoutRect;
    // Each layout of a frameset takes its whole list: one still arriving is
    // laid out again only once its list has doubled, or its area changed,
    // so that a hundred thousand frames cost about two layouts of them,
    // not one a block of data.
    const int32_t elements = HTML_ElementCount(document->elements);
    const int32_t laid = document->framesetLaidElements;
    // After a layout of 100 elements the next is due at 200, unless the area changes first.
    // Without a `framesetStack` each call is due.
    const bool due = !document->framesetStack || laid <= 0 || elements - laid >= laid ||
                     !RECT_Equal(&rect, &document->framesetLaidRect);
    if (due) document->framesetLayouts++;
    // A frameset that cannot show every frame leaves room below for the
    // view's note saying so.
    const int32_t note = due && HTML_LayoutHooks.cutNoteHeight
                             ? HTML_LayoutHooks.cutNoteHeight(state->view, rect.right - rect.left)
                             : 0;
    HTMLElement *end = due ? HTML_LayoutFramesetAbove(element, &rect, note) : nullptr;
    // A finished frameset leaves the two `framesetLaid` fields as they are; they are updated only
    // while the list is still arriving.
    if (end) return end;
    if (due) {
        document->framesetLaidElements = elements;
        document->framesetLaidRect = rect;
    }
    // The frameset's end has not arrived: the line holds everything up to
    // the end of the list, so it is the line formatted again next time. The
    // list's last element is this run's end marker, found without a walk.
    HTMLElement *last = HTML_LastElement(document->elements);
    // The marker itself stays out of the line, so the answer is the element before it.
    if (last && last != element && last->type == HTMLElementType::EndOfDocument && last->prev)
        return last->prev;
    // Used when the list does not end in the marker: walks forward and stops at the last element
    // before the marker, or at the end of the list.
    last = element;
    while (last->next && last->next->type != HTMLElementType::EndOfDocument) last = last->next;
    return last;
}

// Formats a cell's content as lines in a box of its own and reports the largest right and bottom
// reached. Pass 0 gives the final positions; 1, 2 and 3 measure the widest, the narrowest and the
// rows. Nested tables come back here through BeginCell, so the call is recursive.
void HTML_LayoutCell(HTMLLayoutView *view, HTMLDocument *document, const RECT *box,
                     HTMLElement *cell, int32_t pass, uint8_t generation, int32_t *width,
                     int32_t *height) {
    *width = -1;
    *height = -1;
    HTMLElement *end = cell ? cell->cell.endCell : nullptr;
    // An empty or unfinished cell reports -1 for both, which BeginCell takes as no share to add.
    if (!end || cell->next == end || !cell->next) return;
    const HTMLStyleSheet *sheet = document->styleSheet;
    // A fresh context keeps the cell's lines apart from the line that holds the table; only the
    // pass and the run's generation are handed in.
    HTMLLayoutContext context = {};
    context.leftEdge = box->left;
    context.rightEdge = box->right;
    context.lineTop = box->top;
    context.pendingSpace = 100000;
    context.tablePass = pass;
    context.generation = generation;
    context.savedLastLine = -1;

    // The walk may not leave the cell: its end is the end of the list
    // while the cell is laid out.
    HTMLElement *after = end->next;
    // Must be undone on every way out, or the rest of the document would be lost from the list.
    // The loop therefore leaves by `break` and not by `return`.
    end->next = nullptr;
    gTableDepth++;
    HTMLElement *start = cell->next;
    while (start) {
        HTML_BeginLine(&context, start);
        if (HTML_FormatLine(view, document, &context,
                            context.leftEdge + context.indentLevel * sheet->indentStep))
            HTML_AlignLineVertically(document, &context);
        // Every line takes at least its first element.
        if (!context.lineLast || context.lineLast == start->prev) context.lineLast = start;
        // A stopped view ends the walk after the current line. EndTable sees the same flag and
        // sets the table back to NEW.
        if (view->layoutStopped) break;
        // Lines are moved sideways only when placing. In a measuring pass a right-aligned line
        // would move to the far side of the box, and its extent would no longer be the width of
        // the content.
        if (pass == 0 && context.center) HTML_AlignLineHorizontally(document, &context, 1);
        else if (pass == 0 && context.right) HTML_AlignLineHorizontally(document, &context, 2);
        if (context.spaceAfter < 0) context.spaceAfter = 0;
        context.lineTop = HTML_BoundCoordinate(context.lineBottom + context.spaceAfter);
        if (context.floatCount > 0 && !HTML_PlaceFloats(document, &context, view)) break;
        if (context.lineLast == end) break;
        start = context.lineLast->next;
    }
    gTableDepth--;
    end->next = after;
    ContentExtent(document, cell, width, height);
}

namespace {

// Chooses the column widths from the measured ones and writes the edges. Without a TABLE width the
// columns lie between narrowest and widest as the room allows. With one, each starts at its
// narrowest, and the remainder goes to pixel columns, then percent columns, then those without a
// usable width.
void ComputeColumns(HTMLTable *table, int32_t x, int32_t rightEdge, const HTMLStyleSheet *sheet) {
    int32_t columns = table->columns;
    int32_t n = columns + 1;
    int32_t *edges = Edges(table);
    if (n < 2) {
        edges[0] = x;
        return;
    }
    Spacing s = SpacingOf(table, sheet);
    int64_t xResolution = sheet ? sheet->xResolution : 72;
    int32_t *minWidths = table->minWidths.values;
    int32_t *maxWidths = table->maxWidths.values;
    int32_t *kinds = table->columnWidthKinds.values;
    const int32_t *values = table->columnWidthValues.values;
    auto pixels = [&](int64_t value) { return value * xResolution / 72; };
    auto narrowest = [&](int32_t i) -> int64_t { return minWidths[i] > 0 ? minWidths[i] : 0; };
    // Held at or above the narrowest, so the differences taken below are not negative.
    auto widest = [&](int32_t i) -> int64_t {
        return maxWidths[i] > narrowest(i) ? maxWidths[i] : narrowest(i);
    };

    // A width of 80 percent in a room of 500 gives 400. With kind 0 it stays 0, which selects the
    // automatic way below.
    int64_t tableWidth = 0;
    if (table->widthKind == 1)
        tableWidth = int64_t{table->widthValue} * (int64_t{rightEdge} - x) / 100;
    else if (table->widthKind == 2) tableWidth = pixels(table->widthValue);
    const int64_t limit = int64_t{HTML_MAX_COLUMN_WIDTH} * columns;
    if (tableWidth > limit) tableWidth = limit;

    // Everything in the table's width that is not column content: padding and cell borders per
    // column, both outer borders, and one spacing more than there are columns. Two columns with P
    // 1, S 2 and no borders give 2 * 2 + 3 * 2 = 10.
    int64_t gaps = (n - 1) * (s.CL + s.CR + 2 * s.P) + s.B + s.B2 + n * s.S;
    std::vector<int64_t> width(columns);
    for (int32_t i = 0; i < columns; i++) width[i] = narrowest(i);

    if (tableWidth <= 0) {
        // Automatic: between narrowest and widest as the room allows.
        for (int32_t i = 0; i < columns; i++) {
            // The mask removes the 0x80 mark that the other branch may have left. Percent widths
            // have no effect in an automatic table.
            if ((kinds[i] & 0x7f) != 2) continue;
            int64_t fixed = pixels(values[i]);
            if (fixed > HTML_MAX_COLUMN_WIDTH) fixed = HTML_MAX_COLUMN_WIDTH;
            // A pixel width raises the minimum, and the maximum is set equal to it, so the column
            // is rigid. Content wider than the request wins: a width of 30 with a minimum of 45
            // gives 45. Both go into the table's own vectors.
            if (minWidths[i] < fixed) minWidths[i] = static_cast<int32_t>(fixed);
            maxWidths[i] = minWidths[i];
        }
        int64_t minTotal = gaps, maxTotal = gaps;
        for (int32_t i = 0; i < columns; i++) {
            minTotal += narrowest(i);
            maxTotal += widest(i);
        }
        int64_t room = int64_t{rightEdge} - x;
        // Between the two, the spare room is shared by what each column
        // could still take, rounded down, and the pixels rounding left go
        // one each to the first columns that can take them: the columns
        // fill the room exactly and never pass it.
        int64_t left = room - minTotal;
        for (int32_t i = 0; i < columns; i++) {
            // Columns of 20 to 60 and 30 to 100 with 41 to spare get 40 * 41 / 110 = 14 and 70 *
            // 41 / 110 = 26, that is 34 and 56. One pixel is left, and the loop below gives it to
            // the first column. The divisor is positive here because the room lies strictly
            // between the two totals.
            if (room <= minTotal) width[i] = narrowest(i);
            else if (room < maxTotal)
                width[i] = narrowest(i) +
                           (widest(i) - narrowest(i)) * (room - minTotal) / (maxTotal - minTotal);
            else width[i] = widest(i);
            left -= width[i] - narrowest(i);
        }
        // One pass is enough: rounding loses less than one pixel per column, and only in columns
        // still below their widest.
        for (int32_t i = 0; room > minTotal && room < maxTotal && i < columns && left > 0; i++) {
            if (width[i] < widest(i)) {
                width[i]++;
                left--;
            }
        }
    } else {
        // Negative when the requested width is smaller than the gaps. `extra` is then negative
        // too, and the columns stay at their narrowest.
        int64_t available = tableWidth - gaps;
        int64_t sumFixedMin = 0, sumPercentMin = 0, sumAutoMin = 0, sumAutoMax = 0;
        int64_t fixedShort = 0, percentShort = 0, fixedWeights = 0, percentWeights = 0;
        int32_t autoCount = 0;
        std::vector<int64_t> target(columns, 0);
        for (int32_t i = 0; i < columns; i++) {
            // Clears the mark of an earlier call, since the widths may have changed since then.
            kinds[i] &= 0x7f;
            int32_t kind = kinds[i];
            if (kind == 2 || kind == 1) {
                // A percentage applies to what the gaps leave, not to the whole table: 25 percent
                // of 390 is 97.
                target[i] = kind == 2 ? pixels(values[i]) : values[i] * available / 100;
                if (target[i] > HTML_MAX_COLUMN_WIDTH) target[i] = HTML_MAX_COLUMN_WIDTH;
                (kind == 2 ? sumFixedMin : sumPercentMin) += narrowest(i);
                if (narrowest(i) < target[i]) {
                    (kind == 2 ? fixedShort : percentShort) += target[i] - narrowest(i);
                    (kind == 2 ? fixedWeights : percentWeights) +=
                        kind == 2 ? target[i] : values[i];
                } else {
                    kinds[i] |= 0x80;  // satisfied by its content
                }
            } else {
                sumAutoMin += narrowest(i);
                sumAutoMax += widest(i);
                autoCount++;
            }
        }

        // Adds to the widths already set: 11 among three columns gives 4, 4 and 3, so no pixel is
        // lost.
        auto share = [](int64_t extra, std::vector<int32_t> &among, std::vector<int64_t> &width) {
            if (among.empty() || extra <= 0) return;
            int64_t each = extra / static_cast<int64_t>(among.size());
            int64_t rest = extra % static_cast<int64_t>(among.size());
            for (size_t k = 0; k < among.size(); k++)
                width[among[k]] += each + (static_cast<int64_t>(k) < rest ? 1 : 0);
        };
        // A satisfied column carries the 0x80 mark and so does not equal its plain kind.
        auto unsatisfied = [&](int32_t i, int32_t kind) { return kinds[i] == kind; };

        // What remains once each column has its narrowest. With nothing left, the table becomes as
        // wide as its content needs, even past the width asked for.
        int64_t extra = available - (sumAutoMin + sumFixedMin + sumPercentMin);
        bool done = extra <= 0;
        for (int kind = 2; !done && kind >= 1; kind--) {
            int64_t shortfall = kind == 2 ? fixedShort : percentShort;
            int64_t weights = kind == 2 ? fixedWeights : percentWeights;
            if (shortfall <= 0) continue;
            // Too little for every target, so it is split by weight. Pixel columns of 100 and 50,
            // both 20 at their narrowest, are short by 110; with 60 to share they get 20 + 40 and
            // 20 + 20. Percent columns are weighted by their percentage.
            if (extra < shortfall) {
                for (int32_t i = 0; i < columns; i++)
                    if (unsatisfied(i, kind) && weights > 0)
                        width[i] =
                            narrowest(i) + extra * (kind == 2 ? target[i] : values[i]) / weights;
                done = true;
            } else {
                for (int32_t i = 0; i < columns; i++)
                    if (unsatisfied(i, kind)) width[i] = target[i];
                extra -= shortfall;
                done = extra == 0;
            }
        }
        if (!done) {
            std::vector<int32_t> among;
            int64_t range = sumAutoMax - sumAutoMin;
            // No column without a width can take the surplus, so all columns share it evenly on
            // top of their targets.
            if (autoCount == 0) {
                for (int32_t i = 0; i < columns; i++) {
                    width[i] = (kinds[i] & 0x80) ? narrowest(i) : target[i];
                    among.push_back(i);
                }
                share(extra, among, width);
            } else if (extra < range) {
                for (int32_t i = 0; i < columns; i++)
                    if ((kinds[i] & 0x7f) == 0 || (kinds[i] & 0x7f) > 2) among.push_back(i);
                // The divisor cannot be 0, as the branch above took that case.
                int64_t each = extra / autoCount;
                std::vector<int32_t> capped, others;
                int64_t cappedRange = 0;
                for (int32_t i : among) {
                    // A column that needs less than an even share gets just what it needs, and the
                    // others divide the rest. With 60 to share and ranges of 5, 50 and 40, the
                    // even share is 20: the first column takes 5 and the others 28 and 27.
                    if (widest(i) - narrowest(i) < each) {
                        capped.push_back(i);
                        cappedRange += widest(i) - narrowest(i);
                    } else {
                        others.push_back(i);
                    }
                }
                if (autoCount >= 2 && !capped.empty() && !others.empty()) {
                    for (int32_t i : capped) width[i] = widest(i);
                    share(extra - cappedRange, others, width);
                } else {
                    share(extra, among, width);
                }
            } else {
                for (int32_t i = 0; i < columns; i++)
                    if ((kinds[i] & 0x7f) == 0 || (kinds[i] & 0x7f) > 2) {
                        // There is enough for the widest of each, and what is still over is shared
                        // evenly.
                        width[i] = widest(i);
                        among.push_back(i);
                    }
                if (extra > range) share(extra - range, among, width);
            }
        }
    }

    int64_t edge = int64_t{x} + s.B + s.S;
    edges[0] = Coordinate(edge);
    for (int32_t i = 0; i < columns; i++) {
        int64_t w = width[i] < 0 ? 0 : width[i];
        if (w > HTML_MAX_COLUMN_WIDTH) w = HTML_MAX_COLUMN_WIDTH;
        // Each step includes the spacing behind the column, so an edge is where the next cell
        // starts. BeginCell takes that spacing off again for the cell's far side.
        edge += w + 2 * s.P + s.CL + s.CR + s.S;
        edges[i + 1] = Coordinate(edge);
    }
}

}  // namespace

// Leaves the table untouched when its vectors are too short. The edges are written after the
// working vectors exist, so a failed allocation does not leave them half done.
void HTML_ComputeColumns(HTMLTable *table, int32_t x, int32_t rightEdge,
                         const HTMLStyleSheet *sheet) {
    if (!Usable(table)) return;
    try {
        ComputeColumns(table, x, rightEdge, sheet);
    } catch (const std::bad_alloc &) {
        // No room to share the width out: each column takes its narrowest.
        const Spacing s = SpacingOf(table, sheet);
        // The same steps as at the end of ComputeColumns, so cells and outline still fit the
        // edges.
        int32_t *edges = Edges(table);
        int64_t edge = int64_t{x} + s.B + s.S;
        edges[0] = Coordinate(edge);
        for (int32_t i = 0; i < table->columns; i++) {
            const int32_t narrowest = table->minWidths.values[i];
            edge += (narrowest > 0 ? narrowest : 0) + 2 * s.P + s.CL + s.CR + s.S;
            edges[i + 1] = Coordinate(edge);
        }
    }
}

int HTML_TableComplete(const HTMLElement *beginTable) {
    return beginTable && beginTable->type == HTMLElementType::BeginTable &&
                   beginTable->table.endTable
               ? 1
               : 0;
}

// Gives the table's outline without its caption and answers 1, or RC_BAD_ARGUMENT for a missing
// argument or an unusable table. It starts from the outline EndTable computes.
int HTML_TableRect(HTMLDocument *document, const HTMLElement *beginTable, RECT *out) {
    if (!document || !out) return RC_BAD_ARGUMENT;
    HTMLTable *table = UsableTable(document, beginTable);
    if (!table) return RC_BAD_ARGUMENT;
    Spacing s = SpacingOf(table, document->styleSheet);
    const int32_t *edges = Edges(table);
    const int32_t *rows = Rows(table);
    out->left = Coordinate(edges[0] - s.B - s.S);
    out->right = Coordinate(edges[table->columns] + s.B2);
    out->top = Coordinate(rows[0] - s.B - s.S);
    out->bottom = Coordinate(rows[table->rows] + s.B2);
    const HTMLElement *caption = beginTable->table.caption;
    // A caption in row 0 moves the top to the second row; any other is taken to be in the last
    // row, and the bottom moves up to that row's start. With row edges 3, 19 and 35, B 1, S 2 and
    // B2 1, a top caption gives 16 to 36 and a bottom one 0 to 20.
    if (caption && caption->cell.firstRow == 0 && table->rows >= 1)
        out->top = Coordinate(rows[1] - s.B - s.S);
    else if (caption && table->rows >= 1) out->bottom = Coordinate(rows[table->rows - 1] + s.B2);
    return 1;
}
