/*
 * Creates and tears down the record of one loaded document and manages the text pool its strings
 * are appended to. Creation borrows the shared style sheet and gives the document its own text
 * buffer and element pool. Teardown walks the element slots to free what they own, then the pool,
 * the object slots, the tables and the small linked lists. Form controls, tables and the layout
 * context go through a global table of release functions, which must be filled in before a
 * document holding such records is freed.
 */
#include "html/engine/document.h"

#include <cstring>

#include "html/engine/layout.h"
#include "runtime/dict.h"
#include "runtime/mem.h"

// Shared by all documents. While an entry is null, only the record itself is freed and whatever it
// points to stays allocated.
HTMLDocumentReleasers HTML_DocumentReleasers = {nullptr, nullptr, nullptr};

namespace {

constexpr int kFirstTextBytes = 512;

// Resources an element owns. Layout's split copies share their original's
// pointers; only the original frees them.
void FreeElementResources(HTMLElement *element, bool original) {
    if (!original) return;
    if (HTMLFormControl *control = HTML_ControlOf(element)) {
        if (HTML_DocumentReleasers.freeFormControl) HTML_DocumentReleasers.freeFormControl(control);
        else MEM_Free(control);
        element->control = nullptr;
    }
    // There is no default case, so a compiler with switch warnings on reports a record kind added
    // later that has no decision here about what it owns.
    switch (HTML_RecordOf(element->type)) {
    case HTMLRecord::Image:
        DICT_Free(element->image.params);
        element->image.params = nullptr;
        break;
    case HTMLRecord::Frame:
        DICT_Free(element->frame.attributes);
        element->frame.attributes = nullptr;
        break;
    case HTMLRecord::Frameset:
        MEM_Free(element->frameset.columnEntries);
        MEM_Free(element->frameset.rowEntries);
        element->frameset.columnEntries = nullptr;
        element->frameset.rowEntries = nullptr;
        break;
    case HTMLRecord::Whole:
    case HTMLRecord::Common:
    case HTMLRecord::Text:
    case HTMLRecord::Rule:
    case HTMLRecord::Table:
    case HTMLRecord::EndTable:
    case HTMLRecord::Cell:
    case HTMLRecord::EndFrameset:
    case HTMLRecord::FrameBorder:
        break;
    }
}

// Slot callback for HTML_ForEachSlot. A slot with HTML_FLAG_COPY set is passed on as not original
// and left alone; freeing through it too would release the shared pointers twice.
void FreeSlotResources(HTMLElement *element, void *) {
    FreeElementResources(element, !(element->flags & HTML_FLAG_COPY));
}

// The order matters: the slots live in the pool's memory, so their resources go first, then the
// pool's storage, then the pool record.
void FreeElements(HTMLElementPool *pool) {
    HTML_ForEachSlot(pool, FreeSlotResources, nullptr);
    HTML_FreeElementPool(pool);
    MEM_Free(pool);
}

// Room for n more bytes and the zero after them; the text buffer's own
// growth rule decides how much more.
bool RoomForText(HTMLDocument *document, int32_t n) {
    TextBuffer *text = &document->text;
    // INT32_MAX is refused because n + 1 below would overflow. For n = 10 with no room left, the
    // buffer is asked to grow by 11.
    if (n < 0 || n == INT32_MAX) return false;
    return TBUF_HasRoom(text, n) || TBUF_Grow(text, n + 1) == 0;
}

}  // namespace

// The style sheet is fetched first because it is borrowed and needs no undoing if a later step
// fails. Each later failure frees what was allocated before it.
HTMLDocument *HTML_NewDocument(void) {
    HTMLStyleSheet *sheet = HTML_GetDefaultStyleSheet();
    if (!sheet) return nullptr;
    HTMLDocument *document = static_cast<HTMLDocument *>(MEM_Calloc(1, sizeof(HTMLDocument)));
    if (!document) return nullptr;
    // A frame or an error page holds a few words: the pool grows from
    // little, by half as much again each time.
    if (TBUF_InitSized(&document->text, nullptr, kFirstTextBytes) != 0) {
        MEM_Free(document);
        return nullptr;
    }
    document->elements = HTML_NewElementPool();
    if (!document->elements) {
        TBUF_Destroy(&document->text);
        MEM_Free(document);
        return nullptr;
    }
    document->styleSheet = sheet;
    // Zero would be a valid line index, so the zeroed record needs -1 here to say that no line is
    // final yet.
    document->lastLine = -1;
    document->selectionStart = HTMLTextPosition{nullptr, -1};
    document->selectionEnd = HTMLTextPosition{nullptr, -1};
    return document;
}

