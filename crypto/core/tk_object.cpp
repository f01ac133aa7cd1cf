// Toolkit objects and list objects.
#include "crypto/core/tk_object.h"

#include <cstddef>

namespace {

// data points at a block the list owns or at the caller's bytes, depending on which append call
// stored it; nothing in the item records which.
struct ByteListItem {
    unsigned char *data;
    uint32_t len;
    uint32_t flags;
};

struct ByteListData {
    uint32_t count;
    ByteListItem *items;
};

// child is also held in the list object's children array, which decides its lifetime, so both
// references have to go together.
struct ObjectListEntry {
    TK_Object *child;
    int value;
};

struct ObjectListData {
    uint32_t count;
    ObjectListEntry *entries;
};

bool TK_ObjectValid(const TK_Object *h) { return h && h->self == h; }

// Grows an array of pointers or entries to count + 11 when it is full.
template <typename T>
bool TK_GrowArray(T **array, uint32_t count, uint32_t *capacity) {
    if (count < *capacity) return true;
    // Growth from a null array gives room for 11, then 22 at count 11 and 33 at count 22. *array
    // and *capacity change only after the allocation succeeds, so a failure leaves the old array
    // usable.
    uint32_t room = count + 11;
    void *grown = TK_Alloc(room * (unsigned)sizeof(T));
    if (!grown) return false;
    TK_MemCopy(grown, *array, count * (unsigned)sizeof(T));
    TK_Free(*array);
    *array = static_cast<T *>(grown);
    *capacity = room;
    return true;
}

void TK_WipeAndFree(void *block, unsigned int size) {
    if (!block) return;
    TK_MemSet(block, 0, size);
    TK_Free(block);
}

// TK_DestroyObject refuses an object with an owner, so the link is cleared first. The parent's
// children array is not touched: the caller has to drop the entry.
void TK_DestroyDetached(TK_Object *child) {
    child->owner = nullptr;
    TK_DestroyObject(&child);
}

// Releases children and owned blocks, sparing `keep_child` and `keep_block`.
void TK_ResetKeeping(TK_Object *h, TK_Object *keep_child, void *keep_block) {
    if (!TK_ObjectValid(h)) return;
    // The finaliser runs while children and owned blocks are still intact, so it can follow
    // pointers stored in the data.
    if (h->tag) h->tag(h->data);
    // From here on the data no longer points even to the child or block that is spared; a caller
    // keeping one needs its own pointer.
    TK_MemSet(h->data, 0, h->data_size);

    bool kept_child = false;
    for (uint32_t i = 0; i < h->child_count; i++) {
        TK_Object *c = h->children[i];
        if (c == keep_child) {
            kept_child = true;
            continue;
        }
        TK_DestroyDetached(c);
    }
    // The array keeps its capacity. keep_child goes back only if the loop met it, so an object
    // that is not a child is not added here.
    h->child_count = 0;
    if (kept_child) h->children[h->child_count++] = keep_child;

    TK_OwnedBlock kept = {nullptr, 0};
    for (uint32_t i = 0; i < h->block_count; i++) {
        TK_OwnedBlock *e = &h->blocks[i];
        if (keep_block && e->block == keep_block) {
            kept = *e;
            continue;
        }
        TK_WipeAndFree(e->block, e->size);
    }
    h->block_count = 0;
    if (kept.block) h->blocks[h->block_count++] = kept;
}

// Null is refused up front because emptied slots hold null and would match. The result points into
// h->blocks and goes stale when TK_AddOwned moves that array.
TK_OwnedBlock *TK_LookupBlock(const void *block, TK_Object *h) {
    if (!block) return nullptr;
    for (uint32_t i = 0; i < h->block_count; i++)
        if (h->blocks[i].block == block) return &h->blocks[i];
    return nullptr;
}

// On failure the block still belongs to the caller, which must free it. Emptied slots are not
// reused; a new entry goes at the end.
int TK_AddOwned(void *block, unsigned int size, TK_Object *h) {
    if (!TK_GrowArray(&h->blocks, h->block_count, &h->block_capacity)) return TK_E_MEMORY;
    h->blocks[h->block_count++] = {block, size};
    return 0;
}

}  // namespace

int TK_CreateObject(TK_Object **handle, void **data, unsigned int data_size, TK_ObjectTag tag) {
    *handle = nullptr;
    if (data) *data = nullptr;
    TK_Object *h = static_cast<TK_Object *>(TK_Alloc(sizeof(TK_Object)));
    if (!h) return TK_E_MEMORY;
    TK_MemSet(h, 0, sizeof *h);
    h->data = TK_Alloc(data_size);
    if (!h->data) {
        // self is not set yet, so TK_DestroyObject would ignore this record; it is freed directly.
        TK_Free(h);
        return TK_E_MEMORY;
    }
    TK_MemSet(h->data, 0, data_size ? data_size : 1);
    h->data_size = data_size;
    h->tag = tag;
    h->self = h;
    *handle = h;
    if (data) *data = h->data;
    return 0;
}

