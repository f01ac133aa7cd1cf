#include "media/image/image_rows.h"

#include <sys/mman.h>

#include "runtime/mem.h"

namespace {
bool g_large_pages = true;
constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
constexpr uintptr_t kPage = 4096;
}  // namespace

void IMAGE_UseLargePages(bool on) { g_large_pages = on; }

uint8_t *IMAGE_AllocRows(size_t bytes, size_t *mapped) {
    *mapped = 0;
#ifdef MADV_HUGEPAGE
    if (g_large_pages && bytes >= kLargePage) {
        // Starting on a boundary, every whole large page of the rows can be
        // one. A tail beyond the last boundary of an eighth of a large page
        // or more gets a large page too: a fault per small page costs more
        // than clearing the rest of one large page. A smaller tail stays on
        // small pages rather than pay for a large page it would barely use.
        size_t length = (bytes + kPage - 1) & ~(kPage - 1);
        if ((length & (kLargePage - 1)) >= kLargePage / 8)
            length = (length + kLargePage - 1) & ~(kLargePage - 1);
        // A refused mapping means memory is short: no second try in a block.
        // Its whole large pages are asked to be large by the mapping itself.
        auto *rows = static_cast<uint8_t *>(MEM_AllocPages(length, kLargePage));
        if (rows) *mapped = length;
        return rows;
    }
#endif
    return static_cast<uint8_t *>(MEM_Calloc(bytes, 1));
}

void IMAGE_FreeRows(uint8_t *rows, size_t mapped) {
    if (mapped && rows) MEM_FreePages(rows, mapped);
    else MEM_Free(rows);
}

void IMAGE_AdviseLargeRows(void *rows, size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (!g_large_pages) return;
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(rows) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(rows) + bytes) & ~(kLargePage - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)rows;
    (void)bytes;
#endif
}
