/*
 * Drives owned-memory lists through growth, resizing, adoption and release, comparing the list's
 * own fields with the pointers handed back. Out-of-memory paths are reached by arming
 * TK_TestFailAllocation(0) just before the call under test and switching it off with -1 straight
 * after. Each test destroys its list at the end.
 */
#include "crypto/core/tk_owned.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/core/tk_testing.h"

namespace {

TEST(OwnedMemory, RoomGrowsByTen) {
    TK_OwnedMemory list;
    TK_OwnedInit(&list);
    void *blocks[11];
    // The first entry finds capacity 0 and makes room for 0 + 10. The eleventh finds count 10 and
    // capacity 10, which gives 20.
    ASSERT_EQ(0, TK_OwnedAddNew(&list, &blocks[0], 4));
    EXPECT_EQ(10u, list.capacity);
    for (int i = 1; i < 11; i++) ASSERT_EQ(0, TK_OwnedAddCopy(&list, &blocks[i], "key", 3));
    EXPECT_EQ(20u, list.capacity);
    EXPECT_EQ(11u, list.count);
    TK_OwnedRelease(&list, &blocks[3]);
    EXPECT_EQ(nullptr, blocks[3]);
    TK_OwnedDestroy(&list);
}

TEST(OwnedMemory, ResizeKeepsContentsAndAdoptsStrangers) {
    TK_OwnedMemory list;
    TK_OwnedInit(&list);
    void *block;
    ASSERT_EQ(0, TK_OwnedAddCopy(&list, &block, "abcdef", 6));
    ASSERT_EQ(0, TK_OwnedResize(&list, &block, 64));
    EXPECT_EQ(0, memcmp(block, "abcdef", 6));
    EXPECT_EQ(64u, list.entries[0].size);
    EXPECT_EQ(block, list.entries[0].block);

    // Allocated outside the list, so the resize finds no entry and adopts the block as the second
    // one.
    void *stranger = TK_Alloc(8);
    ASSERT_EQ(0, TK_OwnedResize(&list, &stranger, 16));
    EXPECT_EQ(2u, list.count);
    EXPECT_EQ(stranger, list.entries[1].block);

    // A failed resize loses the block and empties its entry.
    TK_TestFailAllocation(0);
    EXPECT_EQ(518, TK_OwnedResize(&list, &block, 128));
    TK_TestFailAllocation(-1);
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(nullptr, list.entries[0].block);
    TK_OwnedDestroy(&list);
}

TEST(OwnedMemory, AdoptWipesWhenTheListCannotGrow) {
    TK_OwnedMemory list;
    TK_OwnedInit(&list);
    void *block = TK_Alloc(32);
    TK_TestFailAllocation(0);
    // The block exists before injection is armed, so the allocation that fails is the one for the
    // entry array.
    EXPECT_EQ(518, TK_OwnedAdopt(&list, &block, 32));
    TK_TestFailAllocation(-1);
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(0u, list.count);

    // Destroying a list whose entries were all emptied frees only the array.
    ASSERT_EQ(0, TK_OwnedAddNew(&list, &block, 4));
    TK_OwnedRelease(&list, &block);
    TK_OwnedDestroy(&list);
    EXPECT_EQ(nullptr, list.entries);
}

}  // namespace
