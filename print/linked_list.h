// A small doubly-linked list with a current node, for the fonts loaded
// from metrics directories. The list never owns its items. Every operation
// accepts a NULL list (answering NULL or 0).
#pragma once

struct LinkedListNode {
    void *item;
    LinkedListNode *next;
    LinkedListNode *previous;
};

struct LinkedList {
    LinkedListNode *head;
    LinkedListNode *tail;
    LinkedListNode *current;
    int count;
};

// Receives the list's out-of-memory notes; says nothing.
void LIST_Debug(const char *message);

// An empty list, NULL when out of memory.
LinkedList *LIST_Create();
// Frees the nodes and the list, not the items.
void LIST_Destroy(LinkedList *list);
// Appends item at the tail and makes it current; 1, or 0 out of memory.
int LIST_Append(LinkedList *list, void *item);
void *LIST_First(LinkedList *list);
void *LIST_Last(LinkedList *list);
// Moves the current node and answers its item; NULL past either end.
void *LIST_Next(LinkedList *list);
void *LIST_Prev(LinkedList *list);
void *LIST_Current(LinkedList *list);
// The item at a 0-based position, NULL past the end.
void *LIST_Nth(LinkedList *list, int n);
int LIST_Count(LinkedList *list);

// The first node holding item, made current (else the current node is
// cleared).
LinkedListNode *KEYLIST_Find(LinkedList *list, void *item);
// 1 when a node holds item (it becomes current), else 0.
int KEYLIST_Select(LinkedList *list, void *item);
// Unlinks the first node holding item; the node after it becomes current.
// 1, or 0 when none holds it.
int KEYLIST_Remove(LinkedList *list, void *item);
