#include "runtime/mem.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "testing/tempdir.h"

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

// The reserve held back for the toolkit is never taken by the wrappers: a
// document that fails leaves it. An allocation of anyone else that fails
// gets it, once, and every failure counts as a shortage.
TEST(Reserve, OnlyAnAllocationOutsideTheWrappersTakesIt) {
    MEM_KeepReserve();
    ASSERT_EQ(MEM_ReserveHeld(), 1);
    const unsigned before = MEM_ShortageCount();
    // More address space than any machine has.
    volatile size_t huge = size_t(1) << 60;
    EXPECT_EQ(MEM_AllocPages(huge, 0), nullptr);
    unsigned failed = 1;
    // The sanitizers' allocator ends the program on such a size.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(MEM_Alloc(huge), nullptr);
    failed++;
#endif
    EXPECT_EQ(MEM_ReserveHeld(), 1);
    EXPECT_EQ(MEM_ShortageCount(), before + failed);
    EXPECT_EQ(MEM_AllocationFailed(), 1);
    EXPECT_EQ(MEM_ReserveHeld(), 0);
    EXPECT_EQ(MEM_AllocationFailed(), 0);
    EXPECT_EQ(MEM_ShortageCount(), before + failed + 2);
    MEM_KeepReserve();
    EXPECT_EQ(MEM_ReserveHeld(), 1);
}

// Under an address-space limit the wrappers run dry with the reserve still
// held, and the reserve then makes room for what the toolkit asks.
TEST(Reserve, UnderALimitTheReserveIsRoomForWhatFailsAfterTheWrappers) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits need the build without sanitizers";
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MEM_KeepReserve();
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        const long long size =
            atoll(testsupport::ReadFile("/proc/self/statm").c_str());  // pages in use
        limit.rlim_cur = rlim_t(size) * 4096 + (64 << 20);
        setrlimit(RLIMIT_AS, &limit);
        // Megabytes until none is left.
        int taken = 0;
        while (MEM_Alloc(1 << 20) && taken < 4096) taken++;
        if (taken == 4096 || !MEM_ReserveHeld() || MEM_RoomLeft()) _exit(1);
        if (!MEM_AllocationFailed()) _exit(2);
        _exit(MEM_Alloc(1 << 20) && MEM_Alloc(1 << 20) ? 0 : 3);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
