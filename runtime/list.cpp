/*
 * Three containers that store values or pointers without owning what they point to. SList is a
 * chain behind a header node whose own value is not an item. DList keeps its items between two
 * sentinels embedded in the list, so linking and unlinking need no end cases, and its iterators
 * may rest on a sentinel. The low-level link functions do not touch the item count; their callers
 * must adjust it. PtrVector is an array that grows in fixed steps.
 */
#include "runtime/list.h"

#include <cstring>

#include "include/api_ids.h"
#include "runtime/mem.h"

// ---- SList

SList *SLIST_New(void) { return static_cast<SList *>(MEM_Calloc(1, sizeof(SList))); }

// Frees the header node along with the items, so the list itself is gone afterwards.
void SLIST_Free(SList *list) {
    while (list) {
        SList *next = list->next;
        MEM_Free(list);
        list = next;
    }
}

// Links right behind the header, so the caller's list pointer stays valid. When memory runs out
// the list is simply unchanged.
void SLIST_InsertFirst(SList *list, uintptr_t value) {
    if (!list) return;
    SList *node = static_cast<SList *>(MEM_Alloc(sizeof(SList)));
    if (!node) return;
    node->value = value;
    node->next = list->next;
    list->next = node;
}

int SLIST_RemoveValue(SList *list, uintptr_t value) {
    if (!list) return 0;
    // Starting at the header gives even the first item a predecessor to relink. Only the first
    // match is removed.
    for (SList *prev = list; prev->next; prev = prev->next) {
        SList *node = prev->next;
        if (node->value == value) {
            prev->next = node->next;
            MEM_Free(node);
            return 1;
        }
    }
    return 0;
}

// 0 means either an empty list or a stored 0; SLIST_Count tells them apart beforehand.
uintptr_t SLIST_PopFirst(SList *list) {
    if (!list || !list->next) return 0;
    SList *node = list->next;
    uintptr_t value = node->value;
    list->next = node->next;
    MEM_Free(node);
    return value;
}

uintptr_t SLIST_PopLast(SList *list) {
    if (!list || !list->next) return 0;
    // The check above guarantees at least one item, so prev->next is not NULL when the loop tests
    // what follows it.
    SList *prev = list;
    while (prev->next->next) prev = prev->next;
    SList *last = prev->next;
    uintptr_t value = last->value;
    prev->next = nullptr;
    MEM_Free(last);
    return value;
}

int SLIST_Count(const SList *list) {
    int n = 0;
    if (list)
        for (const SList *node = list->next; node; node = node->next) ++n;
    return n;
}

int SLIST_IndexOf(const SList *list, uintptr_t value) {
    if (!list) return -1;
    int i = 0;
    for (const SList *node = list->next; node; node = node->next, ++i)
        if (node->value == value) return i;
    return -1;
}

uintptr_t SLIST_ItemAt(const SList *list, int index) {
    if (!list || index < 0) return 0;
    // Counts the index down to 0 at the wanted item; an index past the end runs off the chain and
    // gives 0.
    for (const SList *node = list->next; node; node = node->next, --index)
        if (index == 0) return node->value;
    return 0;
}

// ---- DList

namespace {

// The sentinels point at each other inside the same DList, so a list must not be copied by value:
// the copy would still point into the original. The count is left to the caller.
void MakeEmpty(DList *list) {
    list->head.prev = nullptr;
    list->head.next = &list->tail;
    list->head.data = nullptr;
    list->tail.prev = &list->head;
    list->tail.next = nullptr;
    list->tail.data = nullptr;
}

// Only the tail sentinel has a NULL next, which ends the loop. The head still points at freed
// nodes afterwards, so the list must be freed or passed to MakeEmpty next.
void FreeNodes(DList *list, DListItemFunc fn) {
    DListNode *node = list->head.next;
    while (node && node->next) {  // up to the tail sentinel
        DListNode *next = node->next;
        if (fn) fn(node->data);
        MEM_Free(node);
        node = next;
    }
}

DListNode *NewNode(void *item) {
    DListNode *node = static_cast<DListNode *>(MEM_Alloc(sizeof(DListNode)));
    if (node) node->data = item;
    return node;
}

}  // namespace

