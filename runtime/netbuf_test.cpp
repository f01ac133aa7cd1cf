/*
 * Drives Buffer pools through taking, filling, releasing and freeing, and looks straight into the
 * pool's lists between the steps. Every test makes a pool of its own and expects BUFPOOL_Free to
 * answer 1 once its Buffers are back, which also proves that none was left in use. The order of
 * releases matters: it decides which Buffer the next take hands out and which one-use Buffer stays
 * as a spare.
 */
#include "runtime/netbuf.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "include/api_ids.h"

namespace {

// Follows the `next` links, so an empty list counts 0. A record has one such link and can
// therefore stand in one list at a time.
int CountList(const Buffer *b) {
    int n = 0;
    for (; b != nullptr; b = b->next) n++;
    return n;
}

TEST(BufferPool, SmallSizesAreRaisedTo256) {
    BufferPool *pool = BUFPOOL_Create(1, 1, 100);
    ASSERT_NE(pool, nullptr);
    Buffer *b = BUFPOOL_Get(pool);
    EXPECT_EQ(BUF_Capacity(b), 256);
    b->Release(b);
    EXPECT_EQ(BUFPOOL_Free(pool), 1);
}

TEST(BufferPool, TwentyOneTakesGiveOneOneUseBuffer) {
    BufferPool *pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(CountList(pool->free_list), 20);
    // Kept in the order of taking: indexes 0 to 19 are the pool's own Buffers, index 20 the one
    // made when the free list was empty.
    std::vector<Buffer *> taken;
    for (int i = 0; i < 21; i++) {
        Buffer *b = BUFPOOL_Get(pool);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(BUF_Length(b), 0);
        EXPECT_EQ(BUF_Space(b), 4096);
        EXPECT_EQ(b->GetAnother, BUFPOOL_Get);
        EXPECT_EQ(BUF_GetPool(b), pool);
        taken.push_back(b);
    }
    // The pool's own twenty come first; the 21st is made for one use.
    for (int i = 0; i < 20; i++) EXPECT_EQ(taken[i]->free_on_release, 0);
    EXPECT_EQ(taken[20]->free_on_release, 1);
    // The one-use Buffer is on the used list too, so it also keeps the pool from being freed.
    EXPECT_EQ(CountList(pool->used_list), 21);
    EXPECT_EQ(pool->free_list, nullptr);

    EXPECT_EQ(BUFPOOL_Free(pool), -1);  // still in use: kept
    // Released in the order taken, so taken[19] ends on top of the free list. taken[20] goes back
    // last but is no pool Buffer, and the list stays at 20.
    for (Buffer *b : taken) b->Release(b);
    EXPECT_EQ(CountList(pool->free_list), 20);
    EXPECT_EQ(pool->used_list, nullptr);

    // The free list is a stack: the last released block comes back first.
    Buffer *again = BUFPOOL_Get(pool);
    EXPECT_EQ(again, taken[19]);
    again->Release(again);
    EXPECT_EQ(BUFPOOL_Free(pool), 1);
}

TEST(BufferPool, AOneUseBufferGivenBackServesTheNextTakeBeyondThePool) {
    BufferPool *pool = BUFPOOL_Create(1, 1, 4096);
    Buffer *pooled = BUFPOOL_Get(pool);
    Buffer *one_use = BUFPOOL_Get(pool);
    ASSERT_EQ(one_use->free_on_release, 1);
    // Dirties the block, so that the check for zeros after the next take has something to find.
    ASSERT_EQ(BUF_Write(one_use, "leftover", 8), 8);
    BUF_Release(one_use);
    BUF_Release(one_use);  // given back already: left alone
    EXPECT_EQ(pool->free_list, nullptr);

    Buffer *again = BUFPOOL_Get(pool);
    EXPECT_EQ(again, one_use);
    EXPECT_EQ(again->free_on_release, 1);
    EXPECT_EQ(BUF_Length(again), 0);
    EXPECT_EQ(BUF_Space(again), 4096);
    // Compared with an explicit length of 8, as a C string would end at the first zero and hide
    // leftover bytes behind it.
    EXPECT_EQ(std::string(again->block, 8), std::string(8, '\0'));
    // Beyond the spares kept (as many as the pool's count) a new one is made.
    Buffer *other = BUFPOOL_Get(pool);
    EXPECT_NE(other, again);
    EXPECT_EQ(other->free_on_release, 1);
    BUF_Release(again);
    // The pool's count is 1 and `again` already fills the one spare place, so `other` is not kept
    // and must not be touched from here on.
    BUF_Release(other);
    EXPECT_EQ(pool->spare_count, 1);
    EXPECT_EQ(BUFPOOL_Free(pool), -1);  // the pool Buffer is still in use
    BUF_Release(pooled);
    EXPECT_EQ(BUFPOOL_Free(pool), 1);
}

TEST(BufferPool, ReleasingTwiceIsHarmless) {
    BufferPool *pool = BUFPOOL_Create(1, 1, 4096);
    Buffer *pooled = BUFPOOL_Get(pool);
    Buffer *one_use = BUFPOOL_Get(pool);
    ASSERT_EQ(one_use->free_on_release, 1);
    char memory[16] = "wrapped";
    Buffer *wrapped = BUF_Wrap(pool, nullptr, memory, 7);

    pooled->Release(pooled);
    pooled->Release(pooled);  // off the used list: left alone
    // Pushing the same record twice would link it to itself, and this count would never end.
    EXPECT_EQ(CountList(pool->free_list), 1);

    BUF_Release(one_use);
    BUF_Release(one_use);  // destroyed already: never read again
    BUF_Release(wrapped);
    BUF_Release(wrapped);
    EXPECT_STREQ(memory, "wrapped");
    EXPECT_EQ(pool->used_list, nullptr);
    BUF_Release(nullptr);
    EXPECT_EQ(BUFPOOL_Free(pool), 1);
}

TEST(Buffer, WrapsCallerMemoryWithoutOwningIt) {
    // The pool starts with no Buffers, so what BUFPOOL_Free answers below depends on the wrapped
    // one alone.
    BufferPool *pool = BUFPOOL_Create(0, 0, 4096);
    char memory[] = "hello";
    Buffer *b = BUF_Wrap(pool, nullptr, memory, 5);
    ASSERT_NE(b, nullptr);
    EXPECT_LT(b->serial, 0);
    EXPECT_EQ(BUF_Length(b), 5);
    // A wrapped Buffer starts full: its write position is at the end of the 5 bytes, which leave
    // out the terminator.
    EXPECT_EQ(BUF_Space(b), 0);
    EXPECT_EQ(b->GetAnother, nullptr);
    char out[8] = {};
    EXPECT_EQ(BUF_Read(b, out, 3), 3);
    EXPECT_STREQ(out, "hel");
    // Three bytes are gone already, so this is the second 'l', and only the 'o' stays unread.
    EXPECT_EQ(BUF_GetByte(&b), 'l');
    EXPECT_EQ(BUF_Length(b), 1);
    EXPECT_EQ(BUFPOOL_Free(pool), -1);
    b->Release(b);
    EXPECT_STREQ(memory, "hello");
    EXPECT_EQ(BUFPOOL_Free(pool), 1);

    Buffer *loose = BUF_Wrap(nullptr, nullptr, memory, 5);
    BUF_Release(loose);  // without a pool: destroyed
}

TEST(Buffer, PositionsStayInsideTheBlock) {
    BufferPool *pool = BUFPOOL_Create(1, 1, 4096);
    Buffer *b = BUFPOOL_Get(pool);
    std::string big(5000, 'z');
    EXPECT_EQ(BUF_Write(b, big.data(), 5000), 4096);
    EXPECT_EQ(BUF_Space(b), 0);
    EXPECT_EQ(BUF_Length(b), 4096);
    // Index 4096 is one past the last usable byte. It stays zero after 4096 bytes were written, so
    // a full block still ends like a C string.
    EXPECT_EQ(BUF_BlockPtr(b)[4096], 0);  // the zero bytes past the capacity

    BUF_Consume(b, 10);
    EXPECT_EQ(BUF_Length(b), 4086);
    // The block is full, so its end, where the read position is stopped, is also the write
    // position.
    BUF_Consume(b, 100000);
    EXPECT_EQ(BUF_ReadPtr(b), BUF_WritePtr(b));
    EXPECT_EQ(BUF_Length(b), 0);

    BUF_Reset(b, 0);
    EXPECT_EQ(BUF_ReadPtr(b), BUF_BlockPtr(b));
    EXPECT_EQ(BUF_BlockPtr(b)[0], 0);
    // Data copied to the write position directly counts as unread only after BUF_Produce moves
    // that position over it.
    memcpy(BUF_WritePtr(b), "abc", 3);
    BUF_Produce(b, 3);
    EXPECT_EQ(BUF_Length(b), 3);
    EXPECT_EQ(std::string(BUF_ReadPtr(b), 3), "abc");
    // 3 - 100 lies before the block, so the write position stops at its start.
    BUF_Produce(b, -100);
    EXPECT_EQ(BUF_Length(b), 0);
    EXPECT_EQ(BUF_ReadPtr(b), BUF_BlockPtr(b));

    // Only the position moves: 5000 is capped at 4096, and the bytes now counted are whatever the
    // block held.
    BUF_SetLength(b, 5000);
    EXPECT_EQ(BUF_Length(b), 4096);
    BUF_SetLength(b, 2);
    EXPECT_EQ(BUF_Length(b), 2);

    // Compacting keeps the unread bytes and frees the room read past.
    BUF_Reset(b, 0);
    BUF_Write(b, "headtail", 8);
    BUF_Consume(b, 4);
    BUF_Compact(b);
    EXPECT_EQ(BUF_ReadPtr(b), BUF_BlockPtr(b));
    EXPECT_EQ(std::string(BUF_ReadPtr(b), size_t(BUF_Length(b))), "tail");
    // Without compacting, the space would be 4096 - 8 = 4088, as the 4 consumed bytes would still
    // take up room.
    EXPECT_EQ(BUF_Space(b), 4096 - 4);
    BUF_Compact(nullptr);
    EXPECT_EQ(BUF_Read(nullptr, nullptr, 1), RC_BAD_ARGUMENT);
    EXPECT_EQ(BUF_Write(nullptr, "x", 1), RC_BAD_ARGUMENT);
    b->Release(b);
    EXPECT_EQ(BUFPOOL_Free(pool), 1);
}

TEST(BufferPool, GrowsAndShrinks) {
    BufferPool *pool = BUFPOOL_Create(2, 0, 512);
    EXPECT_EQ(pool->free_list, nullptr);
    EXPECT_EQ(BUFPOOL_Grow(pool, 3), 1);
    EXPECT_EQ(CountList(pool->free_list), 3);
    EXPECT_EQ(BUFPOOL_Shrink(pool, 2), 1);
    // One Buffer is left idle, fewer than the 2 asked for: it is destroyed all the same, and the
    // answer is -1.
    EXPECT_EQ(BUFPOOL_Shrink(pool, 2), -1);
    EXPECT_EQ(pool->free_list, nullptr);
    EXPECT_EQ(BUFPOOL_Grow(nullptr, 1), RC_BAD_ARGUMENT);
    EXPECT_EQ(BUFPOOL_Free(nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(BUFPOOL_Free(pool), 1);
}

}  // namespace
