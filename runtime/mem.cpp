#include "runtime/mem.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kHugePage = 2 << 20;
// Room for a message box and what the toolkit allocates around it.
constexpr size_t kReserveBytes = 8 << 20;

void *g_reserve;
unsigned g_shortages;
size_t g_freed;  // noted since the heap was last trimmed

void Shortage() { g_shortages++; }

// The reserve goes back to the system; 1 when it was held.
bool GiveReserve() {
    if (!g_reserve) return false;
    munmap(g_reserve, kReserveBytes);
    g_reserve = nullptr;
    return true;
}

void *Map(size_t size) {
    void *pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages != MAP_FAILED) return pages;
    Shortage();
    return nullptr;
}

// While a wrapper's own call is in the C library: a failure then is its
// own, which never takes the reserve.
bool g_ownCall;

}  // namespace

void *MEM_Alloc(size_t size) {
    g_ownCall = true;
    void *block = std::malloc(size);
    g_ownCall = false;
    if (!block && size) Shortage();
    return block;
}

void *MEM_Calloc(size_t count, size_t size) {
    g_ownCall = true;
    void *block = std::calloc(count, size);
    g_ownCall = false;
    if (!block && count && size) Shortage();
    return block;
}

void *MEM_Realloc(void *block, size_t size) {
    g_ownCall = true;
    void *grown = std::realloc(block, size);
    g_ownCall = false;
    if (!grown && size) Shortage();
    return grown;
}

void MEM_Free(void *block) { std::free(block); }

int MEM_AllocationFailed(void) {
    if (g_ownCall) return 0;
    Shortage();
    return GiveReserve() ? 1 : 0;
}

namespace {

void *MapAligned(size_t size, size_t align, bool huge) {
    if (size == 0) return nullptr;
    if (align <= kPage) return Map(size);
    // Mapped longer by the alignment, then trimmed to start on a boundary.
    // The whole huge pages of a block on a huge-page boundary are asked to
    // be huge: one fault fills 2 MB where small pages would trap 512 times.
    char *raw = static_cast<char *>(Map(size + align - kPage));
    if (!raw) return nullptr;
    char *aligned =
        reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(raw) + align - 1) & ~(align - 1));
    char *end = raw + size + align - kPage;
    if (aligned > raw) munmap(raw, aligned - raw);
    if (end > aligned + size) munmap(aligned + size, end - (aligned + size));
    if (!huge) madvise(aligned, size, MADV_NOHUGEPAGE);
    else if (align >= kHugePage && size >= kHugePage)
        madvise(aligned, size & ~(kHugePage - 1), MADV_HUGEPAGE);
    return aligned;
}

}  // namespace

void *MEM_AllocPages(size_t size, size_t align) {
    if (size % kHugePage == 0 && align < kHugePage) align = kHugePage;
    return MapAligned(size, align, true);
}

void *MEM_AllocScatteredPages(size_t size, size_t align) { return MapAligned(size, align, false); }

void *MEM_ResizePages(void *pages, size_t size, size_t newSize) {
    if (!pages || newSize == 0) return nullptr;
    void *moved = mremap(pages, size, newSize, MREMAP_MAYMOVE);
    if (moved != MAP_FAILED) return moved;
    Shortage();
    return nullptr;
}

void MEM_FreePages(void *pages, size_t size) {
    if (pages && size) munmap(pages, size);
}

void MEM_DiscardPages(void *pages, size_t size) {
    if (pages && size) madvise(pages, size, MADV_DONTNEED);
}

void *MEM_GrowBlock(void *block, size_t size, size_t newSize) {
    if (newSize <= size) return block;
    if (newSize < MEM_PAGED_FROM) {
        char *grown = static_cast<char *>(MEM_Realloc(block, newSize));
        if (grown) std::memset(grown + size, 0, newSize - size);
        return grown;
    }
    if (block && size >= MEM_PAGED_FROM) return MEM_ResizePages(block, size, newSize);
    void *pages = MEM_AllocPages(newSize, 0);
    if (!pages) return nullptr;
    if (block) std::memcpy(pages, block, size);
    MEM_Free(block);
    return pages;
}

void MEM_FreeBlock(void *block, size_t size) {
    if (size >= MEM_PAGED_FROM) MEM_FreePages(block, size);
    else MEM_Free(block);
}

namespace {

// A block of lasting records: this header, then records handed out in
// order. It lies on a boundary of its size, so a record's block is its
// address rounded down; a record larger than a block gets a block of its
// own, still on that boundary.
constexpr size_t kLastingBlock = 64 << 10;
struct LastingBlock {
    size_t size;   // bytes mapped
    size_t used;   // bytes handed out, this header included
    size_t alive;  // records not yet freed
};
constexpr size_t kLastingHeader = (sizeof(LastingBlock) + 15) / 16 * 16;
LastingBlock *g_lasting;  // the block records come from

LastingBlock *LastingBlockOf(const void *record) {
    return reinterpret_cast<LastingBlock *>(reinterpret_cast<uintptr_t>(record) &
                                            ~uintptr_t(kLastingBlock - 1));
}

}  // namespace

void *MEM_AllocLasting(size_t size) {
    size = (size + 15) / 16 * 16;
    if (size == 0 || size > (size_t(1) << 40)) return nullptr;
    LastingBlock *block = g_lasting;
    if (!block || block->size - block->used < size) {
        const size_t bytes =
            (kLastingHeader + size + kLastingBlock - 1) / kLastingBlock * kLastingBlock;
        block = static_cast<LastingBlock *>(MEM_AllocScatteredPages(bytes, kLastingBlock));
        if (!block) return nullptr;
        block->size = bytes;
        block->used = kLastingHeader;
        // A block of one large record is not the one the next come from.
        if (bytes == kLastingBlock || !g_lasting) {
            if (g_lasting && g_lasting->alive == 0) MEM_FreePages(g_lasting, g_lasting->size);
            g_lasting = block;
        }
    }
    void *record = reinterpret_cast<char *>(block) + block->used;
    block->used += size;
    block->alive++;
    return record;
}

void MEM_FreeLasting(void *record) {
    if (!record) return;
    LastingBlock *block = LastingBlockOf(record);
    if (--block->alive > 0) return;
    if (block == g_lasting) {
        // The block records come from starts again, zeroed.
        MEM_DiscardPages(reinterpret_cast<char *>(block) + kLastingBlock / 16,
                         block->size - kLastingBlock / 16);
        std::memset(reinterpret_cast<char *>(block) + kLastingHeader, 0,
                    kLastingBlock / 16 - kLastingHeader);
        block->used = kLastingHeader;
        return;
    }
    MEM_FreePages(block, block->size);
}

void MEM_KeepReserve(void) {
    if (g_reserve) return;
    // Address space only: no page of it is ever touched or charged.
    void *reserve =
        mmap(nullptr, kReserveBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    g_reserve = reserve == MAP_FAILED ? nullptr : reserve;
}

int MEM_ReserveHeld(void) { return g_reserve ? 1 : 0; }

void MEM_ReleaseReserve(void) { GiveReserve(); }

unsigned MEM_ShortageCount(void) { return g_shortages; }

int MEM_RoomLeft(void) {
    void *room = mmap(nullptr, 2 * kReserveBytes, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return 0;
    munmap(room, 2 * kReserveBytes);
    return 1;
}

void MEM_Trim(void) {
    g_freed = 0;
    malloc_trim(0);
}

void MEM_NoteFreed(size_t bytes) { g_freed += bytes; }

int MEM_TrimIfDue(void) {
    if (g_freed < MEM_TRIM_AFTER) return 0;
    MEM_Trim();
    return 1;
}
