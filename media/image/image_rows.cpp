#include "media/image/image_rows.h"

#include <sys/mman.h>

#include <cstdint>

namespace {
bool g_large_pages = true;
}

void IMAGE_UseLargePages(bool on) { g_large_pages = on; }

void IMAGE_AdviseLargeRows(void *rows, size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (!g_large_pages) return;
    const uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(rows) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(rows) + bytes) & ~(huge - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)rows;
    (void)bytes;
#endif
}
