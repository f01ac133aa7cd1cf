/*
 * Exercises object handles, parent and child lifetimes, owned blocks and both list kinds through
 * the public calls, looking into the TK_Object record where a result is not visible otherwise. Two
 * tag functions serve as kinds: one counts its calls, the other does nothing, and passing the
 * wrong one checks that access is refused. Many calls set the caller's pointer to null, so the
 * tests pass an alias whenever they need the original afterwards. Allocation failures are switched
 * on just before the call under test and off again before later work.
 */
#include "crypto/core/tk_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/core/tk_testing.h"

namespace {

// Shared by the whole file, so a test sets it to zero right before the step it counts.
int g_finalised = 0;
void CountingTag(void *) { g_finalised++; }
void OtherTag(void *) {}

TEST(ToolkitObject, HandleChecksRefuseForeignAndStaleHandles) {
    TK_Object *obj;
    void *data;
    ASSERT_EQ(0, TK_CreateObject(&obj, &data, 24, CountingTag));
    // The new data block must read as 24 zero bytes before anything is stored in it.
    EXPECT_EQ(0, memcmp(data, std::vector<char>(24, 0).data(), 24));
    void *got;
    EXPECT_EQ(0, TK_GetObjectData(&got, obj, CountingTag));
    EXPECT_EQ(data, got);
    EXPECT_EQ(290, TK_GetObjectData(&got, obj, OtherTag));
    EXPECT_EQ(nullptr, got);

    // A copy of the handle record whose self field points elsewhere is stale.
    TK_Object copy = *obj;
    void *block;
    // copy.self still holds the address of obj, not of copy, so the record is refused although its
    // other fields are intact.
    EXPECT_EQ(290, TK_GetObjectData(&got, &copy, CountingTag));
    EXPECT_EQ(290, TK_ObjectAlloc(&block, 4, &copy));
    copy.self = nullptr;
    EXPECT_EQ(290, TK_ObjectAlloc(&block, 4, &copy));
    TK_ResetObject(&copy);  // ignored

    g_finalised = 0;
    TK_DestroyObject(&obj);
    EXPECT_EQ(nullptr, obj);
    EXPECT_EQ(1, g_finalised);
    // obj is null by now, so this is a second destroy of the same variable; the next call passes
    // no variable at all. Both must do nothing.
    TK_DestroyObject(&obj);
    TK_DestroyObject(nullptr);
}

TEST(ToolkitObject, ChildrenLiveAndDieWithTheirParent) {
    TK_Object *parent, *a, *b, *c;
    ASSERT_EQ(0, TK_CreateObject(&parent, nullptr, 4, OtherTag));
    ASSERT_EQ(0, TK_CreateChildObject(&a, nullptr, 4, parent, OtherTag));
    ASSERT_EQ(0, TK_CreateChildObject(&b, nullptr, 4, parent, OtherTag));
    ASSERT_EQ(0, TK_CreateChildObject(&c, nullptr, 4, parent, OtherTag));
    // With a, b and c this makes 23 children. The array grows at counts 0, 11 and 22, so the last
    // attachment forces the third growth, to 33.
    for (int i = 0; i < 20; i++) {  // grows the children array past its spare room
        TK_Object *extra;
        ASSERT_EQ(0, TK_CreateChildObject(&extra, nullptr, 4, parent, OtherTag));
    }

    // Destroying a child directly only forgets the caller's handle.
    TK_Object *alias = b;
    TK_DestroyObject(&alias);
    EXPECT_EQ(nullptr, alias);
    void *data;
    EXPECT_EQ(0, TK_GetObjectData(&data, b, OtherTag));

    // A child cannot join a second parent; the attempt leaves it with the first.
    TK_Object *other;
    ASSERT_EQ(0, TK_CreateObject(&other, nullptr, 4, OtherTag));
    // The failed attachment clears the handle it is given, so a itself stays usable for the checks
    // below.
    TK_Object *moving = a;
    EXPECT_EQ(290, TK_AttachChild(&moving, other));
    EXPECT_EQ(nullptr, moving);
    EXPECT_EQ(0, TK_GetObjectData(&data, a, OtherTag));
    EXPECT_EQ(parent, a->owner);

    // The other 22 children are destroyed here, so a and b must not be used after this line.
    TK_ResetObjectKeepChild(parent, c);
    EXPECT_EQ(1u, parent->child_count);
    EXPECT_EQ(c, parent->children[0]);
    EXPECT_EQ(parent, c->owner);

    TK_DestroyChild(&c, parent);
    EXPECT_EQ(nullptr, c);
    EXPECT_EQ(0u, parent->child_count);
    TK_DestroyObject(&other);
    TK_DestroyObject(&parent);
}

TEST(ToolkitObject, OwnedBlocks) {
    TK_Object *obj, *other;
    ASSERT_EQ(0, TK_CreateObject(&obj, nullptr, 4, OtherTag));
    ASSERT_EQ(0, TK_CreateObject(&other, nullptr, 4, OtherTag));
    void *a, *b, *foreign;
    ASSERT_EQ(0, TK_ObjectAllocCopy(&a, "secret-key", 10, obj));
    ASSERT_EQ(0, TK_ObjectAlloc(&b, 16, obj));
    ASSERT_EQ(0, TK_ObjectAlloc(&foreign, 8, other));
    memcpy(foreign, "12345678", 8);

    ASSERT_EQ(0, TK_ObjectResize(&a, 40, obj));
    EXPECT_EQ(0, memcmp(a, "secret-key", 10));
    TK_OwnedBlock *entry;
    ASSERT_EQ(0, TK_FindOwnedBlock(&entry, a, obj));
    EXPECT_EQ(40u, entry->size);
    // Shrinking from 40 to 12 bytes still covers the 10 that were stored.
    ASSERT_EQ(0, TK_ObjectRealloc(&a, 12, obj));
    EXPECT_EQ(0, memcmp(a, "secret-key", 10));

    // Out of memory while resizing keeps the old block; while reallocating loses it.
    TK_TestFailAllocation(0);
    void *kept = b;
    EXPECT_EQ(256, TK_ObjectResize(&b, 64, obj));
    EXPECT_EQ(kept, b);
    // Set again so that the reallocation fails as well; b is still the valid 16-byte block at this
    // point.
    TK_TestFailAllocation(0);
    EXPECT_EQ(256, TK_ObjectRealloc(&b, 64, obj));
    EXPECT_EQ(nullptr, b);
    TK_TestFailAllocation(-1);

    // An alias, because TK_ObjectFree clears the pointer even when it leaves the block alone, and
    // foreign is compared afterwards.
    void *not_owned = foreign;
    TK_ObjectFree(&not_owned, obj);
    EXPECT_EQ(nullptr, not_owned);
    EXPECT_EQ(0, memcmp(foreign, "12345678", 8));
    EXPECT_EQ(290, TK_FindOwnedBlock(&entry, foreign, obj));
    EXPECT_EQ(290, TK_ObjectResize(&foreign, 4, obj));

    void *adopted = TK_Alloc(5);
    ASSERT_EQ(0, TK_ObjectAdopt(&adopted, 5, obj));
    void *refused = TK_Alloc(5);
    TK_Object stale = *obj;
    // The refused block is wiped and freed by the call, so the test has nothing left to release.
    EXPECT_EQ(290, TK_ObjectAdopt(&refused, 5, &stale));
    EXPECT_EQ(nullptr, refused);

    TK_ResetObjectKeepBlock(obj, adopted);
    // Three slots existed: a, the one b left empty and adopted. The survivor moves from the last
    // slot to index 0.
    EXPECT_EQ(1u, obj->block_count);
    EXPECT_EQ(adopted, obj->blocks[0].block);
    TK_DestroyObject(&obj);
    TK_DestroyObject(&other);
}

TEST(ToolkitObject, ByteStringLists) {
    TK_Object *list;
    ASSERT_EQ(0, TK_CreateList(&list));
    unsigned char *data;
    unsigned int len, count;
    EXPECT_EQ(289, TK_GetLastListItem(&data, &len, nullptr, list));

    std::vector<unsigned char> big(32768, 7);
    // One byte past the limit of 0x7fff, which is 32767; the next call takes exactly the limit.
    EXPECT_EQ(303, TK_AppendListItemCopy(list, big.data(), 32768, 0));
    ASSERT_EQ(0, TK_AppendListItemCopy(list, big.data(), 32767, 1));
    unsigned char kept[3] = {1, 2, 3};
    ASSERT_EQ(0, TK_AppendListItem(list, kept, 3, 9));
    ASSERT_EQ(0, TK_GetListCount(&count, list));
    EXPECT_EQ(2u, count);

    TK_Item item;
    uint32_t flags;
    ASSERT_EQ(0, TK_GetListItem(&item, &flags, 0, list));
    EXPECT_EQ(32767u, item.len);
    // Item 0 was copied, so its address differs from the source; the item appended by reference
    // below must return kept itself.
    EXPECT_NE(big.data(), item.data);
    EXPECT_EQ(1u, flags);
    // Index 2 equals the count, the first value out of range.
    EXPECT_EQ(285, TK_GetListItem(&item, &flags, 2, list));
    ASSERT_EQ(0, TK_GetLastListItem(&data, &len, &flags, list));
    EXPECT_EQ(kept, data);
    EXPECT_EQ(9u, flags);

    TK_Object *not_a_list;
    ASSERT_EQ(0, TK_CreateObject(&not_a_list, nullptr, 8, OtherTag));
    // Its tag is OtherTag while a byte-string list has a null tag, hence the list error and not
    // 290.
    EXPECT_EQ(289, TK_GetListCount(&count, not_a_list));
    TK_DestroyObject(&not_a_list);
    TK_DestroyList(&list);
}

TEST(ToolkitObject, ObjectLists) {
    TK_Object *list;
    ASSERT_EQ(0, TK_CreateObjectList(&list, OtherTag));
    TK_Object *children[3];
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(0, TK_CreateObject(&children[i], nullptr, 4, OtherTag));
        TK_Object *child = children[i];
        unsigned int index;
        ASSERT_EQ(0, TK_AppendObjectListItem(&index, &child, 100 + i, list, OtherTag));
        EXPECT_EQ((unsigned)i, index);
    }
    ASSERT_EQ(0, TK_RemoveObjectListItem(list, 1, OtherTag));
    unsigned int count;
    ASSERT_EQ(0, TK_GetObjectListCount(&count, list, OtherTag));
    EXPECT_EQ(2u, count);
    TK_Object *child;
    int value;
    // After the removal the values are 100 and 102, so the former third entry answers at index 1.
    ASSERT_EQ(0, TK_GetObjectListItem(&child, &value, list, 1, OtherTag));
    EXPECT_EQ(children[2], child);
    EXPECT_EQ(102, value);
    EXPECT_EQ(285, TK_GetObjectListItem(&child, &value, list, 2, OtherTag));
    EXPECT_EQ(290, TK_GetObjectListCount(&count, list, CountingTag));

    // When the entry array cannot grow, the new child is destroyed again.
    TK_Object *doomed;
    ASSERT_EQ(0, TK_CreateObject(&doomed, nullptr, 4, OtherTag));
    // The children array has room for 11 and holds 2, so attaching allocates nothing and the
    // failure hits the entry array, after doomed has joined the list.
    TK_TestFailAllocation(0);
    EXPECT_EQ(256, TK_AppendObjectListItem(nullptr, &doomed, 5, list, OtherTag));
    TK_TestFailAllocation(-1);
    EXPECT_EQ(nullptr, doomed);
    ASSERT_EQ(0, TK_GetObjectListCount(&count, list, OtherTag));
    EXPECT_EQ(2u, count);
    TK_DestroyObjectList(&list);
}

}  // namespace