int TK_CreateChildObject(TK_Object **handle, void **data, unsigned int data_size, TK_Object *parent,
                         TK_ObjectTag tag) {
    int status = TK_CreateObject(handle, data, data_size, tag);
    if (status) return status;
    status = TK_AttachChild(handle, parent);
    // TK_AttachChild has already destroyed the new object with its data block, so the pointer from
    // TK_CreateObject would dangle.
    if (status && data) *data = nullptr;
    return status;
}

int TK_GetObjectData(void **data, TK_Object *handle, TK_ObjectTag tag) {
    // Tags are compared by address, and null counts as a tag too: byte-string lists are created
    // with it.
    if (!TK_ObjectValid(handle) || handle->tag != tag) {
        *data = nullptr;
        return TK_E_MEMORY_OBJ;
    }
    *data = handle->data;
    return 0;
}

int TK_AttachChild(TK_Object **child, TK_Object *parent) {
    TK_Object *c = *child;
    int status = 0;
    // The owner test keeps an object in one children array at a time, as two parents would both
    // destroy it. Growing comes last, so a refused call allocates nothing.
    if (!TK_ObjectValid(parent) || !TK_ObjectValid(c) || c->owner) status = TK_E_MEMORY_OBJ;
    else if (!TK_GrowArray(&parent->children, parent->child_count, &parent->child_capacity))
        status = TK_E_MEMORY;
    if (status) {
        // Consumed either way: an orphan that cannot join is destroyed.
        if (TK_ObjectValid(c) && !c->owner) TK_DestroyObject(&c);
        *child = nullptr;
        return status;
    }
    parent->children[parent->child_count++] = c;
    c->owner = parent;
    return 0;
}

void TK_DestroyChild(TK_Object **child, TK_Object *parent) {
    TK_Object *c = *child;
    *child = nullptr;
    if (!c || !TK_ObjectValid(parent)) return;
    for (uint32_t i = 0; i < parent->child_count; i++) {
        if (parent->children[i] != c) continue;
        // Closing the gap keeps the attachment order: with children {a, b, c}, destroying b moves
        // c to index 1. The entry is gone before the object is destroyed.
        for (uint32_t j = i + 1; j < parent->child_count; j++)
            parent->children[j - 1] = parent->children[j];
        parent->child_count--;
        TK_DestroyDetached(c);
        return;
    }
}

void TK_ResetObject(TK_Object *handle) { TK_ResetKeeping(handle, nullptr, nullptr); }

void TK_ResetObjectKeepChild(TK_Object *handle, TK_Object *child) {
    TK_ResetKeeping(handle, child, nullptr);
}

void TK_ResetObjectKeepBlock(TK_Object *handle, void *block) {
    TK_ResetKeeping(handle, nullptr, block);
}

void TK_DestroyObject(TK_Object **handle) {
    if (!handle) return;
    TK_Object *h = *handle;
    *handle = nullptr;
    if (!TK_ObjectValid(h) || h->owner) return;
    // Resetting comes before the frees because the finaliser needs the data, and children and
    // blocks are reached through the two arrays. Children are torn down recursively through this
    // same function.
    TK_ResetObject(h);
    TK_Free(h->children);
    TK_Free(h->blocks);
    TK_WipeAndFree(h->data, h->data_size);
    h->self = nullptr;
    TK_Free(h);
}

int TK_ObjectAlloc(void **block, unsigned int size, TK_Object *handle) {
    *block = nullptr;
    if (!TK_ObjectValid(handle)) return TK_E_MEMORY_OBJ;
    void *b = TK_Alloc(size);
    if (!b) return TK_E_MEMORY;
    if (TK_AddOwned(b, size, handle)) {
        TK_Free(b);
        return TK_E_MEMORY;
    }
    *block = b;
    return 0;
}

int TK_ObjectAllocCopy(void **block, const void *source, unsigned int len, TK_Object *handle) {
    int status = TK_ObjectAlloc(block, len, handle);
    if (status == 0) TK_MemCopy(*block, source, len);
    return status;
}

int TK_ObjectAdopt(void **block, unsigned int size, TK_Object *handle) {
    int status = !TK_ObjectValid(handle) ? TK_E_MEMORY_OBJ : TK_AddOwned(*block, size, handle);
    if (status) {
        TK_WipeAndFree(*block, size);
        *block = nullptr;
    }
    return status;
}

