// Plain-text rendering of a document or of its selection: the text saved
// by "save as text" and the text of the X selection. Wrapping text is
// re-wrapped at 72 columns, preformatted text copied unchanged, lists shown
// by tab indentation with a bullet, rules as a line of 72 hyphens, table
// cells apart and table rows on lines of their own. It reads
// the display list alone, except the `level` words that layout writes into
// list and bullet elements.
#pragma once

#include <cstdint>

#include "html/engine/document.h"

struct ByteBuffer;

enum { HTML_TEXT_COLUMNS = 72, HTML_TEXT_TABLE_DEPTH = 16 };

// A table being rendered and the row of its last cell (-1 before any).
struct HTMLTextTable {
    const HTMLElement *table;
    int32_t row;
};

// Where a streamed rendering hands its text, in order: `length` bytes at
// `bytes`, valid during the call. Returns 0, or -1 to stop the rendering.
typedef int (*HTMLTextSink)(const char *bytes, int32_t length, void *data);

// The state of one rendering. Each rendering starts from a fresh state:
// no list depth, at a line start, no bullet pending.
struct HTMLTextState {
    ByteBuffer *buffer;
    int32_t lines;   // newlines written
    int32_t column;  // characters appended by wrapping on this line
    int32_t listDepth;
    int32_t lineStart;
    int32_t bulletPending;
    // Open tables, innermost last: cells of one row are kept apart by a
    // blank and every row starts a line. Tables nested deeper than the
    // stack holds only keep their cells apart.
    HTMLTextTable tables[HTML_TEXT_TABLE_DEPTH];
    int32_t tableDepth;
    // A streamed rendering's sink, or NULL: the buffer then keeps the whole
    // text.
    HTMLTextSink sink;
    void *sinkData;
};

// Sets up a state over a buffer, as at the start of a rendering.
void HTML_TextBegin(HTMLTextState *state, ByteBuffer *buffer);
// A new buffer with the whole document's text; NULL when it cannot be made.
ByteBuffer *HTML_DocumentToText(HTMLDocument *document);
// Renders the whole document's text as HTML_DocumentToText does, handing it
// to the sink in blocks instead of keeping it: the memory taken stays that
// of one block, however long the document. 0, or -1 when the document has
// no display list, a block cannot be made or the sink stopped.
int HTML_WriteDocumentText(HTMLDocument *document, HTMLTextSink sink, void *data);
// A new buffer with the selected text, from the start position up to, not
// including, the end position; NULL when the document has no selection or
// the buffer cannot be made.
ByteBuffer *HTML_SelectionToText(HTMLDocument *document);

void HTML_TextElement(HTMLTextState *state, HTMLDocument *document, const HTMLElement *element);
void HTML_TextNewLine(HTMLTextState *state);
void HTML_TextIndent(HTMLTextState *state);
void HTML_TextWrap(HTMLTextState *state, const char *text, int32_t length);
