/*
 * Turns table, row, cell and caption tags into elements of the document's list and gives each cell
 * its place in a grid. The document's tableStack holds the open BeginTable and BeginCell elements,
 * innermost last, and decides which table a tag belongs to. Rows and columns are counted in an
 * HTMLTable record, found through the index stored in its BeginTable. Missing end tags are
 * tolerated: a new row, cell or caption, or the table's end, first closes the open cell. Sizes
 * known only at the end, such as the row count and a bottom caption's row, are filled in by
 * HTML_EndTable.
 */
#include "html/engine/table.h"

#include <climits>
#include <cstring>
#include <strings.h>

#include "html/engine/composer.h"
#include "html/engine/document.h"
#include "html/engine/form.h"
#include "runtime/mem.h"

namespace {

// The highest row a cell may start on: the last row plus a bottom caption
// must still fit the cell's 16-bit row words, and 0xFFFF marks a bottom
// caption until its table ends.
constexpr int32_t kLastRow = HTML_MAX_TABLE_ROWS - 2;
constexpr uint16_t kBottomCaptionRow = 0xFFFF;

// The value of a run of decimal digits, held at INT32_MAX.
int32_t DigitsValue(const char *text, size_t length) {
    int64_t value = 0;
    for (size_t i = 0; i < length; i++) {
        value = value * 10 + (text[i] - '0');
        // Clamping after each digit also keeps the next multiplication by ten far inside 64 bits,
        // however long the run is.
        if (value > INT32_MAX) value = INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

// Needs a string that HTML_IsDigits accepted, since the digits are not checked again. "300" gives
// 255.
uint8_t ByteValue(const char *digits) {
    int32_t value = DigitsValue(digits, std::strlen(digits));
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

// A span attribute: its number when given, kept within 1..HTML_MAX_TABLE_SPAN.
int32_t SpanValue(const char *text) {
    if (!text || !*text) return 1;
    int32_t value = HTML_AttributeNumber(text);
    if (value < 1) return 1;
    return value > HTML_MAX_TABLE_SPAN ? HTML_MAX_TABLE_SPAN : value;
}

PtrVector &Stack(HTMLComposer *composer) { return composer->document->tableStack; }

HTMLElement *StackTop(HTMLComposer *composer) {
    const PtrVector &stack = Stack(composer);
    return stack.count > 0 ? static_cast<HTMLElement *>(stack.items[stack.count - 1]) : nullptr;
}

// Pops only when the element is the top entry, so ending an element that is not innermost leaves
// the stack alone.
void PopIf(HTMLComposer *composer, const HTMLElement *element) {
    PtrVector &stack = Stack(composer);
    if (stack.count > 0 && stack.items[stack.count - 1] == element) stack.count--;
}

// The table record of the innermost open table, whether a cell of it is open
// or not; NULL when none is open.
HTMLTable *OpenTableRecord(HTMLComposer *composer) {
    HTMLElement *top = StackTop(composer);
    if (!top) return nullptr;
    // An open cell leads to its own table. This also holds for the repeated cell entries that
    // stand for flattened tables.
    if (top->type == HTMLElementType::BeginCell) top = top->cell.beginTable;
    return top ? HTML_TableOf(composer->document, top) : nullptr;
}

// 1 inside a table that was flattened for its depth: its rows and cells are
// plain content of the cell that holds it.
bool InFlattenedTable(HTMLComposer *composer) {
    HTMLTable *table = OpenTableRecord(composer);
    return table && table->flattened > 0;
}

// Ends an open cell on top of the stack and answers the innermost
// BeginTable (NULL when no table is open).
HTMLElement *InnermostTable(HTMLComposer *composer) {
    HTMLElementType kind = HTMLElementType::Void;
    HTMLElement *top = HTML_InnermostTableItem(composer, &kind);
    // Ending the cell pops it, so the stack has to be read again to find the table beneath.
    if (top && kind == HTMLElementType::BeginCell) {
        HTML_EndCell(composer, top);
        top = HTML_InnermostTableItem(composer, &kind);
    }
    return top && kind == HTMLElementType::BeginTable ? top : nullptr;
}

// Opens a row. rowState is 0 before the first row, 2 while a row is open, and 1 when the last row
// is closed and the next one is already counted. In state 1 the row number and the spans were
// advanced earlier, so only the column and the alignments are reset.
void StartRow(HTMLTable *table, const char *align, const char *valign) {
    table->nextColumn = 0;
    if (table->rowState != 1) {
        // Rows past the limit all stay on kLastRow.
        if (table->currentRow < kLastRow) table->currentRow++;
        HTMLIntVector &spans = table->spans;
        if (table->currentRow > 0 && spans.count > 0 && spans.values[0] != -1) {
            // Each column holds how many rows, from the current one on, its last cell still
            // covers. A cell with rowspan 3 in row 0 stores 3; rows 1 and 2 see 2 and 1 and must
            // go round it, and row 3 sees 0, a free column.
            for (int32_t c = 0; c < spans.count; c++) {
                if (spans.values[c] > 0) spans.values[c]--;
            }
        }
    }
    table->rowState = 2;
    // 255 means that the row gives no alignment, so its cells fall back on their own default.
    table->rowVAlign = HTML_ParseVAlign(valign, 255, 255);
    table->rowAlign = HTML_ParseHAlign(align, 255, 255);
}

// Appends a BeginCell of the table (beginning an implicit row when none is
// open) and pushes it; NULL when it cannot be made.
HTMLElement *AddCell(HTMLComposer *composer, HTMLTable *table, HTMLElement *beginTable) {
    // A cell directly after the table tag or after a closed row gets a row of its own; in state 2
    // it joins the open one.
    if (table->rowState == 0 || table->rowState == 1) StartRow(table, nullptr, nullptr);
    if (HTML_AddElement(composer, HTMLElementType::BeginCell) != 1) return nullptr;
    HTMLElement *cell = composer->current;
    composer->lineStart = 1;
    cell->cell.beginTable = beginTable;
    if (VEC_Push(&Stack(composer), cell) != 1) return nullptr;
    return cell;
}

// Finds the cell's grid place from the spans and marks the columns it covers. It relies on
// StartRow having aged the spans for this row.
void PlaceCell(HTMLTable *table, HTMLElement *cell, const char *colspan, const char *rowspan) {
    int32_t rows = SpanValue(rowspan);
    int32_t columns = SpanValue(colspan);
    HTMLIntVector &spans = table->spans;

    // Columns still covered from above are passed over. If column 0 holds a rowspan of 2 from the
    // row before, its count is now 1 and this row's first cell goes to column 1.
    int32_t first = table->nextColumn;
    while (first < spans.count && spans.values[first] >= 1) first++;
    if (first >= HTML_MAX_TABLE_SPAN)
        first = HTML_MAX_TABLE_SPAN - 1;  // a full row's further cells share the last column

    int32_t end = first;
    // The cell widens until its colspan is used up or it meets a covered column: with colspan 3 at
    // column 1 and column 3 covered, it takes 1 and 2 and ends at 3. The test for the first column
    // lets a full row's extra cell in although the last column is taken.
    while (end < first + columns && end < HTML_MAX_TABLE_SPAN &&
           (end >= spans.count || spans.values[end] <= 0 || end == first)) {
        if (HTML_TableVecAdd(&spans, end) != 1) break;
        spans.values[end] = rows;
        end++;
    }
    // When the vector could not grow, the cell still gets one column, so its range is never empty.
    if (end == first) end = first + 1;
    table->nextColumn = end;

    // May reach past the table's last row, which is not known yet; HTML_EndTable cuts it back.
    int32_t rowEnd = table->currentRow + rows;
    cell->cell.firstColumn = static_cast<uint16_t>(first);
    cell->cell.columnEnd = static_cast<uint16_t>(end);
    cell->cell.firstRow = static_cast<uint16_t>(table->currentRow);
    cell->cell.rowEnd =
        static_cast<uint16_t>(rowEnd > HTML_MAX_TABLE_ROWS - 1 ? HTML_MAX_TABLE_ROWS - 1 : rowEnd);
}

// Appends the alignment element a cell opens with.
void OpenCellAlignment(HTMLComposer *composer, uint8_t align) {
    // Left alignment needs no element. HTML_EndCell appends the matching end element according to
    // the cell's stored hAlign, so the two must agree.
    if (align == HTML_ALIGN_CENTER) HTML_AddElement(composer, HTMLElementType::BeginCenter);
    else if (align == HTML_ALIGN_RIGHT) HTML_AddElement(composer, HTMLElementType::BeginRight);
}

// Common path of data and header cells. A cell tag with no open table is ignored and still answers
// 1; a cell left open before it is ended on the way to the table.
int BeginCell(HTMLComposer *composer, bool header, const char *align, const char *bgcolor,
              const char *colspan, const char *rowspan, const char *valign, const char *width) {
    if (InFlattenedTable(composer)) return 1;
    HTMLElement *beginTable = InnermostTable(composer);
    HTMLTable *table = beginTable ? HTML_TableOf(composer->document, beginTable) : nullptr;
    if (!table) return 1;
    HTMLElement *cell = AddCell(composer, table, beginTable);
    if (!cell) return RC_LOW_MEMORY;

    // The cell's own colour goes before the table's.
    if (bgcolor && *bgcolor) {
        HTML_ParseColor(&cell->cell.bgColor, bgcolor);
        cell->cell.hasBgColor = 1;
    } else if (table->hasBgColor) {
        cell->cell.bgColor = table->bgColor;
        cell->cell.hasBgColor = 1;
    }
    cell->border = table->cellBorderNear;
    // Must come before the width is stored, because it decides the cell's first column.
    PlaceCell(table, cell, colspan, rowspan);

    int32_t kind = 0, value = 0;
    HTML_ParseLength(width, &kind, &value);
    int32_t column = cell->cell.firstColumn;
    // A column keeps the last usable width given by a cell that starts in it. A missing or
    // malformed one has kind 0 and leaves the earlier width in place.
    if (kind != 0 && HTML_TableVecAdd(&table->columnWidthKinds, column) == 1 &&
        HTML_TableVecAdd(&table->columnWidthValues, column) == 1) {
        table->columnWidthKinds.values[column] = kind;
        table->columnWidthValues.values[column] = value;
    }

    // The surrounding style is put back by HTML_EndCell. Inside, the cell starts afresh, so phrase
    // styles opened outside do not reach its text.
    cell->cell.savedStyle = composer->style;
    composer->style = header ? HTML_STYLE_BOLD : 0;
    composer->inRun = 0;
    // The cell's attribute goes first, then the row's, then the default: middle vertically, and
    // centre for headers or left for data.
    cell->cell.vAlign = HTML_ParseVAlign(valign, table->rowVAlign, HTML_ALIGN_MIDDLE);
    cell->cell.hAlign =
        HTML_ParseHAlign(align, table->rowAlign, header ? HTML_ALIGN_CENTER : HTML_ALIGN_LEFT);
    OpenCellAlignment(composer, cell->cell.hAlign);
    return 1;
}

// Needs neighbours on both sides. The element only leaves the list; it is not freed.
void Unlink(HTMLElement *element) {
    element->prev->next = element->next;
    element->next->prev = element->prev;
}

}  // namespace

HTMLTable *HTML_TableOf(HTMLDocument *document, const HTMLElement *beginTable) {
    if (!document || !beginTable || beginTable->type != HTMLElementType::BeginTable) return nullptr;
    // The index is negative while a table has no record, so callers see NULL instead of another
    // table's record.
    int32_t index = beginTable->table.tableIndex;
    if (index < 0 || index >= document->tables.count) return nullptr;
    return static_cast<HTMLTable *>(document->tables.items[index]);
}

HTMLElement *HTML_InnermostTableItem(HTMLComposer *composer, HTMLElementType *kind) {
    HTMLElement *top = StackTop(composer);
    if (kind) *kind = top ? top->type : HTMLElementType::Void;
    return top;
}

// Answers 1 only when a table is open and no cell of it is, the state in which content has no cell
// to go to.
int HTML_InTableOutsideCell(HTMLComposer *composer) {
    HTMLElement *top = StackTop(composer);
    return top && top->type != HTMLElementType::BeginCell ? 1 : 0;
}

int HTML_BeginTable(HTMLComposer *composer, const char *align, const char *bgcolor,
                    const char *border, const char *borderStyle, const char *cellPadding,
                    const char *cellSpacing, const char *nowrap, const char *width) {
    (void)align;
    (void)nowrap;
    HTMLDocument *document = composer->document;
    // Read before the new table is pushed; afterwards the top of the stack would be the new table
    // itself.
    HTMLTable *outer = OpenTableRecord(composer);
    if (outer && (outer->flattened > 0 || outer->depth >= HTML_MAX_TABLE_DEPTH)) {
        // Too deep: the table's content joins the cell that holds it. The
        // cell is pushed once more for each such table, so every table end
        // pops one entry as usual.
        if (HTML_InTableOutsideCell(composer)) {
            // The entry pushed below has to be a cell, so one is begun when the table has none
            // open.
            int result = HTML_BeginDataCell(composer, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
            if (result != 1) return result;
        }
        HTMLElement *cell = StackTop(composer);
        if (VEC_Push(&document->tableStack, cell) != 1) return RC_LOW_MEMORY;
        // Counts the extra entries on the stack. HTML_EndTable takes back one of each, and while
        // the count is above 0 row, cell and caption tags are ignored.
        outer->flattened++;
        return 1;
    }

    int result = HTML_AddElement(composer, HTMLElementType::BeginTable);
    if (result != 1) return result;
    HTMLElement *element = composer->current;
    composer->lineStart = 1;
    // Zero would name the document's first table. A negative index keeps HTML_TableOf at NULL if
    // one of the allocations below fails.
    element->table.tableIndex = -3;
    if (VEC_Push(&document->tableStack, element) != 1) return RC_LOW_MEMORY;
    HTMLTable *table = static_cast<HTMLTable *>(MEM_Calloc(1, sizeof(HTMLTable)));
    if (!table) return RC_LOW_MEMORY;
    if (VEC_Push(&document->tables, table) != 1) {
        MEM_Free(table);
        return RC_LOW_MEMORY;
    }
    // Gives the document side the function that frees the records now held in its tables vector.
    HTML_DocumentReleasers.freeTable = HTML_FreeTable;
    element->table.tableIndex = document->tables.count - 1;

    table->depth = outer ? outer->depth + 1 : 1;
    // The first row becomes row 0. Until then -1 also tells HTML_BeginCaption that no row has come
    // before the caption.
    table->currentRow = -1;
    table->rowAlign = 255;
    table->rowVAlign = 255;
    if (bgcolor && *bgcolor) {
        table->hasBgColor = 1;
        HTML_ParseColor(&table->bgColor, bgcolor);
    }
    table->tableStyle = 1;
    // Missing, empty or non-numeric attributes give the defaults: 1 for padding, 2 for spacing.
    table->cellPadding = HTML_IsDigits(cellPadding) ? ByteValue(cellPadding) : 1;
    table->cellSpacing = HTML_IsDigits(cellSpacing) ? ByteValue(cellSpacing) : 2;

    uint8_t borderWidth = 0;
    // A border attribute without a number, such as an empty one, means width 1; "0" means none.
    if (border) borderWidth = HTML_IsDigits(border) ? ByteValue(border) : 1;
    if (borderStyle) {
        // HTML_EndCell acts on the frame value: 2 and 3 take the borders off the cells, 0 (no
        // known style given) takes them only off empty cells, and 1 keeps them all.
        if (strcasecmp(borderStyle, "all") == 0) {
            table->frame = 1;
        } else if (strcasecmp(borderStyle, "frame") == 0) {
            table->frame = 3;
        } else if (strcasecmp(borderStyle, "none") == 0) {
            table->frame = 2;
            borderWidth = 0;
        }
    }
    table->border = table->borderFar = borderWidth;
    // Cells get a border of at most 1 however thick the table's is: a border of 5 gives 5 outside
    // and 1 around each cell.
    table->cellBorderNear = table->cellBorderFar = borderWidth > 0 ? 1 : 0;
    element->border = borderWidth;
    HTML_ParseLength(width, &table->widthKind, &table->widthValue);
    return 1;
}

int HTML_BeginRow(HTMLComposer *composer, const char *align, const char *nowrap,
                  const char *valign) {
    (void)nowrap;
    if (InFlattenedTable(composer)) return 1;
    // Ends a cell left open by the previous row, so a row tag works without the end tags before
    // it.
    HTMLElement *beginTable = InnermostTable(composer);
    HTMLTable *table = beginTable ? HTML_TableOf(composer->document, beginTable) : nullptr;
    if (table) StartRow(table, align, valign);
    return 1;
}

int HTML_EndRow(HTMLComposer *composer) {
    if (InFlattenedTable(composer)) return 1;
    HTMLElement *beginTable = InnermostTable(composer);
    HTMLTable *table = beginTable ? HTML_TableOf(composer->document, beginTable) : nullptr;
    if (table) {
        // Counts the next row ahead and ages the spans; state 1 then keeps the next StartRow from
        // counting it again. After row 0 closes, currentRow is 1 and the next row tag opens row 1.
        // A second end tag in state 1 does not move the count.
        StartRow(table, nullptr, nullptr);
        table->rowState = 1;
    }
    return 1;
}

int HTML_BeginDataCell(HTMLComposer *composer, const char *align, const char *bgcolor,
                       const char *colspan, const char *nowrap, const char *rowspan,
                       const char *valign, const char *width) {
    (void)nowrap;
    return BeginCell(composer, false, align, bgcolor, colspan, rowspan, valign, width);
}

int HTML_BeginHeaderCell(HTMLComposer *composer, const char *align, const char *bgcolor,
                         const char *colspan, const char *nowrap, const char *rowspan,
                         const char *valign, const char *width) {
    (void)nowrap;
    return BeginCell(composer, true, align, bgcolor, colspan, rowspan, valign, width);
}

// Closes the cell in a fixed order: style, alignment, EndCell element, stack, blanks, then the
// border and the caption's row. The later steps need the cell off the stack and its blanks gone.
int HTML_EndCell(HTMLComposer *composer, HTMLElement *cell) {
    if (!cell || cell->type != HTMLElementType::BeginCell) return RC_BAD_ARGUMENT;
    composer->style = cell->cell.savedStyle;
    composer->inRun = 0;
    if (cell->cell.hAlign == HTML_ALIGN_CENTER) {
        HTML_AddElement(composer, HTMLElementType::EndCenter);
        composer->lineStart = 1;
    } else if (cell->cell.hAlign == HTML_ALIGN_RIGHT) {
        HTML_AddElement(composer, HTMLElementType::EndRight);
        composer->lineStart = 1;
    }
    int result = HTML_AddElement(composer, HTMLElementType::EndCell);
    HTMLElement *endCell = result == 1 ? composer->current : nullptr;
    composer->lineStart = 1;
    // NULL when the EndCell element could not be made; the cell is still taken off the stack.
    cell->cell.endCell = endCell;
    PopIf(composer, cell);

    HTMLDocument *document = composer->document;
    // Drops the blanks before the cell and at its start; the next line drops those at its end.
    HTML_SkipBlankFillers(document, cell, 1, 1);
    if (endCell) HTML_SkipBlankFillers(document, endCell, 1, 0);

    // With the cell popped, the top is the table that holds it.
    HTMLElement *beginTable = StackTop(composer);
    HTMLTable *table = HTML_TableOf(document, beginTable);
    if (table) {
        // Tested after the blanks are gone, so a cell holding only blanks next to its EndCell
        // counts as empty.
        bool empty = endCell && cell->next == endCell;
        if ((cell->border && (table->frame == 2 || table->frame == 3)) ||
            (table->frame == 0 && empty))
            cell->border = 0;
        // The table's caption takes a row of its own: the row after it is counted here and left in
        // state 1.
        if (beginTable->table.caption == cell) {
            // A bottom caption after a closed row reuses the row already
            // counted; counting another would leave an empty row.
            if (cell->cell.firstRow == kBottomCaptionRow && table->captionAfterClosedRow)
                table->nextColumn = 0;
            else StartRow(table, nullptr, nullptr);
            table->rowState = 1;
        }
    }
    return result;
}

int HTML_BeginCaption(HTMLComposer *composer, const char *align) {
    if (InFlattenedTable(composer)) return 1;
    HTMLElement *beginTable = InnermostTable(composer);
    HTMLTable *table = beginTable ? HTML_TableOf(composer->document, beginTable) : nullptr;
    if (!table) return 1;
    // A caption goes below the table when it asks for it or when a row has already been counted.
    bool bottom = (align && strcasecmp(align, "bottom") == 0) || table->currentRow != -1;
    if (bottom) {
        // Has to be noted before rowState is overwritten, and only for the first caption, the one
        // HTML_EndCell compares with.
        if (!beginTable->table.caption) table->captionAfterClosedRow = table->rowState == 1;
        // State 1 keeps StartRow from counting a row for a bottom caption; its real row is given
        // at the table's end.
        table->rowState = 1;
    }
    // The row's centring becomes the caption's default, since an align of "top" or "bottom" names
    // no horizontal side.
    StartRow(table, "center", nullptr);
    HTMLElement *cell = AddCell(composer, table, beginTable);
    if (!cell) return RC_LOW_MEMORY;
    cell->border = 0;
    cell->cell.savedStyle = composer->style;
    if (!bottom) {
        // A top caption covers no columns. The single -1 counts as free in PlaceCell, so the first
        // real cell starts at column 0.
        HTMLIntVector &spans = table->spans;
        spans.count = 0;
        if (HTML_TableVecAdd(&spans, 0) == 1) spans.values[0] = -1;
    }

    if (beginTable->table.caption) {
        // A further caption is an ordinary cell at the start of its row.
        cell->cell.firstColumn = 0;
        cell->cell.columnEnd = 1;
        cell->cell.firstRow = static_cast<uint16_t>(table->currentRow);
        cell->cell.rowEnd = static_cast<uint16_t>(table->currentRow + 1);
        return 1;
    }
    beginTable->table.caption = cell;
    cell->cell.firstColumn = 0;
    cell->cell.columnEnd = 0xFFFF;  // the column count, at the table end
    // Both row words are placeholders here, and the range is meaningless until HTML_EndTable
    // replaces it.
    if (bottom) {
        cell->cell.firstRow = kBottomCaptionRow;
        cell->cell.rowEnd = kBottomCaptionRow - 1;
    } else {
        cell->cell.firstRow = static_cast<uint16_t>(table->currentRow);
        cell->cell.rowEnd = static_cast<uint16_t>(table->currentRow + 1);
    }
    composer->style = HTML_STYLE_BOLD;
    composer->inRun = 0;
    cell->cell.vAlign = 255;
    cell->cell.hAlign = HTML_ParseHAlign(align, table->rowAlign, HTML_ALIGN_CENTER);
    OpenCellAlignment(composer, cell->cell.hAlign);
    return 1;
}

int HTML_EndCaption(HTMLComposer *composer) {
    if (InFlattenedTable(composer)) return 1;
    HTMLElement *top = StackTop(composer);
    // Closes whichever cell is on top, whether it is the caption or not; with none open the tag is
    // ignored.
    if (top && top->type == HTMLElementType::BeginCell) return HTML_EndCell(composer, top);
    return 1;
}

int HTML_EndTable(HTMLComposer *composer) {
    HTMLTable *open = OpenTableRecord(composer);
    // The end of a flattened table removes only the repeated entry. The cell that took its content
    // stays open, as does the outer table.
    if (open && open->flattened > 0) {
        open->flattened--;
        Stack(composer).count--;
        return 1;
    }
    HTMLElement *beginTable = InnermostTable(composer);
    // A stray end tag with no table open is ignored.
    if (!beginTable) return 1;
    HTMLDocument *document = composer->document;
    int result = HTML_AddElement(composer, HTMLElementType::EndTable);
    HTMLElement *endTable = result == 1 ? composer->current : nullptr;
    PopIf(composer, beginTable);
    composer->lineStart = 0;
    if (!endTable) return result;
    beginTable->table.endTable = endTable;
    endTable->endTable.beginTable = beginTable;
    // Only blanks just inside the table are dropped; those before its BeginTable and after its
    // EndTable stay.
    HTML_SkipBlankFillers(document, beginTable, 0, 1);
    HTML_SkipBlankFillers(document, endTable, 1, 0);

    HTMLTable *table = HTML_TableOf(document, beginTable);
    if (table) {
        // PlaceCell extended the spans to the furthest column in use, so their count is the
        // table's column count.
        int32_t columns = table->spans.count;
        table->columns = columns;
        // Adding index n leaves at least n + 1 entries: three columns have four edges, the last
        // being the right side.
        HTML_TableVecAdd(&table->columnEdges, columns);
        HTML_TableVecAdd(&table->minWidths, columns);
        HTML_TableVecAdd(&table->maxWidths, columns);
        HTML_TableVecAdd(&table->columnWidthKinds, columns);
        HTML_TableVecAdd(&table->columnWidthValues, columns);
        // State 1 has already counted one past the last row. A row left open has not: with row 1
        // still open, currentRow goes from 1 to 2, which is the number of rows.
        if (table->rowState != 1 && table->currentRow < kLastRow) table->currentRow++;
        if (table->currentRow < 0) table->currentRow = 0;
        table->rows = table->currentRow;

        // A rowspan may not reach past the table: a cell in row 0 with rowspan 5 in a table of two
        // rows ends at 2. Cells of nested tables are passed over by the beginTable test, and a
        // bottom caption still carries its marker.
        for (HTMLElement *e = beginTable->next; e && e != endTable; e = e->next) {
            if (e->type == HTMLElementType::BeginCell && e->cell.beginTable == beginTable &&
                e->cell.rowEnd > table->rows && e->cell.firstRow != kBottomCaptionRow)
                e->cell.rowEnd = static_cast<uint16_t>(table->rows);
        }
        HTMLElement *caption = beginTable->table.caption;
        if (caption) {
            caption->cell.columnEnd = static_cast<uint16_t>(columns);
            // The bottom caption becomes an extra last row: with two rows it covers row 2 up to 3,
            // and the table then has three.
            if (caption->cell.firstRow == kBottomCaptionRow) {
                caption->cell.firstRow = static_cast<uint16_t>(table->rows);
                table->rows++;
                caption->cell.rowEnd = static_cast<uint16_t>(table->rows);
            }
        }
        // Comes after the caption's row was added, so that row gets its edge and height too.
        HTML_TableVecAdd(&table->rowEdges, table->rows);
        HTML_TableVecAdd(&table->rowHeights, table->rows);
    }

    // Held back until the outermost table has ended; the end of a nested table still finds entries
    // on the stack.
    if (document->waitingForTable && document->tableStack.count == 0) {
        HTML_AddElement(composer, HTMLElementType::Void);
        if (HTML_ComposerHooks.requestPendingObjects)
            HTML_ComposerHooks.requestPendingObjects(composer);
    }
    return result;
}

// Recognised text wins, then the preset unless it is 255, then the fallback. An unknown word
// counts as no text: in a row aligned right, a cell with align "top" is right-aligned.
uint8_t HTML_ParseHAlign(const char *text, uint8_t preset, uint8_t fallback) {
    if (text) {
        if (strcasecmp(text, "left") == 0) return HTML_ALIGN_LEFT;
        if (strcasecmp(text, "right") == 0) return HTML_ALIGN_RIGHT;
        if (strcasecmp(text, "center") == 0 || strcasecmp(text, "middle") == 0)
            return HTML_ALIGN_CENTER;
    }
    return preset != 255 ? preset : fallback;
}

// Follows the same order as HTML_ParseHAlign, with 255 again meaning no preset.
uint8_t HTML_ParseVAlign(const char *text, uint8_t preset, uint8_t fallback) {
    if (text) {
        if (strcasecmp(text, "top") == 0) return HTML_ALIGN_TOP;
        if (strcasecmp(text, "middle") == 0 || strcasecmp(text, "center") == 0)
            return HTML_ALIGN_MIDDLE;
        if (strcasecmp(text, "bottom") == 0) return HTML_ALIGN_BOTTOM;
    }
    return preset != 255 ? preset : fallback;
}

// Kind 1 is a percentage, 2 a plain number and 0 nothing usable: "50%" gives 1 and 50, "120" gives
// 2 and 120, "12px" gives 0 and 0.
void HTML_ParseLength(const char *text, int32_t *kind, int32_t *value) {
    *kind = 0;
    *value = 0;
    if (!text || !*text) return;
    // Only the first 19 characters are looked at, so a percent sign further on is not seen.
    size_t length = strnlen(text, 19);
    int32_t found = 2;
    const char *percent = static_cast<const char *>(std::memchr(text, '%', length));
    if (percent) {
        // Whatever follows the percent sign is ignored.
        length = static_cast<size_t>(percent - text);
        found = 1;
    }
    for (size_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9') return;
    }
    *kind = found;
    *value = DigitsValue(text, length);
}

// Signs, blanks and the empty string are refused, so an accepted text can go straight to
// ByteValue.
int HTML_IsDigits(const char *text) {
    if (!text || !*text) return 0;
    for (; *text; text++) {
        if (*text < '0' || *text > '9') return 0;
    }
    return 1;
}

int HTML_IsBlankFiller(const HTMLDocument *document, const HTMLElement *element) {
    if (HTML_KindIs(element->type, HTMLKind::Blank)) return 1;
    // A text of exactly one space is filler; two spaces are content. The offset test keeps a
    // negative offset from reaching HTML_TextAt.
    if (element->type == HTMLElementType::Text)
        return element->textLength == 1 && element->textOffset >= 0 &&
               HTML_TextAt(document, element->textOffset)[0] == ' ';
    return 0;
}

void HTML_SkipBlankFillers(HTMLDocument *document, HTMLElement *element, int before, int after) {
    // The first and last elements of the list are never taken out, so the
    // pool's ends stay linked.
    if (before) {
        // Unlinking changes the element's neighbour, so each round looks at the next one until a
        // non-blank stops it.
        while (element->prev && element->prev->prev && HTML_IsBlankFiller(document, element->prev))
            Unlink(element->prev);
    }
    if (after) {
        while (element->next && element->next->next && HTML_IsBlankFiller(document, element->next))
            Unlink(element->next);
    }
}

// Makes the index valid and answers 1. An index already in use changes nothing, so existing values
// are kept; newly added entries read 0.
int HTML_TableVecAdd(HTMLIntVector *vector, int32_t index) {
    if (!vector || index < 0) return RC_BAD_ARGUMENT;
    if (index >= vector->capacity) {
        // Doubles from 10 until the index fits: index 25 in an empty vector gives 10, 20, 40.
        int64_t capacity = vector->capacity > 0 ? static_cast<int64_t>(vector->capacity) * 2 : 10;
        while (capacity <= index) capacity *= 2;
        void *grown =
            capacity <= INT32_MAX
                ? MEM_Realloc(vector->values, static_cast<size_t>(capacity) * sizeof(int32_t))
                : nullptr;
        if (!grown) {
            // When doubling is refused, a smaller growth is tried: for index 1000 at capacity 1000
            // that is 1020 entries instead of 2000.
            capacity = static_cast<int64_t>(index) + 20;
            grown = MEM_Realloc(vector->values, static_cast<size_t>(capacity) * sizeof(int32_t));
            if (!grown) return RC_LOW_MEMORY;
        }
        vector->values = static_cast<int32_t *>(grown);
        std::memset(vector->values + vector->capacity, 0,
                    static_cast<size_t>(capacity - vector->capacity) * sizeof(int32_t));
        vector->capacity = static_cast<int32_t>(capacity);
    }
    if (index >= vector->count) {
        // Entries past the count may hold old values, because HTML_BeginCaption sets the count of
        // the spans to 0 without clearing the memory.
        std::memset(vector->values + vector->count, 0,
                    static_cast<size_t>(index + 1 - vector->count) * sizeof(int32_t));
        vector->count = index + 1;
    }
    return 1;
}

// Leaves an empty vector that HTML_TableVecAdd can fill again from the start.
void HTML_FreeIntVector(HTMLIntVector *vector) {
    MEM_Free(vector->values);
    vector->values = nullptr;
    vector->capacity = 0;
    vector->count = 0;
}

// The record owns its eight vectors, so a vector added to HTMLTable has to be freed here as well.
void HTML_FreeTable(HTMLTable *table) {
    if (!table) return;
    HTML_FreeIntVector(&table->columnEdges);
    HTML_FreeIntVector(&table->rowEdges);
    HTML_FreeIntVector(&table->minWidths);
    HTML_FreeIntVector(&table->maxWidths);
    HTML_FreeIntVector(&table->rowHeights);
    HTML_FreeIntVector(&table->columnWidthKinds);
    HTML_FreeIntVector(&table->columnWidthValues);
    HTML_FreeIntVector(&table->spans);
    MEM_Free(table);
}

void HTML_FreeTables(HTMLDocument *document) {
    if (!document) return;
    for (int i = 0; i < document->tables.count; i++)
        HTML_FreeTable(static_cast<HTMLTable *>(document->tables.items[i]));
    // The stack's entries are elements of the document's list, so only its array is freed, while
    // the table records above were owned.
    MEM_Free(document->tables.items);
    MEM_Free(document->tableStack.items);
    // Empty vectors keep a later call from freeing the same memory twice.
    document->tables = PtrVector{0, 0, nullptr};
    document->tableStack = PtrVector{0, 0, nullptr};
}
