/*
 * Exercises the three untyped containers through their public calls, and looks directly into the
 * structs where a position or capacity has no accessor. Items are addresses of local or fixture
 * integers, so the containers hold borrowed pointers and the callbacks record values instead of
 * freeing anything. The doubly linked list cases share a fixture that builds a fresh five-item
 * list for each test. Iterators opened there are freed before teardown frees the list.
 */
#include "runtime/list.h"

#include <gtest/gtest.h>

#include <vector>

#include "include/api_ids.h"
#include "runtime/mem.h"

namespace {

TEST(SList, InsertRemovePopAndIndex) {
    SList *list = SLIST_New();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SLIST_Count(list), 0);
    // Zero is the answer for "nothing there", the same as for a stored zero, so only the count
    // tells the two apart.
    EXPECT_EQ(SLIST_ItemAt(list, 0), 0u);
    EXPECT_EQ(SLIST_PopFirst(list), 0u);
    EXPECT_EQ(SLIST_PopLast(list), 0u);

    // Values are pointer-wide: a pointer survives the round trip.
    int target = 0;
    uintptr_t ptr = reinterpret_cast<uintptr_t>(&target);
    // Each insert goes to the front, so the list reads ptr, 2, 3 and the value 3 ends at position
    // 2.
    for (uintptr_t v : {uintptr_t{3}, uintptr_t{2}, ptr}) SLIST_InsertFirst(list, v);
    EXPECT_EQ(SLIST_Count(list), 3);
    EXPECT_EQ(SLIST_ItemAt(list, 0), ptr);
    EXPECT_EQ(SLIST_ItemAt(list, 3), 0u);  // position == count
    EXPECT_EQ(SLIST_ItemAt(list, -1), 0u);
    EXPECT_EQ(SLIST_IndexOf(list, 3), 2);
    EXPECT_EQ(SLIST_IndexOf(list, 7), -1);

    EXPECT_EQ(SLIST_RemoveValue(list, 2), 1);
    EXPECT_EQ(SLIST_RemoveValue(list, 2), 0);
    EXPECT_EQ(SLIST_PopLast(list), 3u);
    EXPECT_EQ(SLIST_PopFirst(list), ptr);
    EXPECT_EQ(SLIST_Count(list), 0);
    SLIST_Free(list);

    EXPECT_EQ(SLIST_Count(nullptr), 0);
    EXPECT_EQ(SLIST_RemoveValue(nullptr, 1), 0);
    EXPECT_EQ(SLIST_IndexOf(nullptr, 1), -1);
}

// Copies the list front to back as integers. The callback captures nothing, so that it converts to
// a plain function pointer, and reaches the vector through the user argument.
std::vector<int> Items(DList *list) {
    std::vector<int> out;
    DLIST_ForEachWith(
        list,
        [](void *item, void *user) {
            static_cast<std::vector<int> *>(user)->push_back(*static_cast<int *>(item));
        },
        &out);
    return out;
}

struct DListFixture : ::testing::Test {
    int v[5] = {0, 1, 2, 3, 4};
    DList *list = nullptr;
    void SetUp() override {
        list = DLIST_New();
        // The reference matters: a copied loop variable would put the address of a temporary into
        // the list.
        for (int &x : v) DLIST_Append(list, &x);
    }
    void TearDown() override { DLIST_Free(list, nullptr); }
};

TEST_F(DListFixture, AppendPrependAndRemoveKeepOrderAndCount) {
    int extra = 9;
    EXPECT_EQ(DLIST_Prepend(list, &extra), 1);
    EXPECT_EQ(Items(list), (std::vector<int>{9, 0, 1, 2, 3, 4}));
    EXPECT_EQ(DLIST_RemoveValue(list, &v[2]), 1);
    EXPECT_EQ(DLIST_RemoveValue(list, &v[2]), 0);
    EXPECT_EQ(DLIST_Count(list), 5);
    EXPECT_EQ(Items(list), (std::vector<int>{9, 0, 1, 3, 4}));
}

