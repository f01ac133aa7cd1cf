// Toolkit objects: the handle behind every object of the public layer
// (certificates, CRLs, names, sets, lists, message state) and the two list
// kinds built on it.
//
// A TK_Object owns a zero-filled data block laid out by its kind, child
// objects that die with it and memory blocks that are zeroed and freed with
// it. Every operation first checks the handle's self pointer; access to the
// data block also checks the kind's type tag, so a stale or foreign handle is
// refused with 290 instead of being used.
#pragma once

#include <cstdint>

#include "crypto/core/tk_core.h"

// A kind's finaliser, called with the data block before it is wiped; its
// address is the kind's identity. Kinds without clean-up still have one.
typedef void (*TK_ObjectTag)(void *data);

struct TK_OwnedBlock {
    void *block;        // null for an emptied slot
    unsigned int size;  // bytes wiped when the block is released
};

struct TK_Object {
    void *data;
    uint32_t data_size;
    uint32_t child_count;
    uint32_t child_capacity;
    TK_Object **children;  // in order of attachment
    uint32_t block_count;
    uint32_t block_capacity;
    TK_OwnedBlock *blocks;
    TK_Object *owner;  // the parent while this object is a child
    TK_ObjectTag tag;
    TK_Object *self;  // the handle's own address while the object lives
};

// Objects. Results: 0, 256 out of memory, 290 invalid handle or tag.

// New object with a data block of data_size zero bytes; *data (optional) gets
// the block. On failure *handle is null.
int TK_CreateObject(TK_Object **handle, void **data, unsigned int data_size, TK_ObjectTag tag);
// Creates and attaches to parent; on failure nothing is left behind.
int TK_CreateChildObject(TK_Object **handle, void **data, unsigned int data_size, TK_Object *parent,
                         TK_ObjectTag tag);
// The data block of a valid object of the given kind; *data null on failure.
int TK_GetObjectData(void **data, TK_Object *handle, TK_ObjectTag tag);
// Appends *child to parent's children. The child is consumed: on failure it is
// destroyed (unless another object owns it) and *child set to null.
int TK_AttachChild(TK_Object **child, TK_Object *parent);
// Destroys *child when it is one of parent's children; *child becomes null.
void TK_DestroyChild(TK_Object **child, TK_Object *parent);
// Back to the freshly created state: finaliser, data zeroed (kept), children
// destroyed, owned blocks wiped and freed. Nothing for an invalid handle.
void TK_ResetObject(TK_Object *handle);
// As TK_ResetObject, but child (when it is one) stays as the only child.
void TK_ResetObjectKeepChild(TK_Object *handle, TK_Object *child);
// As TK_ResetObject, but block (when owned) stays as the only owned block.
void TK_ResetObjectKeepBlock(TK_Object *handle, void *block);
// Destroys a valid object that has no owner; *handle becomes null in every case.
void TK_DestroyObject(TK_Object **handle);

// Owned blocks: wiped and freed with the object.
int TK_ObjectAlloc(void **block, unsigned int size, TK_Object *handle);
int TK_ObjectAllocCopy(void **block, const void *source, unsigned int len, TK_Object *handle);
// Takes over a block from TK_Alloc; on failure the block is wiped and freed.
int TK_ObjectAdopt(void **block, unsigned int size, TK_Object *handle);
// Resizes an owned block (a null block is allocated). The old place is wiped.
// On failure the entry holds a null block of size 0.
int TK_ObjectRealloc(void **block, unsigned int size, TK_Object *handle);
// Resizes into a new block, wiping the old one; on failure the old block stays.
int TK_ObjectResize(void **block, unsigned int size, TK_Object *handle);
// Wipes and frees an owned block; a block not owned is left alone. *block
// becomes null in both cases.
void TK_ObjectFree(void **block, TK_Object *handle);
int TK_FindOwnedBlock(TK_OwnedBlock **entry, const void *block, TK_Object *handle);

// Byte-string lists. Results: 0, 256, 285 index out of range, 289 invalid list,
// 303 an item over 32767 bytes.
int TK_CreateList(TK_Object **list);
int TK_GetListCount(unsigned int *count, TK_Object *list);
// Copies the data into a block the list owns.
int TK_AppendListItemCopy(TK_Object *list, const unsigned char *data, unsigned int len,
                          uint32_t flags);
// Refers to the caller's data, which must outlive the list's use of it.
int TK_AppendListItem(TK_Object *list, unsigned char *data, unsigned int len, uint32_t flags);
int TK_GetListItem(TK_Item *item, uint32_t *flags, unsigned int index, TK_Object *list);
int TK_GetLastListItem(unsigned char **data, unsigned int *len, uint32_t *flags, TK_Object *list);
void TK_DestroyList(TK_Object **list);

// Object lists: entries of {child object, integer}; the children belong to
// the list. Results: 0, 256, 285, 290.
int TK_CreateObjectList(TK_Object **list, TK_ObjectTag tag);
// The head of an object list's data block. Kinds that are object lists with
// data of their own (the toolkit's sets) begin their data block with it and
// are made by TK_CreateObjectListSized.
struct TK_ObjectListHead {
    uint32_t count;
    void *entries;
};
int TK_CreateObjectListSized(TK_Object **list, unsigned int data_size, TK_ObjectTag tag);
int TK_GetObjectListCount(unsigned int *count, TK_Object *list, TK_ObjectTag tag);
int TK_GetObjectListItem(TK_Object **child, int *value, TK_Object *list, unsigned int index,
                         TK_ObjectTag tag);
// Consumes *child (destroyed on failure); *index (optional) gets its position.
int TK_AppendObjectListItem(unsigned int *index, TK_Object **child, int value, TK_Object *list,
                            TK_ObjectTag tag);
int TK_RemoveObjectListItem(TK_Object *list, unsigned int index, TK_ObjectTag tag);
void TK_DestroyObjectList(TK_Object **list);
