// Allocator wrappers: the only way the browser allocates. None of them
// reports anything on failure; each caller answers with its own
// out-of-memory result (as a rule -3) and leaves its data as it was.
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
// Pages of MEM_AllocPages at a new size, kept zero past what they held:
// the system moves the pages where they cannot grow in place, without
// copying bytes, and the boundary is then a page's. NULL on failure with
// the old pages still valid.
void *MEM_ResizePages(void *pages, size_t size, size_t newSize);
// Returns pages of MEM_AllocPages; size as allocated. NULL is allowed.
void MEM_FreePages(void *pages, size_t size);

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

// The display's toolkit ends the program when it cannot allocate. So that
// it can still show what happened when memory runs out, some address space
// is held back while memory is plentiful, and given back as soon as one of
// the allocations above fails: the failing work stops there, and the
// toolkit has the room. Takes the reserve again when it is not held (at
// start-up, and when a new load begins); nothing happens when the system
// refuses.
void MEM_KeepReserve(void);
// 1 while the reserve is held.
int MEM_ReserveHeld(void);