// Does not unlink the slot, so a caller walking a list must read next beforehand. The child
// pointer is not released here.
void HTML_FreeObjectSlot(HTMLObjectSlot *slot) {
    if (!slot) return;
    MEM_Free(slot->url);
    MEM_Free(slot->classId);
    MEM_Free(slot->codeBase);
    MEM_Free(slot->codeType);
    MEM_Free(slot->type);
    MEM_Free(slot->id);
    MEM_Free(slot);
}

namespace {

// About what the document holds, for the heap's trimming.
size_t HeldBytes(const HTMLDocument *document) {
    // Text and lines count by capacity, element chunks by the bytes used. Strings, object slots
    // and tables are left out, so the sum is an estimate.
    size_t bytes = sizeof(HTMLDocument) + size_t(document->text.capacity) +
                   size_t(document->lineCapacity) * sizeof(HTMLLine);
    for (const HTMLElementChunk *chunk = document->elements ? document->elements->first : nullptr;
         chunk; chunk = chunk->next)
        bytes += chunk->used;
    return bytes;
}

}  // namespace

void HTML_FreeDocumentContents(HTMLDocument *document) {
    if (!document) return;
    // Must come before the frees below, since it reads the capacities and walks the element
    // chunks.
    MEM_NoteFreed(HeldBytes(document));
    MEM_Free(document->url);
    MEM_Free(document->baseTarget);
    MEM_Free(document->title);
    TBUF_Destroy(&document->text);
    // The size passed is worked out from lineCapacity, which must therefore still match the
    // allocation.
    MEM_FreeBlock(document->lines, size_t(document->lineCapacity) * sizeof(HTMLLine));
    if (document->layout) {
        if (HTML_DocumentReleasers.freeLayout) HTML_DocumentReleasers.freeLayout(document->layout);
        else MEM_Free(document->layout);
    }
    // Frees the holder alone. Its slot is also on the objects list and is freed in that loop.
    MEM_Free(document->background);

    if (document->elements) FreeElements(document->elements);
    for (HTMLObjectSlot *slot = document->objects; slot;) {
        HTMLObjectSlot *next = slot->next;
        HTML_FreeObjectSlot(slot);
        slot = next;
    }

    // Only the pointer array is freed: the entries are elements and went with the pool. The tables
    // vector below owns its records, so those are released one by one before its array.
    MEM_Free(document->tableStack.items);
    for (int i = 0; i < document->tables.count; i++) {
        HTMLTable *table = static_cast<HTMLTable *>(document->tables.items[i]);
        if (HTML_DocumentReleasers.freeTable) HTML_DocumentReleasers.freeTable(table);
        else MEM_Free(table);
    }
    MEM_Free(document->tables.items);
    MEM_Free(document->changedObjects.items);

    for (HTMLFramesetNode *node = document->framesetStack; node;) {
        HTMLFramesetNode *next = node->next;
        MEM_Free(node);
        node = next;
    }
    for (HTMLFloat *node = document->floats; node;) {
        HTMLFloat *next = node->next;
        MEM_Free(node);
        node = next;
    }
    // This also sets lastLine and the selection indices to 0, not the -1 that HTML_NewDocument
    // gives, so the record is not ready for reuse as a new document.
    std::memset(document, 0, sizeof(*document));
}

void HTML_TrimText(HTMLDocument *document) { TBUF_Trim(&document->text); }

// A return of 0 can mean null bytes, an empty string or a failed growth; the caller cannot tell
// these apart from the result.
int32_t HTML_StoreText(HTMLDocument *document, const char *bytes, int32_t length) {
    if (!bytes) return 0;
    if (length <= 0) length = static_cast<int32_t>(std::strlen(bytes));
    if (!RoomForText(document, length)) return 0;
    return TBUF_Append(&document->text, bytes, length);
}

// The offset is not range-checked. Keep offsets and not pointers across later appends, since
// growing may move the buffer.
const char *HTML_TextAt(const HTMLDocument *document, int32_t offset) {
    return document->text.text + offset;
}
