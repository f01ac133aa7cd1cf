// Plain-text rendering at 72 columns.
#include "html/engine/plaintext.h"

#include "html/engine/element.h"
#include "runtime/bytebuf.h"

namespace {

// Renders the display list as text, element by element, into a byte buffer. The whole-document,
// streamed and selection renderings each start with HTML_TextBegin and take elements in list
// order; HTML_TextElement acts on each type, and text goes through TextRange to be wrapped or
// copied. List elements only change the state: tabs and bullets are written later, by
// HTML_TextIndent, when text starts a line. The choice of cell blanks and table line ends reads
// the buffer's last byte, so a buffer emptied between elements must keep that byte.
const HTMLFontClass *ClassOf(const HTMLDocument *document, const HTMLElement *element) {
    const HTMLStyleSheet *sheet = document->styleSheet;
    // Without a sheet, or with a class past the table, the answer is null, which Wraps takes as no
    // wrapping: such text is copied as it stands.
    if (!sheet || element->styleClass >= HTML_FONT_CLASS_COUNT) return nullptr;
    return sheet->classes[element->styleClass];
}

bool Wraps(const HTMLDocument *document, const HTMLElement *element) {
    const HTMLFontClass *fontClass = ClassOf(document, element);
    return fontClass && fontClass->wrap;
}

void Append(HTMLTextState *state, const char *bytes, int32_t n) {
    if (n > 0) BBUF_AppendBytes(state->buffer, bytes, n);
}

// Characters [from, to) of a Text element, wrapped or copied by its class.
void TextRange(HTMLTextState *state, HTMLDocument *document, const HTMLElement *element,
               int32_t from, int32_t to) {
    if (to > element->textLength) to = element->textLength;
    if (from < 0) from = 0;
    // An empty range returns before any indentation, so a pending bullet waits for later text that
    // has characters.
    if (to <= from) return;
    const char *text = HTML_TextAt(document, element->textOffset) + from;
    if (Wraps(document, element)) {
        HTML_TextWrap(state, text, to - from);
    } else {
        HTML_TextIndent(state);
        Append(state, text, to - from);
    }
}

char LastByte(const HTMLTextState *state) {
    int32_t length = BBUF_Length(state->buffer);
    // An empty buffer counts as standing after a newline, so EndLine and Separate add nothing at
    // the very start of the text.
    return length > 0 ? BBUF_Data(state->buffer)[length - 1] : '\n';
}

void EndLine(HTMLTextState *state) {
    if (LastByte(state) != '\n') HTML_TextNewLine(state);
}

void Separate(HTMLTextState *state) {
    char last = LastByte(state);
    // The blank goes through HTML_TextWrap so that it counts in the column. At column 72 it no
    // longer fits and opens the next line instead.
    if (last != '\n' && last != ' ' && last != '\t') HTML_TextWrap(state, " ", 1);
}

void BeginTable(HTMLTextState *state, const HTMLElement *element) {
    EndLine(state);
    // The depth goes on counting past the array so that the matching table ends bring it back to
    // the right entry: at depth 17 only 16 are stored.
    if (state->tableDepth < HTML_TEXT_TABLE_DEPTH)
        state->tables[state->tableDepth] = HTMLTextTable{element, -1};
    state->tableDepth++;
}

void EndTable(HTMLTextState *state) {
    // A table end without a beginning must not take the depth below zero, where BeginTable would
    // index before the array.
    if (state->tableDepth > 0) state->tableDepth--;
    EndLine(state);
}

void BeginCell(HTMLTextState *state, const HTMLElement *cell) {
    int32_t top =
        state->tableDepth < HTML_TEXT_TABLE_DEPTH ? state->tableDepth : HTML_TEXT_TABLE_DEPTH;
    for (int32_t i = top - 1; i >= 0; i--) {
        HTMLTextTable &table = state->tables[i];
        if (table.table != cell->cell.beginTable) continue;
        // For cells whose first rows are 0, 0 and 1, the first differs from the initial -1 and
        // ends the line, the second gets a blank, and the third ends the line again.
        if (table.row != cell->cell.firstRow) {
            table.row = cell->cell.firstRow;
            EndLine(state);
        } else {
            Separate(state);
        }
        return;
    }
    Separate(state);
}

}  // namespace

// Clears the whole state, the sink included, so a streamed rendering has to set its sink after
// this call. The state only borrows the buffer.
void HTML_TextBegin(HTMLTextState *state, ByteBuffer *buffer) {
    *state = HTMLTextState{};
    state->buffer = buffer;
    state->lineStart = 1;
}

