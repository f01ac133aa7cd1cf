#include "runtime/mem.h"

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

// An allocation failed: the reserve goes back to the system.
void Shortage() {
    if (!g_reserve) return;
    munmap(g_reserve, kReserveBytes);
    g_reserve = nullptr;
}

void *Map(size_t size) {
    void *pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages != MAP_FAILED) return pages;
    Shortage();
    return nullptr;
}

}  // namespace

void *MEM_Alloc(size_t size) {
    void *block = std::malloc(size);
    if (!block && size) Shortage();
    return block;
}

void *MEM_Calloc(size_t count, size_t size) {
    void *block = std::calloc(count, size);
    if (!block && count && size) Shortage();
    return block;
}

void *MEM_Realloc(void *block, size_t size) {
    void *grown = std::realloc(block, size);
    if (!grown && size) Shortage();
    return grown;
}

void MEM_Free(void *block) { std::free(block); }

void *MEM_AllocPages(size_t size, size_t align) {
    if (size == 0) return nullptr;
    if (size % kHugePage == 0 && align < kHugePage) align = kHugePage;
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
    if (align >= kHugePage && size >= kHugePage)
        madvise(aligned, size & ~(kHugePage - 1), MADV_HUGEPAGE);
    return aligned;
}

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

void MEM_KeepReserve(void) {
    if (g_reserve) return;
    // Address space only: no page of it is ever touched or charged.
    void *reserve =
        mmap(nullptr, kReserveBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    g_reserve = reserve == MAP_FAILED ? nullptr : reserve;
}

int MEM_ReserveHeld(void) { return g_reserve ? 1 : 0; }
