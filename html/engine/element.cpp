// The element pool: chunks of zero-filled pages, never freed before the
// pool, so elements never move. Slots are handed out in order; a record made
// for a known kind takes only the bytes its kind uses.
#include "html/engine/element.h"

#include <cstddef>
#include <cstring>

#include "runtime/mem.h"

#if defined(__SANITIZE_ADDRESS__)
#define HTML_POOL_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HTML_POOL_POISONS 1
#endif
#endif

#ifdef HTML_POOL_POISONS
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uint32_t kWord = 8;
constexpr uint32_t kChunkHeader = (sizeof(HTMLElementChunk) + kWord - 1) / kWord * kWord;
constexpr uint32_t kSpaceRecord = offsetof(HTMLElement, border);
constexpr uint32_t kPlainRecord = offsetof(HTMLElement, hrefOffset);
constexpr uint32_t kLinkRecord = offsetof(HTMLElement, nameOffset);
constexpr uint32_t kRecordHeader = offsetof(HTMLElement, textColor);
constexpr uint32_t kFullRecord = sizeof(HTMLElement);

static_assert(offsetof(HTMLElement, count) < kSpaceRecord, "a vertical space holds its count");
static_assert(offsetof(HTMLElement, nameLength) + sizeof(uint16_t) <= kLinkRecord,
              "the link words end before the anchor name");
static_assert(kSpaceRecord % kWord == 0 && kPlainRecord % kWord == 0 && kLinkRecord % kWord == 0 &&
                  kRecordHeader % kWord == 0 && kFullRecord % kWord == 0,
              "records are whole words");
static_assert(offsetof(HTMLElement, control) + sizeof(HTMLFormControl *) == kFullRecord,
              "only a whole record holds a form control");
static_assert(kFullRecord / kWord <= 0xFF, "slotWords holds any record");

constexpr uint32_t Record(size_t member) {
    return (kRecordHeader + member + kWord - 1) / kWord * kWord;
}

// The bytes a slot occupies in its chunk. Checked builds give every slot
// room for any kind and poison what its kind may not touch, so a read of
// another kind's member is caught instead of landing in the next record.
uint32_t Stride(uint32_t recordBytes) {
#ifdef HTML_POOL_POISONS
    (void)recordBytes;
    return kFullRecord;
#else
    return recordBytes;
#endif
}

// ---- the blocks first chunks share ----

constexpr uint32_t kSlices = HTML_LARGEST_CHUNK_BYTES / HTML_FIRST_CHUNK_BYTES;

// At the start of a shared block, in its first slice. Its first words read
// as a chunk header whose pool is NULL and whose index is 0, so that the
// places and links of the elements in its slices count from the block.
struct SharedBlock {
    HTMLElementChunk header;
    SharedBlock *next;
    uint64_t taken[kSlices / 64];  // bit i: slice i is some pool's first chunk
    uint32_t takenCount;
};
static_assert(sizeof(SharedBlock) <= HTML_FIRST_CHUNK_BYTES, "the header fits its slice");

// Blocks with a slice free or none taken; at most one stays with none.
SharedBlock *g_shared;

bool SliceTaken(const SharedBlock *block, uint32_t slice) {
    return block->taken[slice / 64] >> (slice % 64) & 1;
}

// A free slice of a shared block, zero-filled, or NULL when no block can
// be mapped.
void *TakeSlice() {
    SharedBlock *block = g_shared;
    while (block && block->takenCount == kSlices - 1) block = block->next;
    if (!block) {
        // Small documents touch a page or two of their slices: a huge page
        // would take the whole block at once.
        block = static_cast<SharedBlock *>(
            MEM_AllocScatteredPages(HTML_LARGEST_CHUNK_BYTES, HTML_LARGEST_CHUNK_BYTES));
        if (!block) return nullptr;
        block->header.size = HTML_LARGEST_CHUNK_BYTES;
        block->header.used = HTML_LARGEST_CHUNK_BYTES;
        block->taken[0] = 1;  // the block's own header
        block->next = g_shared;
        g_shared = block;
    }
    uint32_t slice = 1;
    while (SliceTaken(block, slice)) slice++;
    block->taken[slice / 64] |= uint64_t(1) << (slice % 64);
    block->takenCount++;
    return reinterpret_cast<char *>(block) + size_t(slice) * HTML_FIRST_CHUNK_BYTES;
}

// Gives a slice back, its pages to the system (they come back zero); a
// block left with no slice taken is unmapped unless it is the only one
// without.
void GiveSlice(HTMLElementChunk *chunk) {
    auto *block =
        const_cast<SharedBlock *>(reinterpret_cast<const SharedBlock *>(HTML_ChunkOf(chunk)));
    const uint32_t slice =
        uint32_t((reinterpret_cast<char *>(chunk) - reinterpret_cast<char *>(block)) /
                 HTML_FIRST_CHUNK_BYTES);
    MEM_DiscardPages(chunk, HTML_FIRST_CHUNK_BYTES);
    block->taken[slice / 64] &= ~(uint64_t(1) << (slice % 64));
    if (--block->takenCount > 0) return;
    for (SharedBlock *other = g_shared; other; other = other->next) {
        if (other == block || other->takenCount > 0) continue;
        SharedBlock **link = &g_shared;
        while (*link != block) link = &(*link)->next;
        *link = block->next;
        MEM_FreePages(block, HTML_LARGEST_CHUNK_BYTES);
        return;
    }
}

