// Dictionary: a string-keyed table whose key and value texts live in one
// growing text pool and whose items keep insertion order, so that each item
// is found by key and by a small index (0 to count - 1). Keys are unique and
// case-sensitive; each item carries a pointer-wide data word of the caller's.
// Atoms are index + 1 in one global dictionary (0: no atom).
#pragma once

#include <cstdint>

struct DictItem {
    int key;         // pool offset
    int value;       // pool offset, -1 when none
    uintptr_t data;  // the caller's
    int next;        // next item of the same bucket chain, -1 at the end
    uint32_t hash;   // full hash of the key, kept for lookups and regrowth
};

struct DictBucket {
    int first;   // first item of the chain, -1 when empty
    int length;  // items on the chain
};

struct Dictionary {
    char *pool;
    int pool_used;
    int pool_size;
    DictItem *items;
    int count;
    int item_capacity;
    int bucket_count;
    DictBucket *buckets;
};

// Zeroes the record and allocates its pool, items and buckets; 0, or -1
// (nothing left allocated).
int DICT_Init(Dictionary *d, int pool_size, int bucket_count, int item_capacity);
// DICT_Init with 8192 pool bytes, 1023 buckets, 1024 items.
int DICT_InitDefault(Dictionary *d);
// Frees pool, items and buckets and zeroes the record; 0, -1 for NULL.
int DICT_Destroy(Dictionary *d);
// New dictionaries: default, small (512, 31, 16) and sized; NULL when out
// of memory.
Dictionary *DICT_New(void);
Dictionary *DICT_NewSmall(void);
Dictionary *DICT_NewSized(int pool_size, int bucket_count, int item_capacity);
// Destroys and frees; NULL allowed; 0.
int DICT_Free(Dictionary *d);

// Copies a text into the pool; its offset, or -1.
int DICT_PoolAdd(Dictionary *d, const char *text);
// Appends an item (not linked to a bucket); its index or -1.
int DICT_NewItem(Dictionary *d, int key, int value, uintptr_t data);
// The bucket of a key; 0 for NULL arguments.
int DICT_Hash(const Dictionary *d, const char *key);

// Index of the key or -1; the value text (NULL when none) and the data word
// through the optional outs (left untouched on a miss). Texts stay the
// dictionary's and move when the pool grows.
int DICT_Find(const Dictionary *d, const char *key, const char **value, uintptr_t *data);
// Index of the first item whose data word equals `data`, or -1.
int DICT_FindByData(const Dictionary *d, uintptr_t data, const char **key, const char **value);
// Adds an item at the end; its index, or -1 when the key is present, NULL,
// or memory runs out (nothing added).
int DICT_Add(Dictionary *d, const char *key, const char *value, uintptr_t data);
// DICT_Add answering 0 or -1.
int DICT_Insert(Dictionary *d, const char *key, const char *value, uintptr_t data);
// Index of the key, adding it when absent; -1 on failure.
int DICT_FindOrAdd(Dictionary *d, const char *key, const char *value, uintptr_t data);
// Number of items; -1 for NULL.
int DICT_Count(const Dictionary *d);
// Replace the data word (value text) of a valid index; 0, -1.
int DICT_SetData(Dictionary *d, int index, uintptr_t data);
int DICT_SetValue(Dictionary *d, int index, const char *value);
// Gives an item a new key, value and data in place (same index); 0, or -1
// for an empty key, a bad index or a key of another item.
int DICT_Rekey(Dictionary *d, int index, const char *key, const char *value, uintptr_t data);
// The item at an index through the optional outs; 0, or -1.
int DICT_ItemAt(const Dictionary *d, int index, const char **key, const char **value,
                uintptr_t *data);
// Removes an item; later indexes drop by one; 0, or -1.
int DICT_Remove(Dictionary *d, int index);
// Reorders the items by data word, largest first, rebuilding the record in
// the default size; 0, -1.
int DICT_SortByData(Dictionary *d);

// The atom of a text, adding it when new; 0 on failure.
int ATOM_FromString(const char *text);
// The text of an atom; NULL for one that does not exist.
const char *ATOM_ToString(int atom);
// Frees the global atom dictionary; a later ATOM_FromString starts anew.
void ATOM_FreeAll(void);