DList *DLIST_New(void) {
    DList *list = static_cast<DList *>(MEM_Calloc(1, sizeof(DList)));
    if (list) MakeEmpty(list);
    return list;
}

// Iterators keep a pointer to the list and DLIST_IterFree writes through it, so free them before
// the list.
void DLIST_Free(DList *list, DListItemFunc fn) {
    if (!list) return;
    FreeNodes(list, fn);
    MEM_Free(list);
}

DList *DLIST_Clear(DList *list, DListItemFunc fn) {
    if (!list) return nullptr;
    FreeNodes(list, fn);
    MakeEmpty(list);
    list->count = 0;
    list->iterators = 0;
    return list;
}

int DLIST_Count(const DList *list) { return list ? list->count : 0; }

// Needs a node that has a predecessor: an item or the tail sentinel, not the head.
void DLIST_LinkBefore(DListNode *node, DListNode *before) {
    node->prev = before->prev;
    node->next = before;
    before->prev->next = node;
    before->prev = node;
}

// The mirror case: the node given must be an item or the head sentinel, not the tail.
void DLIST_LinkAfter(DListNode *node, DListNode *after) {
    node->next = after->next;
    node->prev = after;
    after->next->prev = node;
    after->next = node;
}

// The tail sentinel stands in for "after the last item", so an empty list needs no special
// treatment. Returns 0 with the list unchanged when out of memory.
int DLIST_Append(DList *list, void *item) {
    DListNode *node = NewNode(item);
    if (!node) return 0;
    DLIST_LinkBefore(node, &list->tail);
    list->count++;
    return 1;
}

int DLIST_Prepend(DList *list, void *item) {
    DListNode *node = NewNode(item);
    if (!node) return 0;
    DLIST_LinkAfter(node, &list->head);
    list->count++;
    return 1;
}

// The neighbours are joined before fn sees the data, and the node is freed last. There is no list
// argument, so the caller must lower the count.
void DLIST_UnlinkNode(DListNode *node, DListItemFunc fn) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    if (fn) fn(node->data);
    MEM_Free(node);
}

// Compares pointers, not contents, and removes the first match without releasing the item.
// Returning at once matters, as the loop step would read the freed node.
int DLIST_RemoveValue(DList *list, void *item) {
    for (DListNode *node = list->head.next; node != &list->tail; node = node->next) {
        if (node->data == item) {
            DLIST_UnlinkNode(node, nullptr);
            list->count--;
            return 1;
        }
    }
    return 0;
}

// The next pointer is read after fn returns, so fn must not remove the node being visited.
void DLIST_ForEach(DList *list, DListItemFunc fn) {
    for (DListNode *node = list->head.next; node != &list->tail; node = node->next) fn(node->data);
}

void DLIST_ForEachWith(DList *list, DListItemWithFunc fn, void *user) {
    for (DListNode *node = list->head.next; node != &list->tail; node = node->next)
        fn(node->data, user);
}

// Starts on a sentinel, outside the items, so the first DLIST_IterNext gives the first item, or
// from the end the first DLIST_IterPrev gives the last.
DListIter *DLIST_IterNew(DList *list, int from_end) {
    DListIter *it = static_cast<DListIter *>(MEM_Alloc(sizeof(DListIter)));
    if (!it) return nullptr;
    it->list = list;
    it->current = from_end ? &list->tail : &list->head;
    list->iterators++;
    return it;
}

void DLIST_IterFree(DListIter *it) {
    if (!it) return;
    it->list->iterators--;
    MEM_Free(it);
}

// Does not read the old position, so it also works for an iterator whose node has been freed.
void DLIST_IterReset(DListIter *it, int from_end) {
    it->current = from_end ? &it->list->tail : &it->list->head;
}

