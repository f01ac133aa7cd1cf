// Owned-memory lists.
#include "crypto/core/tk_owned.h"

namespace {

// Room grows to count + 10 entries when the next entry does not fit.
int TK_OwnedRoom(TK_OwnedMemory *list) {
    // The compare needs room for just one more entry, so a list with count 9 and capacity 10
    // returns here without allocating.
    if (list->capacity >= list->count + 1) return 0;
    uint32_t room = list->count + 10;
    // The new array is filled before the old one is freed, so a failed allocation leaves the list
    // as it was.
    TK_OwnedEntry *grown =
        static_cast<TK_OwnedEntry *>(TK_Alloc(room * (unsigned)sizeof(TK_OwnedEntry)));
    if (!grown) return TK_AE_MEMORY;
    TK_MemCopy(grown, list->entries, list->count * (unsigned)sizeof(TK_OwnedEntry));
    TK_Free(list->entries);
    list->entries = grown;
    list->capacity = room;
    return 0;
}

TK_OwnedEntry *TK_OwnedLookup(TK_OwnedMemory *list, const void *block) {
    // Emptied slots hold a null block, so without this test a null argument would match one of
    // them.
    if (!block) return nullptr;
    for (uint32_t i = 0; i < list->count; i++)
        if (list->entries[i].block == block) return &list->entries[i];
    return nullptr;
}

// Empties the slot instead of closing the gap, so other entries keep their places and count stays.
// The null block makes a second drop do nothing.
void TK_OwnedDrop(TK_OwnedEntry *e) {
    if (!e->block) return;
    if (e->release) {
        e->release(e->block);
    } else {
        TK_MemSet(e->block, 0, e->size);
        TK_Free(e->block);
    }
    *e = {nullptr, 0, nullptr};
}

}  // namespace

void TK_OwnedInit(TK_OwnedMemory *list) {
    list->count = 0;
    list->capacity = 0;
    list->entries = nullptr;
}

int TK_OwnedAdopt(TK_OwnedMemory *list, void **block, unsigned int size) {
    if (TK_OwnedRoom(list)) {
        TK_MemSet(*block, 0, size);
        TK_Free(*block);
        *block = nullptr;
        return TK_AE_MEMORY;
    }
    list->entries[list->count++] = {*block, size, nullptr};
    return 0;
}

int TK_OwnedAddNew(TK_OwnedMemory *list, void **block, unsigned int size) {
    *block = TK_Alloc(size);
    if (!*block) return TK_AE_MEMORY;
    return TK_OwnedAdopt(list, block, size);
}

int TK_OwnedAddCopy(TK_OwnedMemory *list, void **block, const void *source, unsigned int len) {
    int status = TK_OwnedAddNew(list, block, len);
    // On failure *block is already null, so the copy must not run.
    if (status == 0) TK_MemCopy(*block, source, len);
    return status;
}

int TK_OwnedResize(TK_OwnedMemory *list, void **block, unsigned int size) {
    // The old address is the key to the entry and has to be looked up before TK_Realloc replaces
    // it.
    TK_OwnedEntry *e = TK_OwnedLookup(list, *block);
    void *moved = TK_Realloc(*block, size);
    *block = moved;
    if (!moved) {
        // A stale entry would make TK_OwnedReleaseAll free the lost block again.
        if (e) *e = {nullptr, 0, nullptr};
        return TK_AE_MEMORY;
    }
    if (!e) return TK_OwnedAdopt(list, block, size);
    e->block = moved;
    e->size = size;
    return 0;
}

void TK_OwnedRelease(TK_OwnedMemory *list, void **block) {
    // Looked up before *block is cleared. A block the list does not hold is not freed; only the
    // caller's pointer goes.
    TK_OwnedEntry *e = TK_OwnedLookup(list, *block);
    *block = nullptr;
    if (e) TK_OwnedDrop(e);
}

void TK_OwnedReleaseAll(TK_OwnedMemory *list) {
    for (uint32_t i = 0; i < list->count; i++) TK_OwnedDrop(&list->entries[i]);
    list->count = 0;
}

void TK_OwnedDestroy(TK_OwnedMemory *list) {
    TK_OwnedReleaseAll(list);
    TK_Free(list->entries);
    // Leaves the state TK_OwnedInit sets, so the list can take blocks again.
    list->entries = nullptr;
    list->capacity = 0;
}