bool InSharedBlock(const HTMLElementChunk *chunk) { return HTML_ChunkOf(chunk)->pool == nullptr; }

// A chunk of `size` bytes on a boundary of the largest chunk size, so that
// links find it from an element's address; a first chunk is a slice of a
// shared block when one can be had. NULL when memory runs out or the pool
// holds as many chunks as its links can name.
HTMLElementChunk *NewChunk(HTMLElementPool *pool, uint32_t size) {
    if (uint32_t(pool->chunkCount) >= HTML_MAX_CHUNKS) return nullptr;
    if (pool->chunkCount == pool->chunkCapacity) {
        const int32_t capacity = pool->chunkCapacity ? pool->chunkCapacity * 2 : 8;
        auto *chunks = static_cast<HTMLElementChunk **>(
            MEM_Realloc(pool->chunks, size_t(capacity) * sizeof(HTMLElementChunk *)));
        if (!chunks) return nullptr;
        pool->chunks = chunks;
        pool->chunkCapacity = capacity;
    }
    void *pages = pool->chunkCount == 0 && size == HTML_FIRST_CHUNK_BYTES ? TakeSlice() : nullptr;
    // A chunk of the largest size fills a huge page.
    if (!pages) pages = MEM_AllocPages(size, HTML_LARGEST_CHUNK_BYTES);
    if (!pages) return nullptr;
    HTMLElementChunk *chunk = static_cast<HTMLElementChunk *>(pages);
    chunk->pool = pool;
    chunk->size = size;
    chunk->used = kChunkHeader;
    chunk->index = uint32_t(pool->chunkCount);
    pool->chunks[pool->chunkCount++] = const_cast<HTMLElementChunk *>(HTML_ChunkOf(chunk));
    return chunk;
}

HTMLElement *Slot(HTMLElementChunk *chunk, uint32_t at) {
    return reinterpret_cast<HTMLElement *>(reinterpret_cast<char *>(chunk) + at);
}

HTMLElement *Allocate(HTMLElementPool *pool, uint32_t recordBytes) {
    if (!pool || !pool->tail) return nullptr;
    HTMLElementChunk *chunk = pool->tail;
    const uint32_t stride = Stride(recordBytes);
    if (chunk->size - chunk->used < stride) {
        uint32_t size = chunk->size * 2;
        if (size > HTML_LARGEST_CHUNK_BYTES) size = HTML_LARGEST_CHUNK_BYTES;
        HTMLElementChunk *fresh = NewChunk(pool, size);
        if (!fresh) return nullptr;
        chunk->next = fresh;
        pool->tail = fresh;
        chunk = fresh;
    }
    // Fresh pages are zero and a slot is handed out once: nothing to clear.
    HTMLElement *element = Slot(chunk, chunk->used);
    chunk->used += stride;
#ifdef HTML_POOL_POISONS
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(element) + recordBytes,
                              stride - recordBytes);
#endif
    element->slotWords = static_cast<uint8_t>(recordBytes / kWord);
    pool->count++;
    return element;
}

void Link(HTMLElementPool *pool, HTMLElement *element) {
    element->prev = pool->last;
    if (pool->last) pool->last->next = element;
    pool->last = element;
}

}  // namespace

uint32_t HTML_ElementRecordSize(HTMLElementType type) {
    switch (HTML_RecordOf(type)) {
    case HTMLRecord::Text:
        return Record(sizeof(HTMLColor));
    case HTMLRecord::Rule:
        return Record(sizeof(HTMLRuleData));
    case HTMLRecord::Table:
        return Record(sizeof(HTMLTableData));
    case HTMLRecord::EndTable:
        return Record(sizeof(HTMLEndTableData));
    case HTMLRecord::Cell:
        return Record(sizeof(HTMLCellData));
    case HTMLRecord::Frameset:
        return Record(sizeof(HTMLFramesetData));
    case HTMLRecord::EndFrameset:
        return Record(sizeof(HTMLEndFramesetData));
    case HTMLRecord::Frame:
        return Record(sizeof(HTMLFrameData));
    case HTMLRecord::FrameBorder:
        return Record(sizeof(HTMLFrameBorderData));
    // Kinds that keep everything in the common words (and the link words,
    // which only elements inside a link fill: see HTML_AppendKind).
    case HTMLRecord::Common:
        return kRecordHeader;
    // Rare kinds keep the whole record, and so do the kinds that may carry a
    // form control (Image for image buttons).
    case HTMLRecord::Image:
    case HTMLRecord::Whole:
        break;
    }
    return kFullRecord;
}