// The entry is rewritten even when TK_Realloc fails; otherwise it would keep the address of a
// block that is gone, and the next reset would free it again.
int TK_ObjectRealloc(void **block, unsigned int size, TK_Object *handle) {
    if (!*block) return TK_ObjectAlloc(block, size, handle);
    TK_OwnedBlock *e = TK_ObjectValid(handle) ? TK_LookupBlock(*block, handle) : nullptr;
    if (!e) {
        *block = nullptr;
        return TK_E_MEMORY_OBJ;
    }
    // TK_Realloc moves the bytes and wipes the old place; when it fails the
    // old block is gone as well.
    void *moved = TK_Realloc(e->block, size);
    *e = {moved, moved ? size : 0};
    *block = moved;
    return moved ? 0 : TK_E_MEMORY;
}

// Old and new block exist side by side until the copy is done, which lets a failure leave *block
// and its entry untouched. The list appends rely on this to keep their arrays.
int TK_ObjectResize(void **block, unsigned int size, TK_Object *handle) {
    if (!*block) return TK_ObjectAlloc(block, size, handle);
    TK_OwnedBlock *e = TK_ObjectValid(handle) ? TK_LookupBlock(*block, handle) : nullptr;
    if (!e) return TK_E_MEMORY_OBJ;
    void *fresh = TK_Alloc(size);
    if (!fresh) return TK_E_MEMORY;
    // The smaller size bounds the copy: growing 10 bytes to 40 copies 10 and leaves the other 30
    // as TK_Alloc returned them; shrinking 40 to 12 copies 12.
    TK_MemCopy(fresh, e->block, e->size < size ? e->size : size);
    TK_WipeAndFree(e->block, e->size);
    *e = {fresh, size};
    *block = fresh;
    return 0;
}

// The slot stays in the array as a null entry of size 0, so other entries keep their positions
// until a reset drops it.
void TK_ObjectFree(void **block, TK_Object *handle) {
    TK_OwnedBlock *e = TK_ObjectValid(handle) ? TK_LookupBlock(*block, handle) : nullptr;
    *block = nullptr;
    if (!e) return;
    TK_WipeAndFree(e->block, e->size);
    *e = {nullptr, 0};
}

int TK_FindOwnedBlock(TK_OwnedBlock **entry, const void *block, TK_Object *handle) {
    *entry = TK_ObjectValid(handle) ? TK_LookupBlock(block, handle) : nullptr;
    return *entry ? 0 : TK_E_MEMORY_OBJ;
}

// Byte-string lists.

static ByteListData *TK_ByteList(TK_Object *list) {
    void *data;
    // The null tag marks a byte-string list. Callers turn the null result into TK_E_LIST_OBJ,
    // replacing the TK_E_MEMORY_OBJ of the object layer.
    if (TK_GetObjectData(&data, list, nullptr)) return nullptr;
    return static_cast<ByteListData *>(data);
}

int TK_CreateList(TK_Object **list) {
    return TK_CreateObject(list, nullptr, sizeof(ByteListData), nullptr);
}

int TK_GetListCount(unsigned int *count, TK_Object *list) {
    ByteListData *d = TK_ByteList(list);
    if (!d) return TK_E_LIST_OBJ;
    *count = d->count;
    return 0;
}

int TK_AppendListItemCopy(TK_Object *list, const unsigned char *data, unsigned int len,
                          uint32_t flags) {
    if (len > 0x7fff) return TK_E_OVER_32K;
    // Checked before copying, since TK_ObjectAllocCopy would accept an object of another kind and
    // reports a bad handle with a different code.
    if (!TK_ByteList(list)) return TK_E_LIST_OBJ;
    void *copy;
    int status = TK_ObjectAllocCopy(&copy, data, len, list);
    if (status) return status;
    status = TK_AppendListItem(list, static_cast<unsigned char *>(copy), len, flags);
    // Without this the copy would stay owned by the list but unreachable until the list is reset.
    if (status) TK_ObjectFree(&copy, list);
    return status;
}

int TK_AppendListItem(TK_Object *list, unsigned char *data, unsigned int len, uint32_t flags) {
    ByteListData *d = TK_ByteList(list);
    if (!d) return TK_E_LIST_OBJ;
    // A local pointer, so d->items still names the old array if the call fails. The block grows by
    // one item per append: the third asks for three items and copies two.
    void *items = d->items;
    // Grows through a fresh block so that a failure keeps the items as they were.
    int status =
        items ? TK_ObjectResize(&items, (d->count + 1) * (unsigned)sizeof(ByteListItem), list)
              : TK_ObjectAlloc(&items, sizeof(ByteListItem), list);
    if (status) return status;
    d->items = static_cast<ByteListItem *>(items);
    d->items[d->count++] = {data, len, flags};
    return 0;
}

