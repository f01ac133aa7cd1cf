// Header lists: ordered {name, value} pairs with repeated names allowed and
// names compared without regard to case. The list owns copies of every name
// and value.
#pragma once

// A list is a pointer to its first node. An empty list is one node whose
// name and value are both NULL (the empty node); a NULL list counts as empty
// too. Positions are 0-based node indexes.
struct HeaderList {
    char *name;
    char *value;
    HeaderList *next;
};

// One header for HDR_Create; position -1 appends.
struct HeaderInit {
    const char *name;
    const char *value;
    int position;
};

// A new list of the array's headers inserted in order at their positions.
// 1; -2 for a NULL out pointer or a NULL array with a positive count; -3
// out of memory; or the first failing insertion's result. On failure
// nothing stays allocated and *out is NULL.
int HDR_Create(const HeaderInit *headers, int count, HeaderList **out);

// The value of the first header at or after index `start` named `name`
// (any case); its index through `index` when given. NULL when there is none.
// The value stays the list's.
const char *HDR_Get(const HeaderList *list, int start, const char *name, int *index);

// Copies name and value into the list at the position, creating the list
// when *list is NULL. A name or value holding CR or LF is refused: it would
// split the header block it ends up in. 1; -1 for a position past the end;
// -2 for a NULL pointer, name or value or a refused text; -3 out of memory.
int HDR_Add(HeaderList **list, const char *name, const char *value, int position);

// HDR_Add into an existing list (*list not NULL). The first insertion into
// the empty node fills it in place, whatever the position; position 0 puts
// the header first, n > 0 at index n, a negative position at the end.
int HDR_Insert(HeaderList **list, const char *name, const char *value, int position);

// A negative index removes every header of the name (HDR_RemoveAll), any
// other HDR_RemoveAt. -2 for a NULL pointer.
int HDR_Remove(HeaderList **list, const char *name, int index);

// Removes the node at the index; when a name is given the node must carry
// it. 1; -1 for a mismatch or an index past the end; -2 for a NULL pointer
// or list.
int HDR_RemoveAt(HeaderList **list, const char *name, int index);

// Removes every node of the name; the list becomes NULL when none is left.
// 1; -2 for a NULL pointer, list or name.
int HDR_RemoveAll(HeaderList **list, const char *name);

// A deep copy of every complete node, in order (a list holding no complete
// node copies to the empty node). 1; -2 for a NULL out pointer; -3 out of
// memory (nothing left allocated, *out NULL).
int HDR_Copy(const HeaderList *list, HeaderList **out);

// Frees every node with its texts. 1; -2 for NULL.
int HDR_Free(HeaderList *list);

// A new text: "name: value\r\n" for every complete node, in order, then
// "\r\n". A NULL list gives "\r\n". NULL when out of memory; the caller
// frees it with MEM_Free.
char *HDR_Format(const HeaderList *list);
