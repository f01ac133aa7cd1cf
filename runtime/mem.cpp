#include "runtime/mem.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

void *MEM_Alloc(size_t size) { return std::malloc(size); }

void *MEM_Calloc(size_t count, size_t size) { return std::calloc(count, size); }

void *MEM_Realloc(void *block, size_t size) { return std::realloc(block, size); }

void MEM_Free(void *block) { std::free(block); }

namespace {

constexpr size_t kHugePage = 2 << 20;

void *Map(size_t size) {
    void *pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

}  // namespace

void *MEM_AllocPages(size_t size) {
    if (size == 0) return nullptr;
    if (size % kHugePage != 0) return Map(size);
    // Whole huge pages: aligned and advised as such, one fault fills 2 MB
    // where small pages would trap 512 times.
    char *raw = static_cast<char *>(Map(size + kHugePage));
    if (!raw) return nullptr;
    char *aligned = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) &
                                             ~(kHugePage - 1));
    if (aligned > raw) munmap(raw, aligned - raw);
    char *end = raw + size + kHugePage;
    if (end > aligned + size) munmap(aligned + size, end - (aligned + size));
    madvise(aligned, size, MADV_HUGEPAGE);
    return aligned;
}

void MEM_FreePages(void *pages, size_t size) {
    if (pages && size) munmap(pages, size);
}