// Steps first, then reads. With items A and B the calls give A, B, NULL, and the iterator then
// rests on the tail, from where DLIST_IterPrev gives B. A stored NULL looks like the end;
// DLIST_IterHasNext tells the two apart.
void *DLIST_IterNext(DListIter *it) {
    DList *list = it->list;
    if (list->count == 0 || it->current == &list->tail) return nullptr;
    it->current = it->current->next;
    return it->current == &list->tail ? nullptr : it->current->data;
}

void *DLIST_IterPrev(DListIter *it) {
    DList *list = it->list;
    if (list->count == 0 || it->current == &list->head) return nullptr;
    it->current = it->current->prev;
    return it->current == &list->head ? nullptr : it->current->data;
}

int DLIST_IterHasNext(const DListIter *it) {
    const DList *list = it->list;
    return list->count != 0 && it->current != &list->tail && it->current->next != &list->tail;
}

int DLIST_IterHasPrev(const DListIter *it) {
    const DList *list = it->list;
    return list->count != 0 && it->current != &list->head && it->current->prev != &list->head;
}

void *DLIST_IterCurrent(const DListIter *it) {
    const DList *list = it->list;
    if (list->count == 0 || it->current == &list->head || it->current == &list->tail)
        return nullptr;
    return it->current->data;
}

// Searches from the first item wherever the iterator stands; if nothing matches, the position is
// kept.
int DLIST_IterSeek(DListIter *it, void *item) {
    DList *list = it->list;
    if (list->count == 0) return 0;
    // Item nodes only: a NULL item never matches a sentinel.
    for (DListNode *node = list->head.next; node != &list->tail; node = node->next) {
        if (node->data == item) {
            it->current = node;
            return 1;
        }
    }
    return 0;
}

int DLIST_IterRemoveCurrent(DListIter *it, DListItemFunc fn) {
    DList *list = it->list;
    DListNode *node = it->current;
    if (list->count == 0 || node == &list->head || node == &list->tail) return 0;
    // Moves on before the node is freed. After removing B from A, B, C the iterator is on C, so
    // read it with DLIST_IterCurrent; DLIST_IterNext would step past it.
    it->current = node->next;
    DLIST_UnlinkNode(node, fn);
    list->count--;
    return 1;
}

// Drops everything behind the current position, which itself stays valid. From the head sentinel
// this empties the list; with nothing to remove it still returns 1.
int DLIST_IterRemoveAfter(DListIter *it, DListItemFunc fn) {
    DList *list = it->list;
    if (it->current == &list->tail) return 1;
    DListNode *node = it->current->next;
    while (node != &list->tail) {
        DListNode *next = node->next;
        DLIST_UnlinkNode(node, fn);
        list->count--;
        node = next;
    }
    return 1;
}

// ---- PtrVector

int VEC_Push(PtrVector *vec, void *item) {
    if (!vec) return RC_BAD_ARGUMENT;
    // Grows by 20 slots: from capacity 0 the first push makes 20, the 21st makes 40. The old array
    // is freed only after the new one is filled, so a failed allocation loses nothing.
    if (vec->count + 1 > vec->capacity) {
        int capacity = vec->capacity + 20;
        void **items = static_cast<void **>(MEM_Calloc(capacity, sizeof(void *)));
        if (!items) return RC_LOW_MEMORY;
        if (vec->count > 0) std::memcpy(items, vec->items, vec->count * sizeof(void *));
        MEM_Free(vec->items);
        vec->items = items;
        vec->capacity = capacity;
    }
    vec->items[vec->count++] = item;
    return 1;
}

// Frees the array and the vector record itself, so the record must come from the MEM allocator;
// the items pointed to remain the caller's.
int VEC_Free(PtrVector *vec) {
    if (!vec) return RC_BAD_ARGUMENT;
    MEM_Free(vec->items);
    MEM_Free(vec);
    return 1;
}