int TK_GetListItem(TK_Item *item, uint32_t *flags, unsigned int index, TK_Object *list) {
    ByteListData *d = TK_ByteList(list);
    if (!d) return TK_E_LIST_OBJ;
    if (index >= d->count) return TK_E_INDEX;
    item->data = d->items[index].data;
    item->len = d->items[index].len;
    if (flags) *flags = d->items[index].flags;
    return 0;
}

int TK_GetLastListItem(unsigned char **data, unsigned int *len, uint32_t *flags, TK_Object *list) {
    ByteListData *d = TK_ByteList(list);
    // An empty list is reported like an invalid one, which also keeps count - 1 from wrapping.
    if (!d || d->count == 0) return TK_E_LIST_OBJ;
    const ByteListItem &it = d->items[d->count - 1];
    *data = it.data;
    *len = it.len;
    if (flags) *flags = it.flags;
    return 0;
}

void TK_DestroyList(TK_Object **list) { TK_DestroyObject(list); }

// Object lists.

int TK_CreateObjectList(TK_Object **list, TK_ObjectTag tag) {
    return TK_CreateObject(list, nullptr, sizeof(ObjectListData), tag);
}

int TK_CreateObjectListSized(TK_Object **list, unsigned int data_size, TK_ObjectTag tag) {
    static_assert(sizeof(ObjectListData) == sizeof(TK_ObjectListHead) &&
                      offsetof(ObjectListData, entries) == offsetof(TK_ObjectListHead, entries),
                  "sets lay their data out after the list head");
    // A smaller request is raised to the head's size, because the list functions read and write
    // count and entries in this block.
    if (data_size < sizeof(ObjectListData)) data_size = sizeof(ObjectListData);
    return TK_CreateObject(list, nullptr, data_size, tag);
}

static int TK_ObjectListData(ObjectListData **d, TK_Object *list, TK_ObjectTag tag) {
    void *data;
    int status = TK_GetObjectData(&data, list, tag);
    *d = static_cast<ObjectListData *>(data);
    return status;
}

int TK_GetObjectListCount(unsigned int *count, TK_Object *list, TK_ObjectTag tag) {
    ObjectListData *d;
    int status = TK_ObjectListData(&d, list, tag);
    if (status) return status;
    *count = d->count;
    return 0;
}

int TK_GetObjectListItem(TK_Object **child, int *value, TK_Object *list, unsigned int index,
                         TK_ObjectTag tag) {
    ObjectListData *d;
    int status = TK_ObjectListData(&d, list, tag);
    if (status) return status;
    if (index >= d->count) return TK_E_INDEX;
    if (child) *child = d->entries[index].child;
    if (value) *value = d->entries[index].value;
    return 0;
}

// Attaching comes first, so a child that cannot join gets no entry. d stays usable throughout
// because neither attaching nor resizing moves the list's data block.
int TK_AppendObjectListItem(unsigned int *index, TK_Object **child, int value, TK_Object *list,
                            TK_ObjectTag tag) {
    ObjectListData *d;
    int status = TK_ObjectListData(&d, list, tag);
    if (status == 0) status = TK_AttachChild(child, list);
    // Either the list was refused and *child is still unattached, or TK_AttachChild failed and has
    // already set *child to null.
    if (status) {
        // The child is consumed whatever happens.
        if (*child && !(*child)->owner) TK_DestroyObject(child);
        *child = nullptr;
        return status;
    }
    void *entries = d->entries;
    status = TK_ObjectResize(&entries, (d->count + 1) * (unsigned)sizeof(ObjectListEntry), list);
    if (status) {
        // The child is attached by now, so TK_DestroyObject would refuse it; TK_DestroyChild also
        // takes it out of the children array.
        TK_DestroyChild(child, list);
        return status;
    }
    d->entries = static_cast<ObjectListEntry *>(entries);
    d->entries[d->count] = {*child, value};
    if (index) *index = d->count;
    d->count++;
    return 0;
}

int TK_RemoveObjectListItem(TK_Object *list, unsigned int index, TK_ObjectTag tag) {
    ObjectListData *d;
    int status = TK_ObjectListData(&d, list, tag);
    if (status) return status;
    if (index >= d->count) return TK_E_INDEX;
    // The child is looked up by address, not by index, since the list object may also have
    // children without an entry.
    TK_Object *child = d->entries[index].child;
    TK_DestroyChild(&child, list);
    // Removing index 1 of 3 moves entry 2 to index 1 and leaves count 2. The block keeps its size;
    // the next append resizes it to count + 1 entries.
    for (uint32_t i = index + 1; i < d->count; i++) d->entries[i - 1] = d->entries[i];
    d->count--;
    return 0;
}

void TK_DestroyObjectList(TK_Object **list) { TK_DestroyObject(list); }
