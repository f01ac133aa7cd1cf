// Small containers of untyped items: a singly linked list with a head node,
// a counted doubly linked list with sentinels and iterators, and a pointer
// vector that grows by 20 slots. They never own their items; operations
// that free items take a function to call on each one.
#pragma once

#include <cstdint>

// ---- SList: the list is its head node; values are pointer-wide words.
struct SList {
    uintptr_t value;  // unused in the head
    SList *next;
};

// A new empty list; NULL when out of memory.
SList *SLIST_New(void);
// Frees every node including the head; values are not touched.
void SLIST_Free(SList *list);
// Inserts a value at the front; does nothing when out of memory.
void SLIST_InsertFirst(SList *list, uintptr_t value);
// Unlinks the first node holding the value; 1, or 0 when absent.
int SLIST_RemoveValue(SList *list, uintptr_t value);
// Removes the first (last) item and returns its value; 0 when empty.
uintptr_t SLIST_PopFirst(SList *list);
uintptr_t SLIST_PopLast(SList *list);
// Number of items (0 for NULL).
int SLIST_Count(const SList *list);
// 0-based position of the first node holding the value; -1 when absent.
int SLIST_IndexOf(const SList *list, uintptr_t value);
// Value at a 0-based position; 0 when out of range.
uintptr_t SLIST_ItemAt(const SList *list, int index);

// ---- DList: counted, with head and tail sentinels.
struct DListNode {
    DListNode *prev;
    DListNode *next;
    void *data;
};

struct DList {
    DListNode head;  // before the first item
    DListNode tail;  // after the last item
    int count;
    int iterators;  // live DListIters
};

struct DListIter {
    DListNode *current;  // may be either sentinel
    DList *list;
};

using DListItemFunc = void (*)(void *item);
using DListItemWithFunc = void (*)(void *item, void *user);

// A new empty list; NULL when out of memory.
DList *DLIST_New(void);
// Calls `fn` (when not NULL) on each item front to back, frees the nodes
// and the list; NULL list: nothing.
void DLIST_Free(DList *list, DListItemFunc fn);
// The same for the nodes, then the list is empty again; returns it.
DList *DLIST_Clear(DList *list, DListItemFunc fn);
int DLIST_Count(const DList *list);
// Adds an item at the end (front); 1, or 0 when out of memory.
int DLIST_Append(DList *list, void *item);
int DLIST_Prepend(DList *list, void *item);
// Link an existing node before (after) another node; the count is the
// caller's business.
void DLIST_LinkBefore(DListNode *node, DListNode *before);
void DLIST_LinkAfter(DListNode *node, DListNode *after);
// Unlinks a node, calls `fn` (when not NULL) on its item, frees the node;
// the count is the caller's business.
void DLIST_UnlinkNode(DListNode *node, DListItemFunc fn);
// Unlinks the first node holding the item (nothing is called); 1, or 0.
int DLIST_RemoveValue(DList *list, void *item);
void DLIST_ForEach(DList *list, DListItemFunc fn);
void DLIST_ForEachWith(DList *list, DListItemWithFunc fn, void *user);

// A new iterator on the head sentinel, or on the tail sentinel with
// `from_end` set; NULL when out of memory. Free iterators before the list.
DListIter *DLIST_IterNew(DList *list, int from_end);
void DLIST_IterFree(DListIter *it);
void DLIST_IterReset(DListIter *it, int from_end);
// Moves one node forward (back) and returns its item; NULL when the list
// is empty or the move reaches (or starts on) the far sentinel.
void *DLIST_IterNext(DListIter *it);
void *DLIST_IterPrev(DListIter *it);
int DLIST_IterHasNext(const DListIter *it);
int DLIST_IterHasPrev(const DListIter *it);
// Item at the iterator; NULL on a sentinel or for an empty list.
void *DLIST_IterCurrent(const DListIter *it);
// Moves to the first node holding the item; 1 found, 0 not found.
int DLIST_IterSeek(DListIter *it, void *item);
// Removes the node at the iterator (calling `fn` on its item) and moves to
// the following node; 1, or 0 on a sentinel or an empty list.
int DLIST_IterRemoveCurrent(DListIter *it, DListItemFunc fn);
// Removes every node after the iterator (calling `fn` on each item); 1.
int DLIST_IterRemoveAfter(DListIter *it, DListItemFunc fn);

// ---- PtrVector: the owner allocates the record zeroed.
struct PtrVector {
    int capacity;
    int count;
    void **items;
};

// Appends a pointer, growing by 20 slots; 1, -2 for NULL, -3 out of memory
// (unchanged).
int VEC_Push(PtrVector *vec, void *item);
// Frees the array and the record; 1, -2 for NULL.
int VEC_Free(PtrVector *vec);