// No indentation is written here. It waits for the next text, so an empty line holds no tabs.
void HTML_TextNewLine(HTMLTextState *state) {
    BBUF_AppendByte(state->buffer, '\n');
    state->lines++;
    state->column = 0;
    state->lineStart = 1;
}

void HTML_TextIndent(HTMLTextState *state) {
    if (!state->lineStart) return;
    // Two levels make one tab. At listDepth 4 with a bullet pending, n is 2: a tab, then "  o" and
    // a second tab. None of this counts in the column, so wrapped text has its 72 characters
    // beside the indentation.
    int32_t n = state->listDepth / 2;
    for (int32_t i = 0; i < n; i++) {
        if (state->bulletPending && i + 1 == n) {
            const char *bullet = i == 0 ? "  *" : i == 1 ? "  o" : "  +";
            Append(state, bullet, 3);
            state->bulletPending = 0;
        }
        BBUF_AppendByte(state->buffer, '\t');
    }
    if (n > 0) state->lineStart = 0;
}

// Each pass either writes all that is left, when it fits, or ends the line. If there is no blank
// to break at and the line has already begun, the pass writes only the newline and the next one
// tries again from column 0, so the loop always gets on.
void HTML_TextWrap(HTMLTextState *state, const char *text, int32_t length) {
    while (length > 0) {
        if (state->column + length <= HTML_TEXT_COLUMNS) {
            HTML_TextIndent(state);
            Append(state, text, length);
            state->column += length;
            return;
        }
        int32_t from = HTML_TEXT_COLUMNS - state->column;
        if (from > length - 1) from = length - 1;
        int32_t blank = -1;
        // The search starts one character past the room left, because a blank may hang over the
        // edge: from column 0, a blank at index 72 still ends a line of 72 characters. Index 0 is
        // left out, since breaking there would split off nothing but the blank.
        for (int32_t i = from; i > 0; i--) {
            if (text[i] == ' ') {
                blank = i;
                break;
            }
        }
        if (blank >= 0) {
            HTML_TextIndent(state);
            Append(state, text, blank + 1);
            text += blank + 1;
            length -= blank + 1;
        } else if (state->column == 0) {
            HTML_TextIndent(state);
            // At column 0, failing to fit means that more than 72 characters remain, so this cut
            // stays inside the text.
            Append(state, text, HTML_TEXT_COLUMNS);
            text += HTML_TEXT_COLUMNS;
            length -= HTML_TEXT_COLUMNS;
        }
        HTML_TextNewLine(state);
    }
}

