// Table layout: a whole table, BeginTable to EndTable, is one line of the
// enclosing layout. The line formatter walks it several times (passes):
// the widest and the narrowest width of every column are measured by laying
// each cell out in an unbounded and in a zero-width box, the column edges
// follow from those widths, the room and the WIDTH attributes, the cells
// are laid out at their final widths to size the rows, and last they are
// placed with their vertical alignment. The EndTable sends the walk back
// to the BeginTable until the table is done; a table nested in a cell takes
// one pass per pass of the table holding it.
//
// Bounds: tables nested deeper than HTML_MAX_TABLE_LAYOUT_DEPTH lay their
// cells out as plain lines of the cell holding them; widths are computed
// in 64-bit arithmetic and clamped, so hostile WIDTH values cannot wrap.
#pragma once

#include <cstdint>

#include "html/engine/element.h"
#include "html/engine/layout.h"
#include "html/engine/table.h"

struct HTMLStyleSheet;

enum {
    HTML_MAX_TABLE_LAYOUT_DEPTH = 64,
    HTML_MAX_COLUMN_WIDTH = 1 << 20,  // widest column the layout gives out
};

// `HTMLTable::layoutState`.
enum {
    HTML_TABLE_NEW = 0,
    HTML_TABLE_WIDEST = 1,
    HTML_TABLE_ROWS = 2,
    HTML_TABLE_PLACE = 3,
    HTML_TABLE_DONE = 4,
    HTML_TABLE_STOPPED = 5,
    HTML_TABLE_NARROWEST = 6,
};

// Hands the line formatter the table and frameset handlers below; every
// composer does so when it is made.
void HTML_InstallTableLayout(void);

// The line formatter's handler of BeginTable, EndTable and BeginCell.
void HTML_FormatTableElement(HTMLLineState *state, HTMLElement *element);
// The line formatter's handler of a BeginFrameset: the frameset is laid out
// in the document's layout rectangle; answers the element where it ended.
HTMLElement *HTML_FormatFramesetElement(HTMLLineState *state, HTMLElement *element);

// Lays a cell's content out in its own context in the box {left, right,
// top}; answers the largest right and bottom of its elements, -1 each for
// an empty cell.
void HTML_LayoutCell(HTMLLayoutView *view, HTMLDocument *document, const RECT *box,
                     HTMLElement *cell, int32_t pass, uint8_t generation, int32_t *width,
                     int32_t *height);
// Sets the column edges of a table laid out from x with the right edge.
void HTML_ComputeColumns(HTMLTable *table, int32_t x, int32_t rightEdge,
                         const HTMLStyleSheet *sheet);
// 1 when the table's EndTable exists.
int HTML_TableComplete(const HTMLElement *beginTable);
// The table's outline for drawing and printing its border, a caption left
// outside. 1, or -2 without a laid-out table.
int HTML_TableRect(HTMLDocument *document, const HTMLElement *beginTable, RECT *out);
