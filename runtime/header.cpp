/*
 * Keeps HTTP-style headers in a singly linked list that owns its texts, and writes them out as one
 * block. Additions end in HDR_Insert, which refuses line breaks, copies the texts and either fills
 * the empty node or links a new one. HDR_Add and HDR_Create first make that empty node, since
 * HDR_Insert needs a list to work on. Removal works on the link that leads to a node, so the first
 * node needs no special case and the caller's pointer may become NULL. Copying and formatting skip
 * nodes that lack a name or a value.
 */
#include "runtime/header.h"

#include <string.h>

#include "include/api_ids.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

// A NULL matches nothing, not even another NULL, so a search by name passes over the empty node.
bool SameName(const char *a, const char *b) {
    return a != nullptr && b != nullptr && STR_CaseCompare(a, b) == 0;
}

bool IsEmptyNode(const HeaderList *node) { return node->name == nullptr && node->value == nullptr; }

bool IsComplete(const HeaderList *node) { return node->name != nullptr && node->value != nullptr; }

// A line break inside a name or value would end the header early and let
// the rest pass as headers or body of their own.
bool HasLineBreak(const char *text) { return strpbrk(text, "\r\n") != nullptr; }

// The length includes the terminator, so an empty text still gets one byte and NULL can only mean
// out of memory.
char *CopyText(const char *text) {
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(MEM_Alloc(n));
    if (copy != nullptr) memcpy(copy, text, n);
    return copy;
}

// Leaves the neighbours alone: the caller must have read node->next or unlinked the node
// beforehand.
void FreeNode(HeaderList *node) {
    MEM_Free(node->name);
    MEM_Free(node->value);
    MEM_Free(node);
}

// Zeroed memory gives NULL name, value and next, which is exactly the empty node.
HeaderList *NewEmptyNode() { return static_cast<HeaderList *>(MEM_Calloc(1, sizeof(HeaderList))); }

}  // namespace

int HDR_Insert(HeaderList **list, const char *name, const char *value, int position) {
    if (list == nullptr || name == nullptr || value == nullptr || *list == nullptr)
        return RC_BAD_ARGUMENT;
    if (HasLineBreak(name) || HasLineBreak(value)) return RC_BAD_ARGUMENT;

    // Both copies are made before the list is touched, so running out of memory leaves it as it
    // was.
    char *name_copy = CopyText(name);
    char *value_copy = CopyText(value);
    if (name_copy == nullptr || value_copy == nullptr) {
        MEM_Free(name_copy);
        MEM_Free(value_copy);
        return RC_LOW_MEMORY;
    }

    HeaderList *first = *list;
    // The empty node is a placeholder, so it is filled whatever the position; a new node beside it
    // would leave it in the list and shift the indexes.
    if (IsEmptyNode(first)) {
        first->name = name_copy;
        first->value = value_copy;
        return 1;
    }

    // Find the node the new one follows before allocating it.
    HeaderList *after = nullptr;
    if (position < 0) {
        after = first;
        while (after->next != nullptr) after = after->next;
    } else if (position > 0) {
        after = first;
        // Starts at 1 because the new node goes after index position - 1. With three nodes,
        // position 3 takes two steps to the last node and appends; position 4 takes a third step,
        // reaches NULL and fails.
        for (int i = 1; i < position && after != nullptr; i++) after = after->next;
        if (after == nullptr) {
            MEM_Free(name_copy);
            MEM_Free(value_copy);
            return RC_FAIL;
        }
    }

    HeaderList *node = static_cast<HeaderList *>(MEM_Alloc(sizeof(HeaderList)));
    if (node == nullptr) {
        MEM_Free(name_copy);
        MEM_Free(value_copy);
        return RC_LOW_MEMORY;
    }
    node->name = name_copy;
    node->value = value_copy;
    // Only position 0 gets here without a predecessor: the new node becomes the first and the
    // caller's pointer moves to it.
    if (after == nullptr) {
        node->next = first;
        *list = node;
    } else {
        node->next = after->next;
        after->next = node;
    }
    return 1;
}

int HDR_Add(HeaderList **list, const char *name, const char *value, int position) {
    if (list == nullptr || name == nullptr || value == nullptr) return RC_BAD_ARGUMENT;
    if (*list != nullptr) return HDR_Insert(list, name, value, position);
    HeaderList *created = NewEmptyNode();
    if (created == nullptr) return RC_LOW_MEMORY;
    // Works on a local list, so *list stays NULL if the insertion is refused. The list is then
    // still a single node, which FreeNode alone can release.
    int result = HDR_Insert(&created, name, value, position);
    if (result == 1) *list = created;
    else FreeNode(created);
    return result;
}

