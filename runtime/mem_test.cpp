#include "runtime/mem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(Pages, StartOnTheirBoundaryAndKeepTheirBytesWhenResized) {
    for (size_t align : {size_t(0), size_t(4096), size_t(64) << 10, size_t(2) << 20}) {
        char *pages = static_cast<char *>(MEM_AllocPages(16 << 10, align));
        ASSERT_NE(pages, nullptr) << align;
        if (align) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(pages) % align, 0u) << align;
        }
        std::memset(pages, 'x', 16 << 10);
        char *grown = static_cast<char *>(MEM_ResizePages(pages, 16 << 10, 4 << 20));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(grown[0], 'x');
        EXPECT_EQ(grown[(16 << 10) - 1], 'x');
        EXPECT_EQ(grown[16 << 10], 0);
        EXPECT_EQ(grown[(4 << 20) - 1], 0);
        MEM_FreePages(grown, 4 << 20);
    }
    EXPECT_EQ(MEM_AllocPages(0, 0), nullptr);
}

// A block grows on the heap, then into pages of its own, keeping its
// bytes and zero past them at every step.
TEST(Blocks, GrowFromTheHeapIntoPagesKeepingTheirBytes) {
    char *block = nullptr;
    size_t size = 0;
    for (size_t next : {size_t(100), size_t(4000), size_t(MEM_PAGED_FROM) - 1,
                        size_t(MEM_PAGED_FROM) + 1, size_t(4) << 20, size_t(9) << 20}) {
        char *grown = static_cast<char *>(MEM_GrowBlock(block, size, next));
        ASSERT_NE(grown, nullptr) << next;
        for (size_t at = 0; at < size; at += 97) ASSERT_EQ(grown[at], char(at % 251)) << at;
        for (size_t at = size; at < next; at += 97) ASSERT_EQ(grown[at], 0) << at;
        for (size_t at = size; at < next; at++) grown[at] = char(at % 251);
        block = grown;
        size = next;
    }
    MEM_FreeBlock(block, size);
}

// The reserve held back for the toolkit goes when an allocation fails, and
// comes back once asked for again.
TEST(Reserve, AFailedAllocationGivesItBack) {
    MEM_KeepReserve();
    ASSERT_EQ(MEM_ReserveHeld(), 1);
    void *page = MEM_AllocPages(4096, 0);
    EXPECT_NE(page, nullptr);
    EXPECT_EQ(MEM_ReserveHeld(), 1);
    MEM_FreePages(page, 4096);
    // More address space than any machine has.
    EXPECT_EQ(MEM_AllocPages(size_t(1) << 60, 0), nullptr);
    EXPECT_EQ(MEM_ReserveHeld(), 0);
    MEM_KeepReserve();
    EXPECT_EQ(MEM_ReserveHeld(), 1);
}

}  // namespace
