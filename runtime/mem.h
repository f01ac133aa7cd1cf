// Allocator wrappers: the only way the browser allocates. None of them
// reports anything on failure; each caller answers with its own
// out-of-memory result (as a rule -3) and leaves its data as it was. Each
// failure counts as a shortage (MEM_ShortageCount).
#pragma once

#include <cstddef>

// A new uninitialised block, or NULL.
void *MEM_Alloc(size_t size);
// A zeroed block of count x size bytes, or NULL (also when the product
// overflows).
void *MEM_Calloc(size_t count, size_t size);
// The grown or moved block; NULL on failure with the old block still valid.
void *MEM_Realloc(void *block, size_t size);
// Frees a block of the three above; NULL is allowed.
void MEM_Free(void *block);

// Zero-filled pages straight from the system, faulted in only as they are
// first touched: for pools that grow in large steps and would otherwise pay
// for clearing memory twice. They start on a boundary of `align` (a power
// of two; 0 for a page). A size of whole 2 MB pages starts on a 2 MB
// boundary, and the whole 2 MB pages of a block on such a boundary are
// given huge pages where the system has them. NULL when the system refuses (or size is 0).
void *MEM_AllocPages(size_t size, size_t align);
// The same pages never given huge ones: for a block of which only a page
// here and there is touched (a huge page would take its whole 2 MB).
void *MEM_AllocScatteredPages(size_t size, size_t align);
// Pages of MEM_AllocPages at a new size, kept zero past what they held:
// the system moves the pages where they cannot grow in place, without
// copying bytes, and the boundary is then a page's. NULL on failure with
// the old pages still valid.
void *MEM_ResizePages(void *pages, size_t size, size_t newSize);
// Returns pages of MEM_AllocPages; size as allocated. NULL is allowed.
void MEM_FreePages(void *pages, size_t size);
// Gives the memory of whole pages back to the system; they stay mapped
// and read as zero when next touched.
void MEM_DiscardPages(void *pages, size_t size);

// A block that grows from the heap into pages of its own: below
// MEM_PAGED_FROM bytes it is a heap block, from there on pages that grow by
// remapping, so that a large table or text is never copied again nor held
// twice while it grows. `size` is the block's size now (0 for none, or a
// MEM_Alloc block of that size); the bytes past it come zero. The grown
// block, or NULL with the old one still valid.
enum { MEM_PAGED_FROM = 256 << 10 };
void *MEM_GrowBlock(void *block, size_t size, size_t newSize);
// Frees a block of MEM_GrowBlock of that size; NULL is allowed.
void MEM_FreeBlock(void *block, size_t size);

// Small records that live long and come many at a time (an index entry for
// every page fetched): taken from blocks of their own, so that they do not
// pin the heap's pages among what a page frees again. Zeroed; NULL when
// memory runs out. A block goes back to the system when its last record is
// freed; the room of a record freed before that is not used again.
void *MEM_AllocLasting(size_t size);
// Frees a record of MEM_AllocLasting; NULL is allowed.
void MEM_FreeLasting(void *record);

// The display's toolkit ends the program when it cannot allocate. So that
// it can go on when memory runs out, some address space is held back while
// memory is plentiful. The wrappers above never touch it: a document that
// fills the memory fails short of it. The program's own allocator (the C
// library's, wrapped by the browser program where no sanitizer keeps one
// of its own) gives it to an allocation of anyone else that fails (the
// toolkit, the display library, the C and C++ libraries), which is then
// tried again. MEM_KeepReserve takes it again when it is not held (at
// start-up, when a new load begins and once the program made room after a
// shortage); nothing happens when the system refuses.
void MEM_KeepReserve(void);
// 1 while the reserve is held.
int MEM_ReserveHeld(void);
// Gives the reserve back at once, for work that must not fail now (the
// toolkit's last chance, in builds where no allocation takes it by itself).
void MEM_ReleaseReserve(void);
// For the program's allocator: an allocation of the C library failed. It
// counts as a shortage unless it was a wrapper's own (which counts it
// itself); 1 when the reserve was given back for it, and it is worth
// trying again.
int MEM_AllocationFailed(void);

// How many allocations failed since start-up, counting those the reserve
// saved: the program looks at it between steps and, when it grew, stops
// what takes memory and tells the user.
unsigned MEM_ShortageCount(void);
// 1 while address space for twice the reserve is still to be had beside
// it: a failed allocation then asked for more than there is, not for what
// every step needs.
int MEM_RoomLeft(void);

// Gives the heap's free memory back to the system: after a large document
// went, what it held would otherwise stay with the program.
void MEM_Trim(void);
// Notes that about `bytes` went back to the heap. Once the notes add up to
// MEM_TRIM_AFTER, MEM_TrimIfDue gives the heap's free memory back (the
// program calls it between steps, when what went with those bytes, such
// as a page's widgets, has gone too); 1 when it did.
enum { MEM_TRIM_AFTER = 4 << 20 };
// About what a document's view holds of the heap with its widget tree and
// graphics contexts, whatever the document's kind: noted as each goes, so
// that leaving a page of many frames has the heap trimmed.
enum { MEM_VIEW_HELD_BYTES = 24 << 10 };
void MEM_NoteFreed(size_t bytes);
int MEM_TrimIfDue(void);
