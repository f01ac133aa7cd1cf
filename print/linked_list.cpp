/*
 * Keeps nodes chained both ways and one current node that serves as the cursor. Appending,
 * walking, lookups and removal can all move that cursor, so a search in the middle of a LIST_Next
 * walk changes where the walk goes on; LIST_Current and LIST_Count leave it alone. Head and tail
 * are both null exactly when the list is empty.
 */
#include "print/linked_list.h"

#include "runtime/mem.h"

void LIST_Debug(const char *) {}

LinkedList *LIST_Create() {
    LinkedList *list = (LinkedList *)MEM_Calloc(1, sizeof(LinkedList));
    if (!list) LIST_Debug("Out of Memory\n");
    return list;
}

void LIST_Destroy(LinkedList *list) {
    if (!list) return;
    for (LinkedListNode *n = list->head; n;) {
        // The link must be read before its node is freed.
        LinkedListNode *next = n->next;
        MEM_Free(n);
        n = next;
    }
    MEM_Free(list);
}

int LIST_Append(LinkedList *list, void *item) {
    if (!list) return 0;
    LinkedListNode *node = (LinkedListNode *)MEM_Calloc(1, sizeof(LinkedListNode));
    if (!node) {
        LIST_Debug("Out of Memory\n");
        return 0;
    }
    node->item = item;
    node->previous = list->tail;
    if (list->tail) list->tail->next = node;
    else list->head = node;
    list->tail = node;
    list->current = node;
    list->count++;
    return 1;
}

void *LIST_First(LinkedList *list) {
    if (!list) return nullptr;
    list->current = list->head;
    return list->current ? list->current->item : nullptr;
}

void *LIST_Last(LinkedList *list) {
    if (!list) return nullptr;
    list->current = list->tail;
    return list->current ? list->current->item : nullptr;
}

void *LIST_Next(LinkedList *list) {
    if (!list || !list->current) return nullptr;
    list->current = list->current->next;
    return list->current ? list->current->item : nullptr;
}

void *LIST_Prev(LinkedList *list) {
    if (!list || !list->current) return nullptr;
    list->current = list->current->previous;
    return list->current ? list->current->item : nullptr;
}

void *LIST_Current(LinkedList *list) {
    return list && list->current ? list->current->item : nullptr;
}

void *LIST_Nth(LinkedList *list, int n) {
    if (!list || n < 0) return nullptr;
    void *item = LIST_First(list);
    for (int i = 0; i < n && list->current; i++) item = LIST_Next(list);
    // Tests current, not item, since a stored item may itself be null. With two items, n = 2 steps
    // off the tail and the answer is null.
    return list->current ? item : nullptr;
}

int LIST_Count(LinkedList *list) { return list ? list->count : 0; }

LinkedListNode *KEYLIST_Find(LinkedList *list, void *item) {
    if (!list) return nullptr;
    LinkedListNode *n = list->head;
    while (n && n->item != item) n = n->next;
    list->current = n;
    return n;
}

int KEYLIST_Select(LinkedList *list, void *item) { return KEYLIST_Find(list, item) ? 1 : 0; }

int KEYLIST_Remove(LinkedList *list, void *item) {
    LinkedListNode *n = KEYLIST_Find(list, item);
    if (!n) return 0;
    if (n->previous) n->previous->next = n->next;
    else list->head = n->next;
    if (n->next) n->next->previous = n->previous;
    else list->tail = n->previous;
    // KEYLIST_Find left current on n, so it must move before n is freed. Removing the tail leaves
    // it null, and LIST_Next then answers null.
    list->current = n->next;
    list->count--;
    MEM_Free(n);
    return 1;
}