HTMLElementPool *HTML_NewElementPool(void) {
    HTMLElementPool *pool = static_cast<HTMLElementPool *>(MEM_Calloc(1, sizeof(HTMLElementPool)));
    if (!pool) return nullptr;
    pool->first = NewChunk(pool, HTML_FIRST_CHUNK_BYTES);
    if (!pool->first) {
        MEM_Free(pool->chunks);
        MEM_Free(pool);
        return nullptr;
    }
    pool->tail = pool->first;
    return pool;
}

void HTML_FreeElementPool(HTMLElementPool *pool) {
    if (!pool) return;
    for (HTMLElementChunk *chunk = pool->first; chunk;) {
        HTMLElementChunk *next = chunk->next;
#ifdef HTML_POOL_POISONS
        ASAN_UNPOISON_MEMORY_REGION(chunk, chunk->size);
#endif
        if (InSharedBlock(chunk)) GiveSlice(chunk);
        else MEM_FreePages(chunk, chunk->size);
        chunk = next;
    }
    MEM_Free(pool->chunks);
    std::memset(pool, 0, sizeof(*pool));
}

int32_t HTML_ElementCount(const HTMLElementPool *pool) { return pool ? pool->count : 0; }

HTMLElement *HTML_AllocElement(HTMLElementPool *pool) { return Allocate(pool, kFullRecord); }

HTMLElement *HTML_AllocElementOf(HTMLElementPool *pool, HTMLElementType type) {
    HTMLElement *element = Allocate(pool, HTML_ElementRecordSize(type));
    if (element) element->type = type;
    return element;
}

HTMLElement *HTML_AppendText(HTMLElementPool *pool, int withColor, int withLink) {
    const uint32_t bytes = withColor                     ? Record(sizeof(HTMLColor))
                           : (withLink & HTML_WITH_NAME) ? kRecordHeader
                           : withLink                    ? kLinkRecord
                                                         : kPlainRecord;
    HTMLElement *element = Allocate(pool, bytes);
    if (element) {
        element->type = HTMLElementType::Text;
        Link(pool, element);
    }
    return element;
}

HTMLElement *HTML_AppendElement(HTMLElementPool *pool) {
    HTMLElement *element = HTML_AllocElement(pool);
    if (element) Link(pool, element);
    return element;
}

HTMLElement *HTML_AppendElementOf(HTMLElementPool *pool, HTMLElementType type) {
    HTMLElement *element = HTML_AllocElementOf(pool, type);
    if (element) Link(pool, element);
    return element;
}

HTMLElement *HTML_AppendKind(HTMLElementPool *pool, HTMLElementType type, int withLink) {
    uint32_t bytes = HTML_ElementRecordSize(type);
    if (bytes == kRecordHeader && !(withLink & HTML_WITH_NAME)) {
        // A form keeps its ACTION and TARGET in the link words.
        if (withLink || type == HTMLElementType::BeginForm) bytes = kLinkRecord;
        else if (type == HTMLElementType::VerticalTab) bytes = kSpaceRecord;
        else bytes = kPlainRecord;
    }
    HTMLElement *element = Allocate(pool, bytes);
    if (element) {
        element->type = type;
        Link(pool, element);
    }
    return element;
}

HTMLElement *HTML_InsertCopyAfter(HTMLElementPool *pool, HTMLElement *element) {
    if (!element) return nullptr;
    const uint32_t recordBytes = element->slotWords ? element->slotWords * kWord : kFullRecord;
    HTMLElement *copy = Allocate(pool, recordBytes);
    if (!copy) return nullptr;
    std::memcpy(static_cast<void *>(copy), element, recordBytes);
    copy->flags |= HTML_FLAG_COPY;
    copy->prev = element;
    copy->next = element->next;
    if (element->next) element->next->prev = copy;
    element->next = copy;
    // A split of the last element must leave the copy last, or the next
    // append would link past it and lose it from the chain.
    if (pool->last == element) pool->last = copy;
    return copy;
}

void HTML_ForEachSlot(HTMLElementPool *pool, void (*visit)(HTMLElement *element, void *data),
                      void *data) {
    if (!pool) return;
    for (HTMLElementChunk *chunk = pool->first; chunk; chunk = chunk->next) {
        for (uint32_t at = kChunkHeader; at < chunk->used;) {
            HTMLElement *element = Slot(chunk, at);
            at += Stride(element->slotWords * kWord);
            visit(element, data);
        }
    }
}

int32_t HTML_GrowTextRun(HTMLElement *element, int32_t n) {
    int32_t room = HTML_MAX_TEXT_RUN - element->textLength;
    int32_t taken = n < room ? n : room;
    if (taken <= 0) return 0;
    element->textLength = static_cast<uint16_t>(element->textLength + taken);
    return taken;
}

HTMLElement *HTML_FirstElement(HTMLElementPool *pool) {
    if (!pool || !pool->first) return nullptr;
    return Slot(pool->first, kChunkHeader);
}

HTMLElement *HTML_LastElement(const HTMLElementPool *pool) { return pool ? pool->last : nullptr; }