void HTML_TextElement(HTMLTextState *state, HTMLDocument *document, const HTMLElement *element) {
    switch (element->type) {
    case HTMLElementType::Text:
        TextRange(state, document, element, 0, element->textLength);
        break;
    case HTMLElementType::VerticalTab:
        // A line end for each unit of each of the like spaces it stands for.
        for (int32_t i = 0; i < element->count * (element->repeats + 1); i++)
            HTML_TextNewLine(state);
        state->lineStart = 1;
        break;
    case HTMLElementType::HorizontalRule: {
        // The literal must hold exactly HTML_TEXT_COLUMNS hyphens: that many bytes are appended,
        // and a shorter one would put zero bytes into the text.
        static const char rule[HTML_TEXT_COLUMNS + 1] =
            "------------------------------------------------------------------------";
        // Written even when the line has already ended, which leaves an empty line above the rule.
        HTML_TextNewLine(state);
        Append(state, rule, HTML_TEXT_COLUMNS);
        HTML_TextNewLine(state);
        break;
    }
    case HTMLElementType::NewLine:
    // A BR ends its line too: left out, the words on either side of it
    // would run together.
    case HTMLElementType::LineBreak:
        // In wrapped text a second line end in a row writes nothing, as the column is still 0.
        // Copied text never moves the column, so its class has to be asked as well.
        if (state->column != 0 || !Wraps(document, element)) HTML_TextNewLine(state);
        state->lineStart = 1;
        break;
    case HTMLElementType::BeginList:
    case HTMLElementType::EndList:
    case HTMLElementType::ListItem:
    case HTMLElementType::Indent:
    case HTMLElementType::Outdent:
    case HTMLElementType::OpenListItem:
    case HTMLElementType::CloseListItem:
        // Takes effect at the next indentation; tabs already on the current line stay.
        state->listDepth = element->level;
        break;
    case HTMLElementType::Tab:
        BBUF_AppendByte(state->buffer, '\t');
        break;
    case HTMLElementType::Bullet:
        state->bulletPending = 1;
        state->listDepth = element->level;
        break;
    case HTMLElementType::BeginTable:
        BeginTable(state, element);
        break;
    case HTMLElementType::EndTable:
        EndTable(state);
        break;
    case HTMLElementType::BeginCell:
        BeginCell(state, element);
        break;
    case HTMLElementType::Not:
    case HTMLElementType::Image:
    case HTMLElementType::FormEdit:
    case HTMLElementType::FormPassword:
    case HTMLElementType::FormCheckBox:
    case HTMLElementType::FormRadio:
    case HTMLElementType::FormSubmit:
    case HTMLElementType::FormReset:
    case HTMLElementType::FormCombo:
    case HTMLElementType::FormList:
    case HTMLElementType::FormTextArea:
    case HTMLElementType::BeginForm:
    case HTMLElementType::EndForm:
    case HTMLElementType::FormMultiList:
    case HTMLElementType::Hidden:
    case HTMLElementType::FormImage:
    case HTMLElementType::BeginCenter:
    case HTMLElementType::EndCenter:
    case HTMLElementType::BrClearLeft:
    case HTMLElementType::BrClearRight:
    case HTMLElementType::BrClearAll:
    case HTMLElementType::EndCell:
    case HTMLElementType::Void:
    case HTMLElementType::BeginRight:
    case HTMLElementType::EndRight:
    case HTMLElementType::BeginFrameset:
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

namespace {

// A threshold and not a limit: FlushBlock runs between elements, so a block grows past it by
// whatever the last element added.
enum { kTextBlock = 64 << 10 };

// Hands all but the last byte of a full buffer to the sink: the renderer
// reads the byte before the next to decide on blanks and line ends.
int FlushBlock(HTMLTextState *state) {
    ByteBuffer *buffer = state->buffer;
    int32_t length = BBUF_Length(buffer);
    if (length < kTextBlock) return 0;
    char *data = BBUF_Data(buffer);
    if (state->sink(data, length - 1, state->sinkData) != 0) return -1;
    data[0] = data[length - 1];
    // The kept byte becomes the first of the next block, so the sink gets it once, in its place.
    buffer->length = 1;
    return 0;
}

}  // namespace

int HTML_WriteDocumentText(HTMLDocument *document, HTMLTextSink sink, void *data) {
    if (!document || !document->elements || !sink) return -1;
    ByteBuffer *buffer = BBUF_New();
    if (!buffer) return -1;
    HTMLTextState state;
    HTML_TextBegin(&state, buffer);
    state.sink = sink;
    state.sinkData = data;
    int result = 0;
    for (HTMLElement *element = HTML_FirstElement(document->elements); element && result == 0;
         element = element->next) {
        HTML_TextElement(&state, document, element);
        result = FlushBlock(&state);
    }
    // Hands over what is left, with the byte FlushBlock kept. An empty text never reaches the
    // sink, and any nonzero answer from it becomes -1.
    if (result == 0 && BBUF_Length(buffer) > 0)
        result = sink(BBUF_Data(buffer), BBUF_Length(buffer), data) != 0 ? -1 : 0;
    BBUF_Free(buffer);
    return result;
}

ByteBuffer *HTML_DocumentToText(HTMLDocument *document) {
    if (!document || !document->elements) return nullptr;
    ByteBuffer *buffer = BBUF_New();
    if (!buffer) return nullptr;
    HTMLTextState state;
    HTML_TextBegin(&state, buffer);
    for (HTMLElement *element = HTML_FirstElement(document->elements); element;
         element = element->next)
        HTML_TextElement(&state, document, element);
    return buffer;
}

ByteBuffer *HTML_SelectionToText(HTMLDocument *document) {
    if (!document) return nullptr;
    HTMLElement *start = document->selectionStart.element;
    HTMLElement *end = document->selectionEnd.element;
    // Only the start is required. With a null end the loop below runs to the end of the list.
    if (!start) return nullptr;
    ByteBuffer *buffer = BBUF_New();
    if (!buffer) return nullptr;
    HTMLTextState state;
    // Elements before the start are not replayed, so a selection that begins inside a list has
    // depth 0 until an element within it sets a level.
    HTML_TextBegin(&state, buffer);

    HTMLElement *element = start;
    if (start->type == HTMLElementType::Text) {
        int32_t from = document->selectionStart.index;
        if (end == start) {
            TextRange(&state, document, start, from, document->selectionEnd.index);
            return buffer;
        }
        TextRange(&state, document, start, from, start->textLength);
        element = start->next;
    }
    for (; element && element != end; element = element->next)
        HTML_TextElement(&state, document, element);
    // An element other than text that is both start and end skips the loop and is rendered here,
    // once.
    if (element == end && end) {
        if (end->type == HTMLElementType::Text)
            TextRange(&state, document, end, 0, document->selectionEnd.index);
        else HTML_TextElement(&state, document, end);
    }
    return buffer;
}