TEST_F(DListFixture, IteratorWalksBothWaysAndStopsAtSentinels) {
    DListIter *it = DLIST_IterNew(list, 1);
    EXPECT_EQ(list->iterators, 1);
    EXPECT_EQ(DLIST_IterPrev(it), &v[4]);  // from the end: the last item
    for (int i = 3; i >= 0; --i) EXPECT_EQ(DLIST_IterPrev(it), &v[i]);
    EXPECT_FALSE(DLIST_IterHasPrev(it));
    EXPECT_EQ(DLIST_IterPrev(it), nullptr);  // lands on the head sentinel
    EXPECT_EQ(it->current, &list->head);
    EXPECT_EQ(DLIST_IterCurrent(it), nullptr);
    EXPECT_TRUE(DLIST_IterHasNext(it));
    EXPECT_EQ(DLIST_IterNext(it), &v[0]);

    EXPECT_EQ(DLIST_IterSeek(it, &v[3]), 1);
    EXPECT_EQ(DLIST_IterCurrent(it), &v[3]);
    // No item is null here, so this search must fail rather than match a sentinel.
    EXPECT_EQ(DLIST_IterSeek(it, nullptr), 0);
    DLIST_IterReset(it, 0);
    EXPECT_EQ(it->current, &list->head);
    DLIST_IterFree(it);
    EXPECT_EQ(list->iterators, 0);
}

TEST_F(DListFixture, RemovingAtTheIterator) {
    std::vector<int> freed;
    // The item callback has no user argument, so the lambda finds its vector through a static,
    // which it may use without capturing.
    static std::vector<int> *sink;
    sink = &freed;
    auto record = [](void *item) { sink->push_back(*static_cast<int *>(item)); };

    DListIter *it = DLIST_IterNew(list, 0);
    EXPECT_EQ(DLIST_IterRemoveCurrent(it, record), 0);  // on the head sentinel
    DLIST_IterSeek(it, &v[4]);
    EXPECT_EQ(DLIST_IterRemoveCurrent(it, record), 1);  // the last item
    EXPECT_EQ(it->current, &list->tail);
    EXPECT_EQ(DLIST_IterNext(it), nullptr);

    // The iterator stands on the tail, past this item, so a seek has to cover the whole list, not
    // just what follows.
    DLIST_IterSeek(it, &v[1]);
    EXPECT_EQ(DLIST_IterRemoveAfter(it, record), 1);  // drops 2 and 3
    EXPECT_EQ(Items(list), (std::vector<int>{0, 1}));
    EXPECT_EQ(DLIST_Count(list), 2);

    DLIST_IterReset(it, 0);
    DLIST_IterRemoveAfter(it, record);  // from the head: empties the list
    EXPECT_EQ(DLIST_Count(list), 0);
    EXPECT_EQ(list->head.next, &list->tail);
    // Removal runs front to back within each call: 4 alone, then 2 and 3, then 0 and 1.
    EXPECT_EQ(freed, (std::vector<int>{4, 2, 3, 0, 1}));
    EXPECT_EQ(DLIST_IterNext(it), nullptr);
    EXPECT_EQ(DLIST_IterCurrent(it), nullptr);
    DLIST_IterFree(it);

    EXPECT_EQ(DLIST_Append(list, &v[0]), 1);
    EXPECT_EQ(DLIST_Clear(list, record), list);
    EXPECT_EQ(DLIST_Count(list), 0);
    EXPECT_EQ(freed.back(), 0);
}

TEST(PtrVector, GrowsByTwentySlotsKeepingOrder) {
    PtrVector *vec = static_cast<PtrVector *>(MEM_Calloc(1, sizeof(PtrVector)));
    int items[41];
    // Twenty pushes fill the first block exactly; the 21st raises the capacity to 40.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(VEC_Push(vec, &items[i]), 1);
    EXPECT_EQ(vec->capacity, 20);
    ASSERT_EQ(VEC_Push(vec, &items[20]), 1);
    EXPECT_EQ(vec->capacity, 40);
    EXPECT_EQ(vec->count, 21);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(vec->items[i], &items[i]);
    // Index 21 is past the count but within the capacity of 40, so it can be read.
    EXPECT_EQ(vec->items[21], nullptr);  // new slots are zeroed
    EXPECT_EQ(VEC_Push(nullptr, &items[0]), RC_BAD_ARGUMENT);
    EXPECT_EQ(VEC_Free(vec), 1);
    EXPECT_EQ(VEC_Free(nullptr), RC_BAD_ARGUMENT);
}

}  // namespace
