// Owned-memory lists: the blocks one holder owns (an algorithm or key object,
// the DER encoder), so that releasing the holder wipes and frees every copy of
// a parameter, key or contents it made. Results are 0 or 518 (out of memory).
#pragma once

#include <cstdint>

#include "crypto/core/tk_core.h"

struct TK_OwnedEntry {
    void *block;  // null for an emptied slot
    uint32_t size;
    void (*release)(void *block);  // null: wipe over size and free
};

struct TK_OwnedMemory {
    uint32_t count;
    uint32_t capacity;
    TK_OwnedEntry *entries;
};

void TK_OwnedInit(TK_OwnedMemory *list);
// A new block of size bytes from TK_Alloc, recorded; *block null on failure.
int TK_OwnedAddNew(TK_OwnedMemory *list, void **block, unsigned int size);
// As TK_OwnedAddNew, then the len bytes of source copied in.
int TK_OwnedAddCopy(TK_OwnedMemory *list, void **block, const void *source, unsigned int len);
// Records a block from TK_Alloc; when the list cannot grow the block is wiped,
// freed and *block set to null.
int TK_OwnedAdopt(TK_OwnedMemory *list, void **block, unsigned int size);
// Resizes the block (the old place is wiped); a block the list did not record
// is recorded afterwards. On failure the block is gone and its entry emptied.
int TK_OwnedResize(TK_OwnedMemory *list, void **block, unsigned int size);
// Wipes and frees one recorded block; *block becomes null in every case.
void TK_OwnedRelease(TK_OwnedMemory *list, void **block);
// Wipes and frees every recorded block; the count becomes 0, the room stays.
void TK_OwnedReleaseAll(TK_OwnedMemory *list);
// TK_OwnedReleaseAll, then the entry array itself is freed.
void TK_OwnedDestroy(TK_OwnedMemory *list);
