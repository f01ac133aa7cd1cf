#include "html/engine/document.h"

#include <cstring>

#include <sys/mman.h>

#include "runtime/dict.h"
#include "runtime/mem.h"

HTMLDocumentReleasers HTML_DocumentReleasers = {nullptr, nullptr, nullptr};

namespace {

// Resources an element owns. Layout's split copies share their original's
// pointers; only the original frees them.
void FreeElementResources(HTMLElement *element, bool original) {
    if (!original) return;
    if (HTMLFormControl *control = HTML_ControlOf(element)) {
        if (HTML_DocumentReleasers.freeFormControl) HTML_DocumentReleasers.freeFormControl(control);
        else MEM_Free(control);
        element->control = nullptr;
    }
    switch (element->type) {
    case HTMLElementType::Image:
        DICT_Free(element->image.params);
        element->image.params = nullptr;
        break;
    case HTMLElementType::Frame:
        DICT_Free(element->frame.attributes);
        element->frame.attributes = nullptr;
        break;
    case HTMLElementType::BeginFrameset:
        MEM_Free(element->frameset.columnEntries);
        MEM_Free(element->frameset.rowEntries);
        element->frameset.columnEntries = nullptr;
        element->frameset.rowEntries = nullptr;
        break;
    default:
        break;
    }
}

void FreeSlotResources(HTMLElement *element, void *) {
    FreeElementResources(element, !(element->flags & HTML_FLAG_COPY));
}

void FreeElements(HTMLElementPool *pool) {
    HTML_ForEachSlot(pool, FreeSlotResources, nullptr);
    HTML_FreeElementPool(pool);
    MEM_Free(pool);
}

// The text pool of a large page would be copied and cleared again and
// again as it grows, and half as much again would stand empty. It lies in
// an address range reserved up front instead, as large as can be reserved
// up to what the pool's offsets reach, and grows in place: its pages are
// zero and take memory only once written.
constexpr int32_t kTextRangeStep = 1 << 20;  // bytes made usable at a time

void ReserveTextRange(HTMLDocument *document) {
    for (uint64_t size = uint64_t(1) << 31; size >= (uint64_t(16) << 20); size >>= 2) {
        void *range =
            mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED) continue;
        if (mprotect(range, kTextRangeStep, PROT_READ | PROT_WRITE) != 0) {
            munmap(range, size);
            return;
        }
        // The block TBUF_Init made gives way to the range.
        MEM_Free(document->text.text);
        document->text.text = static_cast<char *>(range);
        document->text.capacity = kTextRangeStep;
        document->textRange = size;
        return;
    }
}

// Room for n more bytes in a text pool that lies in its range; false when
// the range is used up.
bool GrowTextRange(HTMLDocument *document, int32_t n) {
    TextBuffer &text = document->text;
    const int64_t needed = int64_t(text.length) + n + 1;
    if (needed <= text.capacity) return true;
    int64_t capacity = (needed + kTextRangeStep - 1) / kTextRangeStep * kTextRangeStep;
    if (capacity > INT32_MAX) capacity = INT32_MAX / kTextRangeStep * kTextRangeStep;
    if (capacity < needed || uint64_t(capacity) > document->textRange) return false;
    if (mprotect(text.text + text.capacity, size_t(capacity - text.capacity),
                 PROT_READ | PROT_WRITE) != 0)
        return false;
    text.capacity = static_cast<int>(capacity);
    return true;
}

// Moves a text pool whose range is used up into a block of its own, which
// grows as a plain buffer; false when memory runs out.
bool LeaveTextRange(HTMLDocument *document) {
    TextBuffer &text = document->text;
    char *block = static_cast<char *>(MEM_Calloc(1, size_t(text.capacity)));
    if (!block) return false;
    std::memcpy(block, text.text, size_t(text.length));
    munmap(text.text, document->textRange);
    text.text = block;
    document->textRange = 0;
    return true;
}

void FreeText(HTMLDocument *document) {
    if (!document->textRange) {
        TBUF_Destroy(&document->text);
        return;
    }
    munmap(document->text.text, document->textRange);
    document->text.text = nullptr;
    document->text.capacity = 0;
    document->text.length = 0;
    document->textRange = 0;
}

}  // namespace

HTMLDocument *HTML_NewDocument(void) {
    HTMLStyleSheet *sheet = HTML_GetDefaultStyleSheet();
    if (!sheet) return nullptr;
    HTMLDocument *document = static_cast<HTMLDocument *>(MEM_Calloc(1, sizeof(HTMLDocument)));
    if (!document) return nullptr;
    if (TBUF_Init(&document->text, nullptr) != 0) {
        MEM_Free(document);
        return nullptr;
    }
    // Without a range the pool grows as a plain text buffer.
    ReserveTextRange(document);
    document->elements = HTML_NewElementPool();
    if (!document->elements) {
        FreeText(document);
        MEM_Free(document);
        return nullptr;
    }
    document->styleSheet = sheet;
    document->lastLine = -1;
    document->selectionStart = HTMLTextPosition{nullptr, -1};
    document->selectionEnd = HTMLTextPosition{nullptr, -1};
    return document;
}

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

void HTML_FreeDocumentContents(HTMLDocument *document) {
    if (!document) return;
    MEM_Free(document->url);
    MEM_Free(document->baseTarget);
    MEM_Free(document->title);
    FreeText(document);
    document->lines = nullptr;  // it lies in the element pool
    if (document->layout) {
        if (HTML_DocumentReleasers.freeLayout) HTML_DocumentReleasers.freeLayout(document->layout);
        else MEM_Free(document->layout);
    }
    MEM_Free(document->background);

    if (document->elements) FreeElements(document->elements);
    for (HTMLObjectSlot *slot = document->objects; slot;) {
        HTMLObjectSlot *next = slot->next;
        HTML_FreeObjectSlot(slot);
        slot = next;
    }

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
    std::memset(document, 0, sizeof(*document));
}

int32_t HTML_StoreText(HTMLDocument *document, const char *bytes, int32_t length) {
    if (document->textRange) {
        if (!bytes) return 0;
        if (length <= 0) length = static_cast<int32_t>(std::strlen(bytes));
        if (!GrowTextRange(document, length) && !LeaveTextRange(document)) return 0;
    }
    return TBUF_Append(&document->text, bytes, length);
}

const char *HTML_TextAt(const HTMLDocument *document, int32_t offset) {
    return document->text.text + offset;
}