int HDR_Create(const HeaderInit *headers, int count, HeaderList **out) {
    if (out == nullptr) return RC_BAD_ARGUMENT;
    *out = nullptr;
    if (headers == nullptr && count > 0) return RC_BAD_ARGUMENT;
    HeaderList *list = NewEmptyNode();
    if (list == nullptr) return RC_LOW_MEMORY;
    for (int i = 0; i < count; i++) {
        // Each position refers to the list as built so far: B and C appended, then A at 0, gives
        // A, B, C.
        int result = HDR_Insert(&list, headers[i].name, headers[i].value, headers[i].position);
        if (result != 1) {
            HDR_Free(list);
            return result;
        }
    }
    *out = list;
    return 1;
}

const char *HDR_Get(const HeaderList *list, int start, const char *name, int *index) {
    if (list == nullptr || name == nullptr) return nullptr;
    int i = 0;
    const HeaderList *node = list;
    // Skips to the start index while counting, so the index reported is that of the whole list; a
    // negative start acts as 0.
    for (; node != nullptr && i < start; i++) node = node->next;
    for (; node != nullptr; node = node->next, i++) {
        if (node->value != nullptr && SameName(node->name, name)) {
            if (index != nullptr) *index = i;
            return node->value;
        }
    }
    return nullptr;
}

int HDR_RemoveAt(HeaderList **list, const char *name, int index) {
    if (list == nullptr || *list == nullptr) return RC_BAD_ARGUMENT;
    if (index < 0) return RC_FAIL;
    // Points at the pointer leading to the node, be it *list or a next field, so unlinking is one
    // assignment. Removing the only node leaves *list NULL.
    HeaderList **link = list;
    for (int i = 0; i < index && *link != nullptr; i++) link = &(*link)->next;
    HeaderList *node = *link;
    if (node == nullptr) return RC_FAIL;
    if (name != nullptr && !SameName(node->name, name)) return RC_FAIL;
    *link = node->next;
    FreeNode(node);
    return 1;
}

int HDR_RemoveAll(HeaderList **list, const char *name) {
    if (list == nullptr || *list == nullptr || name == nullptr) return RC_BAD_ARGUMENT;
    HeaderList **link = list;
    while (*link != nullptr) {
        HeaderList *node = *link;
        // After a removal the link stays put, as it now leads to the following node; advancing it
        // would skip the second of two adjacent matches.
        if (SameName(node->name, name)) {
            *link = node->next;
            FreeNode(node);
        } else {
            link = &node->next;
        }
    }
    return 1;
}

int HDR_Remove(HeaderList **list, const char *name, int index) {
    if (list == nullptr) return RC_BAD_ARGUMENT;
    return index < 0 ? HDR_RemoveAll(list, name) : HDR_RemoveAt(list, name, index);
}

int HDR_Copy(const HeaderList *list, HeaderList **out) {
    if (out == nullptr) return RC_BAD_ARGUMENT;
    *out = nullptr;
    HeaderList *copy = NewEmptyNode();
    if (copy == nullptr) return RC_LOW_MEMORY;
    HeaderList *last = nullptr;
    for (const HeaderList *node = list; node != nullptr; node = node->next) {
        if (!IsComplete(node)) continue;
        // The first complete node fills the empty one already allocated; later ones get a zeroed
        // node of their own.
        HeaderList *target =
            last == nullptr ? copy : static_cast<HeaderList *>(MEM_Calloc(1, sizeof(HeaderList)));
        if (target == nullptr) {
            HDR_Free(copy);
            return RC_LOW_MEMORY;
        }
        // Linked before its texts are copied, so on failure HDR_Free(copy) also reaches this
        // half-filled node.
        if (last != nullptr) last->next = target;
        last = target;
        target->name = CopyText(node->name);
        target->value = CopyText(node->value);
        if (target->name == nullptr || target->value == nullptr) {
            HDR_Free(copy);
            return RC_LOW_MEMORY;
        }
    }
    *out = copy;
    return 1;
}

int HDR_Free(HeaderList *list) {
    if (list == nullptr) return RC_BAD_ARGUMENT;
    while (list != nullptr) {
        HeaderList *next = list->next;
        FreeNode(list);
        list = next;
    }
    return 1;
}

char *HDR_Format(const HeaderList *list) {
    // Measures first, then writes: both loops must skip the same nodes. The 4 covers ": " and the
    // line end, the 3 below the closing line end and terminator. For A and 1 that is 6 + 3 = 9
    // bytes.
    size_t total = 0;
    for (const HeaderList *node = list; node != nullptr; node = node->next)
        if (IsComplete(node)) total += strlen(node->name) + strlen(node->value) + 4;
    char *text = static_cast<char *>(MEM_Alloc(total + 3));
    if (text == nullptr) return nullptr;
    char *w = text;
    for (const HeaderList *node = list; node != nullptr; node = node->next) {
        if (!IsComplete(node)) continue;
        size_t n = strlen(node->name);
        memcpy(w, node->name, n);
        w += n;
        *w++ = ':';
        *w++ = ' ';
        n = strlen(node->value);
        memcpy(w, node->value, n);
        w += n;
        *w++ = '\r';
        *w++ = '\n';
    }
    // Three bytes, so the literal's terminator is copied along with the blank line.
    memcpy(w, "\r\n", 3);
    return text;
}
