// Tables in the composer: TABLE, CAPTION, TR, TD, TH and their ends become
// BeginTable, BeginCell, EndCell and EndTable elements and one HTMLTable per
// TABLE. Every cell is placed on a grid of rows and columns as it arrives,
// row spans of earlier rows included; the table's size is fixed at its end.
//
// Open tables and cells are kept on the document's `tableStack`, innermost
// last. Each operation that works on "the innermost table" first ends an
// open cell on top of the stack; with no table open it does nothing and
// answers 1. Results: 1, or -3 when an element or record cannot be made
// (what was built before stays).
//
// Hostile input is bounded: spans and the column count stop at
// HTML_MAX_TABLE_SPAN, rows at what a cell's 16-bit row words hold, and
// tables nested deeper than HTML_MAX_TABLE_DEPTH are flattened into the
// cell that holds them (their own rows and cells become plain content).
#pragma once

#include <cstdint>

#include "html/engine/element.h"

struct HTMLComposer;
struct HTMLDocument;

enum {
    HTML_MAX_TABLE_SPAN = 1000,   // largest COLSPAN and ROWSPAN, and the most columns
    HTML_MAX_TABLE_ROWS = 65535,  // rows a cell's row words can address
    HTML_MAX_TABLE_DEPTH = 64,    // tables open inside each other
};

// A growable array of 32-bit values; the owner zeroes the record.
struct HTMLIntVector {
    int32_t capacity;
    int32_t count;
    int32_t *values;
};

struct HTMLTable {
    HTMLIntVector columnEdges;  // layout; columns + 1 values at the table end
    HTMLIntVector rowEdges;     // layout; rows + 1 values
    HTMLIntVector minWidths;    // layout; columns + 1 values
    HTMLIntVector maxWidths;    // layout; columns + 1 values
    HTMLIntVector rowHeights;   // layout; rows + 1 values
    int32_t columns;            // set at the table end
    int32_t rows;               // set at the table end, a bottom caption included
    int32_t layoutWord;         // table layout's
    int32_t left;
    int32_t top;
    int32_t layoutState;
    int32_t widthKind;  // TABLE WIDTH: 0 none, 1 percent, 2 pixels
    int32_t widthValue;
    HTMLIntVector columnWidthKinds;  // per column, WIDTH of the last cell starting there
    HTMLIntVector columnWidthValues;
    // Per column, the rows (the current one included) that a cell placed
    // earlier still covers; the first value is -1 while only a top caption
    // has been placed.
    HTMLIntVector spans;
    int32_t nextColumn;     // where the next cell of the row is tried
    int32_t currentRow;     // -1 before the first row
    int32_t rowState;       // 0 no row yet, 1 closed (next row counted), 2 open
    uint8_t rowAlign;       // TR ALIGN: 4, 5, 11 or 255 for none
    uint8_t rowVAlign;      // TR VALIGN: 1, 2, 3 or 255 for none
    uint8_t frame;          // BORDERSTYLE: 0 not given, 1 all, 2 none, 3 frame
    uint8_t maxGeneration;  // table layout's
    uint8_t minGeneration;
    uint8_t border;
    uint8_t borderFar;
    uint8_t cellBorderNear;  // 1 when the table border is above 0
    uint8_t cellBorderFar;
    uint8_t cellPadding;  // 1 unless given
    uint8_t cellSpacing;  // 2 unless given
    uint8_t tableStyle;   // always 1
    uint8_t hasBgColor;
    HTMLColor bgColor;

    // Bookkeeping of the composer.
    int32_t depth;                  // 1 for an outermost table
    int32_t flattened;              // TABLEs inside this one dropped for depth
    int32_t captionAfterClosedRow;  // the bottom caption began after a row end
};

// ---- Builder entry points (attribute values are NULL when absent).
// BORDER written without a value arrives as "".
int HTML_BeginTable(HTMLComposer *composer, const char *align, const char *bgcolor,
                    const char *border, const char *borderStyle, const char *cellPadding,
                    const char *cellSpacing, const char *nowrap, const char *width);
int HTML_BeginCaption(HTMLComposer *composer, const char *align);
int HTML_EndCaption(HTMLComposer *composer);
int HTML_BeginRow(HTMLComposer *composer, const char *align, const char *nowrap,
                  const char *valign);
int HTML_EndRow(HTMLComposer *composer);
int HTML_BeginDataCell(HTMLComposer *composer, const char *align, const char *bgcolor,
                       const char *colspan, const char *nowrap, const char *rowspan,
                       const char *valign, const char *width);
int HTML_BeginHeaderCell(HTMLComposer *composer, const char *align, const char *bgcolor,
                         const char *colspan, const char *nowrap, const char *rowspan,
                         const char *valign, const char *width);
// Ends a cell (a BeginCell on top of `tableStack`).
int HTML_EndCell(HTMLComposer *composer, HTMLElement *cell);
int HTML_EndTable(HTMLComposer *composer);

// ---- Helpers the composer uses.
// The top of `tableStack` (NULL when empty) and its kind through `kind`
// (BeginTable, BeginCell, or Void when the stack is empty).
HTMLElement *HTML_InnermostTableItem(HTMLComposer *composer, HTMLElementType *kind);
// 1 when a table is open and its innermost item is not a cell: content met
// there opens an implicit cell first.
int HTML_InTableOutsideCell(HTMLComposer *composer);
// The record of a BeginTable element; NULL for anything else.
HTMLTable *HTML_TableOf(HTMLDocument *document, const HTMLElement *beginTable);

// ---- Attribute readers.
// "left" 4, "right" 5, "center"/"middle" 11 (any case); else the preset
// when it is not 255, else the fallback.
uint8_t HTML_ParseHAlign(const char *text, uint8_t preset, uint8_t fallback);
// "top" 1, "middle"/"center" 2, "bottom" 3; else preset, else fallback.
uint8_t HTML_ParseVAlign(const char *text, uint8_t preset, uint8_t fallback);
// A length: kind 0 none or invalid, 1 percent, 2 pixels.
void HTML_ParseLength(const char *text, int32_t *kind, int32_t *value);
// 1 when the text is nonempty and decimal digits only.
int HTML_IsDigits(const char *text);
// 1 for a one-byte blank Text, a NewLine or a VerticalTab.
int HTML_IsBlankFiller(const HTMLDocument *document, const HTMLElement *element);
// Unlinks the blank fillers right before (`before`) and/or right after
// (`after`) an element; they stay in the pool.
void HTML_SkipBlankFillers(HTMLDocument *document, HTMLElement *element, int before, int after);

// ---- Integer vectors: grow by 10, then doubling, else 20 more; new values 0.
// Makes room for index `index` (count becomes at least index + 1); 1, or -3
// (the vector keeps its values).
int HTML_TableVecAdd(HTMLIntVector *vector, int32_t index);
void HTML_FreeIntVector(HTMLIntVector *vector);

// Frees a table with its vectors; NULL is allowed.
void HTML_FreeTable(HTMLTable *table);
// Frees `tableStack` and every table of a document and empties both.
void HTML_FreeTables(HTMLDocument *document);
